/*
 * Wraps cores into packets with a length and a CRC, and unwraps them again. The Build functions
 * assemble a core and hand it to Wrap; in the other direction PacketParser collects bytes until a
 * packet is whole and checked, and SplitCommand or SplitReply then interprets its Core(). The
 * parser knows nothing of commands or replies, so it serves both directions. Its errors map to the
 * one-byte answers through AnswerFor, which Describe also uses for its text.
 */
#include "uart5xx_protocol.h"

namespace bsl::uart5xx {

// Works bit by bit from the highest bit, without a table. Passing an earlier result as nStart
// continues the CRC over a further block, and a count of 0 returns nStart. The ASCII text
// "123456789" gives 0x29B1 with the default start.
uint16_t Crc16(const uint8_t* pBytes, size_t nCount, uint16_t nStart)
{
    uint16_t nCrc = nStart;
    for (size_t i = 0; i < nCount; ++i)
    {
        nCrc ^= static_cast<uint16_t>(pBytes[i] << 8);
        // When the top bit is set it is shifted out and the polynomial is folded in; the cast
        // drops what moves past 16 bits.
        for (int bit = 0; bit < 8; ++bit)
            nCrc = static_cast<uint16_t>((nCrc & 0x8000) ? (nCrc << 1) ^ 0x1021 : nCrc << 1);
    }
    return nCrc;
}

Bytes Wrap(const Bytes& core)
{
    // The size goes low byte first: a core of 260 bytes (0x0104) gives 04 01. Header and size stay
    // outside the CRC.
    Bytes packet{kHeader, static_cast<uint8_t>(core.size()), static_cast<uint8_t>(core.size() >> 8)};
    packet.insert(packet.end(), core.begin(), core.end());
    const uint16_t nCrc = Crc16(core);
    packet.push_back(static_cast<uint8_t>(nCrc));
    packet.push_back(static_cast<uint8_t>(nCrc >> 8));
    return packet;
}

Bytes BuildCommand(uint8_t nCommand, const Bytes& payload)
{
    Bytes core{nCommand};
    core.insert(core.end(), payload.begin(), payload.end());
    return Wrap(core);
}

Bytes BuildAddressed(uint8_t nCommand, uint32_t nAddress, const Bytes& data)
{
    // Only the low 24 bits of the address are sent, so 0x012345 goes out as 45 23 01.
    Bytes core{nCommand, static_cast<uint8_t>(nAddress), static_cast<uint8_t>(nAddress >> 8),
               static_cast<uint8_t>(nAddress >> 16)};
    core.insert(core.end(), data.begin(), data.end());
    return Wrap(core);
}

Bytes BuildAddressLength(uint8_t nCommand, uint32_t nAddress, uint16_t nLength)
{
    // The length travels as two data bytes, low byte first, which makes a core of six bytes.
    return BuildAddressed(nCommand, nAddress,
                          Bytes{static_cast<uint8_t>(nLength), static_cast<uint8_t>(nLength >> 8)});
}

Bytes BuildDataReply(const Bytes& data)
{
    Bytes core{kDataReply};
    core.insert(core.end(), data.begin(), data.end());
    return Wrap(core);
}

Bytes BuildMessageReply(uint8_t nMessage)
{
    return Wrap(Bytes{kMessageReply, nMessage});
}

// Whether there is an address is decided by the core's size alone, not by the command: from four
// bytes on, bytes 1 to 3 are taken as the address. An empty core returns the defaults.
CommandCore SplitCommand(const Bytes& core)
{
    CommandCore command;
    if (core.empty())
        return command;
    command.nCommand = core[0];
    if (core.size() >= 4)
    {
        command.bHasAddress = true;
        command.nAddress = core[1] | (core[2] << 8) | (static_cast<uint32_t>(core[3]) << 16);
        command.data.assign(core.begin() + 4, core.end());
    }
    else
        command.data.assign(core.begin() + 1, core.end());
    return command;
}

ReplyCore SplitReply(const Bytes& core)
{
    // Kind stays Unknown unless the first byte matches one of the two reply codes.
    ReplyCore reply;
    if (core.empty())
        return reply;
    if (core[0] == kDataReply)
    {
        reply.kind = ReplyCore::Kind::Data;
        reply.data.assign(core.begin() + 1, core.end());
    }
    else if (core[0] == kMessageReply)
    {
        reply.kind = ReplyCore::Kind::Message;
        reply.nMessage = core.size() > 1 ? core[1] : 0;
    }
    return reply;
}

uint8_t AnswerFor(PacketError error)
{
    switch (error)
    {
    case PacketError::None: return kAck;
    case PacketError::HeaderIncorrect: return kHeaderIncorrect;
    case PacketError::ChecksumIncorrect: return kChecksumIncorrect;
    case PacketError::SizeZero: return kPacketSizeZero;
    case PacketError::SizeTooBig: return kPacketSizeTooBig;
    }
    return kUnknownError;
}

const char* Describe(PacketError error)
{
    return DescribeAnswer(AnswerFor(error));
}

const char* DescribeAnswer(uint8_t nAnswer)
{
    switch (nAnswer)
    {
    case kAck: return "ACK";
    case kHeaderIncorrect: return "header incorrect";
    case kChecksumIncorrect: return "checksum incorrect";
    case kPacketSizeZero: return "packet size zero";
    case kPacketSizeTooBig: return "packet size exceeds buffer";
    case kUnknownError: return "unknown error";
    case kUnknownBaudRate: return "unknown baud rate";
    }
    return "not an answer of the boot loader";
}

const char* DescribeMessage(uint8_t nMessage)
{
    switch (nMessage)
    {
    case kOperationSuccessful: return "operation successful";
    case kWriteCheckFailed: return "memory write check failed";
    case kFlashFailBit: return "flash fail bit set";
    case kVoltageChange: return "voltage change during program";
    case kLocked: return "boot loader locked";
    case kPasswordError: return "boot loader password error";
    case kByteWriteForbidden: return "byte write forbidden";
    case kUnknownCommand: return "unknown command";
    case kPacketTooLong: return "packet length exceeds buffer size";
    }
    return "unknown message";
}

PacketParser::Event PacketParser::Fail(PacketError error)
{
    // m_core is not touched, so Core() still holds the last good packet after an error.
    m_error = error;
    m_bytes.clear();
    return Event::Error;
}

void PacketParser::Reset()
{
    m_bytes.clear();
}

// Between packets, a byte other than the header is an error each time, not skipped noise. The
// caller must use Core() before the next packet completes.
PacketParser::Event PacketParser::Feed(uint8_t nByte)
{
    if (m_bytes.empty() && nByte != kHeader)
        return Fail(PacketError::HeaderIncorrect);
    m_bytes.push_back(nByte);
    if (m_bytes.size() < 3)
        return Event::NeedMore;
    const size_t nCore = m_bytes[1] | (m_bytes[2] << 8);
    // The size is judged once, when its second byte arrives, so an oversized packet is refused
    // before its core is buffered. A core of exactly m_nMaxCore bytes is accepted.
    if (m_bytes.size() == 3)
    {
        if (nCore == 0)
            return Fail(PacketError::SizeZero);
        if (nCore > m_nMaxCore)
            return Fail(PacketError::SizeTooBig);
    }
    // Three bytes precede the core and two follow it, so a one-byte core completes at six bytes.
    if (m_bytes.size() < 3 + nCore + 2)
        return Event::NeedMore;
    // The CRC starts at offset 3, matching Wrap, which computes it over the core alone.
    const uint16_t nCrc = Crc16(m_bytes.data() + 3, nCore);
    if (m_bytes[3 + nCore] != static_cast<uint8_t>(nCrc) ||
        m_bytes[4 + nCore] != static_cast<uint8_t>(nCrc >> 8))
        return Fail(PacketError::ChecksumIncorrect);
    m_core.assign(m_bytes.begin() + 3, m_bytes.begin() + 3 + static_cast<std::ptrdiff_t>(nCore));
    m_error = PacketError::None;
    m_bytes.clear();
    return Event::Packet;
}

}  // namespace bsl::uart5xx
