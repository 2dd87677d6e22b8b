/*
 * Builds and takes apart the frames of the ROM boot loader for both ends of the line. The Build
 * functions lay out header, lengths and body and append the checksum last, since it covers
 * everything before it. The two parsers take one byte per Feed call, collect a frame in m_bytes
 * and use the same completeness and checksum tests. A good frame is copied out before the buffer
 * is cleared, so it stays readable until the next good one replaces it.
 */
#include "rom_protocol.h"

namespace bsl::rom {

// Keeps one running XOR for even offsets and one for odd, counted from pBytes, so the range must
// start at the frame's header. For 80 18 04 04 they are 84 and 1C, inverted 7B and E3, giving
// 0xE37B.
uint16_t Checksum(const uint8_t* pBytes, size_t nCount)
{
    uint8_t nLow = 0, nHigh = 0;
    for (size_t i = 0; i < nCount; ++i)
    {
        if (i % 2 == 0)
            nLow ^= pBytes[i];
        else
            nHigh ^= pBytes[i];
    }
    return static_cast<uint16_t>((nLow ^ 0xFF) | ((nHigh ^ 0xFF) << 8));
}

namespace {

void AppendChecksum(Bytes& frame)
{
    const uint16_t nSum = Checksum(frame.data(), frame.size());
    frame.push_back(static_cast<uint8_t>(nSum));
    frame.push_back(static_cast<uint8_t>(nSum >> 8));
}

// A frame's bytes so far (header, two equal lengths, body, checksum):
// whether the whole frame is there.
bool WholeFrame(const Bytes& bytes)
{
    // The first test keeps bytes[2] from being read before it has arrived. A length byte of 4
    // makes a whole frame of 4 + 4 + 2 = 10 bytes.
    return bytes.size() >= 4 && bytes.size() >= size_t{4} + bytes[2] + 2;
}

// Whether a whole frame's last two bytes are the checksum of the rest.
bool ChecksumMatches(const Bytes& bytes)
{
    // Call this only after WholeFrame returns true; with fewer than two bytes the subtraction
    // would wrap.
    const size_t nBody = bytes.size() - 2;
    const uint16_t nSum = Checksum(bytes.data(), nBody);
    return bytes[nBody] == static_cast<uint8_t>(nSum) && bytes[nBody + 1] == static_cast<uint8_t>(nSum >> 8);
}

}  // namespace

// nLength goes into the frame as given and is not derived from data, because some commands carry
// an erase key there. Three data bytes are padded to four, so both length bytes are 8 and the
// frame has 14 bytes.
Bytes BuildCommand(uint8_t nCommand, uint16_t nAddress, uint16_t nLength, const Bytes& data)
{
    const size_t nData = data.size() + data.size() % 2;
    const auto nL = static_cast<uint8_t>(4 + nData);
    Bytes frame{kHeader,
                nCommand,
                nL,
                nL,
                static_cast<uint8_t>(nAddress),
                static_cast<uint8_t>(nAddress >> 8),
                static_cast<uint8_t>(nLength),
                static_cast<uint8_t>(nLength >> 8)};
    frame.insert(frame.end(), data.begin(), data.end());
    if (data.size() % 2 != 0)
        frame.push_back(0xFF);
    AppendChecksum(frame);
    return frame;
}

// Two bytes D1 D2 for address 0x1001 become FF D1 D2 FF at 0x1000 with length 4. The padding
// counts towards kMaxFrameData, so 250 bytes fit only at an even address.
Bytes BuildRxDataBlock(uint16_t nAddress, const Bytes& data)
{
    Bytes words;
    if (nAddress % 2 != 0)
    {
        words.push_back(0xFF);
        --nAddress;
    }
    words.insert(words.end(), data.begin(), data.end());
    if (words.size() % 2 != 0)
        words.push_back(0xFF);
    return BuildCommand(kRxDataBlock, nAddress, static_cast<uint16_t>(words.size()), words);
}

Bytes BuildDataReply(const Bytes& data)
{
    // Unlike in BuildCommand, the length byte is the plain data size, with no 4 added and no
    // padding.
    const auto nL = static_cast<uint8_t>(data.size());
    Bytes frame{kHeader, 0x00, nL, nL};
    frame.insert(frame.end(), data.begin(), data.end());
    AppendChecksum(frame);
    return frame;
}

// The start is aligned first because that changes whether the length is odd. Address 0x1001 with
// length 2 becomes 0x1000, length 3 and then 4, skip 1; with length 1 it becomes length 2 and
// needs no more rounding.
WordRange AlignRead(uint16_t nAddress, uint16_t nLength)
{
    WordRange range{nAddress, nLength, 0};
    if (nAddress % 2 != 0)
    {
        range.nAddress = static_cast<uint16_t>(nAddress - 1);
        range.nLength = static_cast<uint16_t>(range.nLength + 1);
        range.nSkip = 1;
    }
    if (range.nLength % 2 != 0)
        range.nLength = static_cast<uint16_t>(range.nLength + 1);
    return range;
}

const char* Describe(FrameError error)
{
    switch (error)
    {
    case FrameError::None: return "no error";
    case FrameError::BadHeader: return "the frame does not start with 0x80";
    case FrameError::LengthMismatch: return "the two length bytes differ";
    case FrameError::BadLength: return "the frame length is odd or too short";
    case FrameError::Checksum: return "the checksum does not match";
    case FrameError::UnexpectedByte: return "a byte that is no answer of the boot loader";
    }
    return "unknown error";
}

// ---- the loader's side

CommandParser::Event CommandParser::Fail(FrameError error)
{
    // m_frame is left alone, so after an error Frame() still returns the last good frame.
    m_error = error;
    m_state = State::Idle;
    m_bytes.clear();
    return Event::Error;
}

void CommandParser::Reset()
{
    m_state = State::Idle;
    m_bytes.clear();
}

// kSync and kHeader have the same value, so only the state tells them apart: the first 0x80 gives
// Sync and the second opens the frame. The caller must read Frame() before the next frame
// completes.
CommandParser::Event CommandParser::Feed(uint8_t nByte)
{
    switch (m_state)
    {
    case State::Idle:
        if (nByte != kSync)
            return Event::NeedMore;
        m_state = State::Synced;
        return Event::Sync;
    case State::Synced:
        if (nByte != kHeader)
            return Fail(FrameError::BadHeader);
        m_bytes.assign(1, nByte);
        m_state = State::Body;
        return Event::NeedMore;
    case State::Body: break;
    }
    m_bytes.push_back(nByte);
    // The lengths are checked once, as soon as both are in, so a bad frame is refused without
    // waiting for its body.
    if (m_bytes.size() == 4)
    {
        if (m_bytes[2] != m_bytes[3])
            return Fail(FrameError::LengthMismatch);
        // The minimum of 4 guarantees that offsets 4 to 7, read below as address and length,
        // belong to the body.
        if (m_bytes[2] < 4 || m_bytes[2] % 2 != 0)
            return Fail(FrameError::BadLength);
    }
    if (!WholeFrame(m_bytes))
        return Event::NeedMore;
    if (!ChecksumMatches(m_bytes))
        return Fail(FrameError::Checksum);
    const size_t nBody = m_bytes.size() - 2;
    m_frame.nCommand = m_bytes[1];
    m_frame.nAddress = static_cast<uint16_t>(m_bytes[4] | (m_bytes[5] << 8));
    m_frame.nLength = static_cast<uint16_t>(m_bytes[6] | (m_bytes[7] << 8));
    // Data start after the eight fixed bytes. In a 10-byte frame nBody is 8, so the range is
    // empty.
    m_frame.data.assign(m_bytes.begin() + 8, m_bytes.begin() + static_cast<std::ptrdiff_t>(nBody));
    m_error = FrameError::None;
    m_state = State::Idle;
    m_bytes.clear();
    return Event::Frame;
}

// ---- the host's side

ReplyParser::Event ReplyParser::Fail(FrameError error)
{
    m_error = error;
    m_bytes.clear();
    return Event::Error;
}

void ReplyParser::Reset()
{
    m_bytes.clear();
}

ReplyParser::Event ReplyParser::Feed(uint8_t nByte)
{
    // An empty buffer means no frame has begun. Only then is a byte such as 0x90 an answer by
    // itself; inside a frame it is plain content.
    if (m_bytes.empty())
    {
        switch (nByte)
        {
        case kAck: return Event::Ack;
        case kNak: return Event::Nak;
        case kCommandFailed: return Event::CommandFailed;
        case kHeader: m_bytes.push_back(nByte); return Event::NeedMore;
        default: return Fail(FrameError::UnexpectedByte);
        }
    }
    m_bytes.push_back(nByte);
    // There is no test for an odd or short length here: a length of 0 is accepted and gives empty
    // data after six bytes.
    if (m_bytes.size() == 4 && m_bytes[2] != m_bytes[3])
        return Fail(FrameError::LengthMismatch);
    if (!WholeFrame(m_bytes))
        return Event::NeedMore;
    if (!ChecksumMatches(m_bytes))
        return Fail(FrameError::Checksum);
    const size_t nBody = m_bytes.size() - 2;
    m_data.assign(m_bytes.begin() + 4, m_bytes.begin() + static_cast<std::ptrdiff_t>(nBody));
    m_error = FrameError::None;
    m_bytes.clear();
    return Event::Data;
}

}  // namespace bsl::rom
