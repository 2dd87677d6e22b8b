#pragma once
// The ROM boot loader of the 1xx, 2xx and 4xx families, as bytes on the line.
//
// The host sends SYNC (0x80) and waits for ACK (0x90) before each command.
// A command is one frame:
//     80 CMD L1 L2 AL AH LL LH D1..Dn CKL CKH
// with L1 = L2 = 4 + n (even), AL AH the address and LL LH the length or
// erase key, little endian. The checksum is the XOR of the bytes at even
// offsets (CKL) and at odd offsets (CKH) of everything before it, each
// inverted. The loader answers one byte (ACK, NAK, or 0x70 when a command
// failed) or, for TX data block and TX version, a data frame
//     80 xx n n D1..Dn CKL CKH
// with the same checksum (xx: no meaning, the loader sends 0).
//
// Pure functions over byte vectors: no I/O, no time.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bsl {

using Bytes = std::vector<uint8_t>;

namespace rom {

// Bytes on the line.
constexpr uint8_t kSync = 0x80;    // host: start of a command; loader: ACK
constexpr uint8_t kHeader = 0x80;  // first byte of every frame
constexpr uint8_t kAck = 0x90;
constexpr uint8_t kNak = 0xA0;
constexpr uint8_t kCommandFailed = 0x70;  // the loader could not carry out the command

// Commands.
constexpr uint8_t kRxPassword = 0x10;    // 32 bytes: the vectors 0xFFE0..0xFFFF
constexpr uint8_t kRxDataBlock = 0x12;   // write D1..Dn at the address
constexpr uint8_t kTxDataBlock = 0x14;   // read LL LH bytes from the address
constexpr uint8_t kEraseSegment = 0x16;  // with kEraseSegmentKey or kEraseMainKey
constexpr uint8_t kMassErase = 0x18;     // with kMassEraseKey
constexpr uint8_t kLoadPc = 0x1A;        // jump to the address
constexpr uint8_t kEraseCheck = 0x1C;    // are LL LH bytes from the address all 0xFF?
constexpr uint8_t kTxVersion = 0x1E;     // the 16 bytes at 0x0FF0
constexpr uint8_t kChangeBaud = 0x20;    // AL AH: clock registers; LL: 0/1/2 = 9600/19200/38400
constexpr uint8_t kSetMemOffset = 0x21;  // high address word for 20-bit parts

// Erase keys, sent in LL LH.
constexpr uint16_t kEraseSegmentKey = 0xA502;
constexpr uint16_t kEraseMainKey = 0xA504;
constexpr uint16_t kMassEraseKey = 0xA506;

constexpr size_t kPasswordSize = 32;
constexpr uint16_t kPasswordAddress = 0xFFE0;
constexpr uint16_t kVersionAddress = 0x0FF0;
constexpr size_t kVersionSize = 16;
// L1 is one byte and even: at most 254 - 4 data bytes fit a frame.
constexpr size_t kMaxFrameData = 250;

// The checksum of the bytes (everything of a frame before CKL):
// CKL in the low byte, CKH in the high byte.
uint16_t Checksum(const uint8_t* pBytes, size_t nCount);

// A command frame. Data of odd length get a trailing 0xFF (L1 must be even).
Bytes BuildCommand(uint8_t nCommand, uint16_t nAddress, uint16_t nLength, const Bytes& data = {});
// RX data block of the bytes at the address: an odd address starts one
// byte early and an odd end ends one byte late, the extra bytes 0xFF
// (which programs nothing into flash).
Bytes BuildRxDataBlock(uint16_t nAddress, const Bytes& data);
// The frame the loader answers TX data block and TX version with.
Bytes BuildDataReply(const Bytes& data);

// A read widened to whole words: the loader reads words.
struct WordRange
{
    uint16_t nAddress;
    uint16_t nLength;
    uint16_t nSkip;  // bytes before the asked-for address in the reply
};
WordRange AlignRead(uint16_t nAddress, uint16_t nLength);

// A command frame as the loader receives it.
struct CommandFrame
{
    uint8_t nCommand = 0;
    uint16_t nAddress = 0;
    uint16_t nLength = 0;  // LL LH: a length or an erase key
    Bytes data;
};

enum class FrameError
{
    None,
    BadHeader,       // a frame does not start with 0x80
    LengthMismatch,  // L1 != L2
    BadLength,       // L1 odd or shorter than 4
    Checksum,        // CKL CKH do not match the bytes
    UnexpectedByte,  // a byte that is no answer of the loader
};
const char* Describe(FrameError error);

// The loader's side: feeds the bytes that arrive, one at a time.
// Idle: 0x80 is SYNC (answer ACK), any other byte is noise and dropped.
// After a SYNC the next byte must start a frame. After a frame or an
// error the parser is idle again. Reset() drops a frame half received
// (a pause on the line).
class CommandParser
{
public:
    enum class Event
    {
        NeedMore,
        Sync,
        Frame,
        Error,
    };

    Event Feed(uint8_t nByte);
    void Reset();

    const CommandFrame& Frame() const { return m_frame; }
    FrameError Error() const { return m_error; }
    // True while a SYNC was answered and its frame has not completed.
    bool InFrame() const { return m_state != State::Idle; }

private:
    enum class State
    {
        Idle,
        Synced,
        Body,
    };
    Event Fail(FrameError error);

    State m_state = State::Idle;
    Bytes m_bytes;
    CommandFrame m_frame;
    FrameError m_error = FrameError::None;
};

// The host's side: the loader's answer to SYNC or to a command.
class ReplyParser
{
public:
    enum class Event
    {
        NeedMore,
        Ack,
        Nak,
        CommandFailed,
        Data,  // a data frame: Data() holds D1..Dn
        Error,
    };

    Event Feed(uint8_t nByte);
    void Reset();

    const Bytes& Data() const { return m_data; }
    FrameError Error() const { return m_error; }

private:
    Event Fail(FrameError error);

    Bytes m_bytes;
    Bytes m_data;
    FrameError m_error = FrameError::None;
};

}  // namespace rom
}  // namespace bsl
