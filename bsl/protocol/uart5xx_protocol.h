#pragma once
// The UART boot loader of the 5xx, 6xx and FRAM families, as bytes on the line.
//
// Every command and every reply is one packet around a core:
//     80 NL NH <core> CKL CKH
// N the core's length, CK the CRC-16 (CCITT-FALSE: polynomial 0x1021, start
// 0xFFFF, nothing reflected or inverted) of the core, low byte first.
// A command core is CMD [AL AM AH] [data]. The loader answers each packet
// with one byte: 00 (well formed; says nothing of the command's outcome)
// or an error 51..56, after which no reply packet follows. Replies are
// packets whose core is 3A + data or 3B + a message.
//
// Pure functions over byte vectors: no I/O, no time.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bsl {

using Bytes = std::vector<uint8_t>;

namespace uart5xx {

constexpr uint8_t kHeader = 0x80;

// The one-byte answer to each packet.
constexpr uint8_t kAck = 0x00;
constexpr uint8_t kHeaderIncorrect = 0x51;
constexpr uint8_t kChecksumIncorrect = 0x52;
constexpr uint8_t kPacketSizeZero = 0x53;
constexpr uint8_t kPacketSizeTooBig = 0x54;
constexpr uint8_t kUnknownError = 0x55;
constexpr uint8_t kUnknownBaudRate = 0x56;

// Commands (first byte of a command core).
constexpr uint8_t kRxDataBlock = 0x10;      // addr + data; 3B
constexpr uint8_t kRxPassword = 0x11;       // 32 bytes; 3B
constexpr uint8_t kEraseSegment = 0x12;     // addr; 3B
constexpr uint8_t kToggleInfoLock = 0x13;   // 3B
constexpr uint8_t kEraseBlock = 0x14;       // addr; 3B (not in every loader)
constexpr uint8_t kMassErase = 0x15;        // 3B (none on FR5xx/FR6xx)
constexpr uint8_t kCrcCheck = 0x16;         // addr + len16; 3A CRC LE
constexpr uint8_t kLoadPc = 0x17;           // addr; no reply
constexpr uint8_t kTxDataBlock = 0x18;      // addr + len16; 3A data
constexpr uint8_t kTxBslVersion = 0x19;     // 3A 4 bytes
constexpr uint8_t kTxBufferSize = 0x1A;     // 3A 2 bytes LE
constexpr uint8_t kRxDataBlockFast = 0x1B;  // addr + data; no reply
constexpr uint8_t kChangeBaudRate = 0x52;   // one byte: a kBaud* code; only the one-byte answer

// Baud rate codes of kChangeBaudRate.
constexpr uint8_t kBaud9600 = 0x02;
constexpr uint8_t kBaud19200 = 0x03;
constexpr uint8_t kBaud38400 = 0x04;
constexpr uint8_t kBaud57600 = 0x05;
constexpr uint8_t kBaud115200 = 0x06;
constexpr uint8_t kBaud4800 = 0x01;

// Reply cores.
constexpr uint8_t kDataReply = 0x3A;
constexpr uint8_t kMessageReply = 0x3B;

// Messages (second byte of a 3B core).
constexpr uint8_t kOperationSuccessful = 0x00;
constexpr uint8_t kWriteCheckFailed = 0x01;
constexpr uint8_t kFlashFailBit = 0x02;
constexpr uint8_t kVoltageChange = 0x03;
constexpr uint8_t kLocked = 0x04;
constexpr uint8_t kPasswordError = 0x05;
constexpr uint8_t kByteWriteForbidden = 0x06;
constexpr uint8_t kUnknownCommand = 0x07;
constexpr uint8_t kPacketTooLong = 0x08;

constexpr size_t kPasswordSize = 32;
constexpr uint32_t kPasswordAddress = 0xFFE0;
// The loader's buffer as TX buffer size reports it in the guide's example:
// the largest core; a block of data is this less the command and address.
constexpr size_t kDefaultBufferSize = 260;

// CRC-16 CCITT-FALSE, as the loader's CRC check computes it too.
uint16_t Crc16(const uint8_t* pBytes, size_t nCount, uint16_t nStart = 0xFFFF);
inline uint16_t Crc16(const Bytes& bytes)
{
    return Crc16(bytes.data(), bytes.size());
}

// The packet around a core.
Bytes Wrap(const Bytes& core);

// Command packets.
Bytes BuildCommand(uint8_t nCommand, const Bytes& payload = {});
// CMD AL AM AH data (RX data block, erase segment, load PC...).
Bytes BuildAddressed(uint8_t nCommand, uint32_t nAddress, const Bytes& data = {});
// CMD AL AM AH LL LH (TX data block, CRC check).
Bytes BuildAddressLength(uint8_t nCommand, uint32_t nAddress, uint16_t nLength);

// Reply packets.
Bytes BuildDataReply(const Bytes& data);
Bytes BuildMessageReply(uint8_t nMessage);

// A command core taken apart: address and the bytes after it.
struct CommandCore
{
    uint8_t nCommand = 0;
    uint32_t nAddress = 0;  // 0 when the core is shorter than 4 bytes
    bool bHasAddress = false;
    Bytes data;  // after the address (or after CMD when there is none)
};
CommandCore SplitCommand(const Bytes& core);

// A reply core taken apart.
struct ReplyCore
{
    enum class Kind
    {
        Data,
        Message,
        Unknown,  // empty or neither 3A nor 3B
    };
    Kind kind = Kind::Unknown;
    Bytes data;            // Data: the bytes after 3A
    uint8_t nMessage = 0;  // Message: the byte after 3B (0 when missing)
};
ReplyCore SplitReply(const Bytes& core);

enum class PacketError
{
    None,
    HeaderIncorrect,    // first byte not 0x80             -> 0x51
    ChecksumIncorrect,  // CRC does not match the core     -> 0x52
    SizeZero,           // N = 0                           -> 0x53
    SizeTooBig,         // N larger than the buffer        -> 0x54
};
// The one-byte answer the loader gives for the error (kAck for None).
uint8_t AnswerFor(PacketError error);
const char* Describe(PacketError error);
// The one-byte answer as text ("ACK", "header incorrect"...).
const char* DescribeAnswer(uint8_t nAnswer);
const char* DescribeMessage(uint8_t nMessage);

// Takes packets apart, byte by byte, in either direction (the loader reads
// commands, the host reads replies after the one-byte answer). After a
// packet or an error it waits for the next header; Reset() drops a packet
// half received (a pause on the line).
class PacketParser
{
public:
    enum class Event
    {
        NeedMore,
        Packet,  // Core() holds the core
        Error,
    };

    explicit PacketParser(size_t nMaxCore = kDefaultBufferSize) : m_nMaxCore(nMaxCore) {}

    Event Feed(uint8_t nByte);
    void Reset();
    bool InPacket() const { return !m_bytes.empty(); }

    const Bytes& Core() const { return m_core; }
    PacketError Error() const { return m_error; }

private:
    Event Fail(PacketError error);

    size_t m_nMaxCore;
    Bytes m_bytes;
    Bytes m_core;
    PacketError m_error = PacketError::None;
};

}  // namespace uart5xx
}  // namespace bsl
