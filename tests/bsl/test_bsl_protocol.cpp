// Both boot loader protocols byte for byte against the frames the user
// guides and the forum's measured frames print, and the parsers against
// every way a frame goes wrong on the line. Frames the guides do not print
// were checked against an independent computation (Python's binascii.crc_hqx
// for the CRC, a by-hand XOR for the ROM checksum).

#include <gtest/gtest.h>

#include <string>

#include "bytes_text.h"
#include "rom_protocol.h"
#include "uart5xx_protocol.h"

using bsl::Bytes;

namespace {

// The parentheses pick the count constructor. Braces would be read as a list of two elements, not
// as n copies of value.
Bytes Repeat(size_t n, uint8_t value)
{
    return Bytes(n, value);
}

}  // namespace

// ---- ROM boot loader (1xx/2xx/4xx)

TEST(RomFrames, BuiltFramesMatchTheGuides)
{
    namespace rom = bsl::rom;
    // The expected text has to be spelled the way HexText prints it, in upper case with single
    // spaces, because the comparison is between strings.
    struct Case
    {
        const char* what;
        Bytes frame;
        const char* expected;
    };
    // The mass erase row shows the layout: header, command, the length twice, the address low byte
    // first, the length field (here the key 0xA506) low byte first, then the checksum. The length
    // counts address, length field and data, so it is 4 without data. The checksum is an inverted
    // XOR over alternate bytes: 80^04^10^06 is 92, sent as 6D, and 18^04^10^A5 is A9, sent as 56.
    const Case cases[] = {
        // The mass erase frame quoted with its checksum.
        {"mass erase", rom::BuildCommand(rom::kMassErase, 0x1010, rom::kMassEraseKey),
         "80 18 04 04 10 10 06 A5 6D 56"},
        {"erase segment", rom::BuildCommand(rom::kEraseSegment, 0xFC00, rom::kEraseSegmentKey),
         "80 16 04 04 00 FC 02 A5 79 B4"},
        {"read 16 bytes", rom::BuildCommand(rom::kTxDataBlock, 0x0FF0, 16), "80 14 04 04 F0 0F 10 00 9B E0"},
        // Odd data: padded with 0xFF, L1 counts the pad.
        {"odd data", rom::BuildCommand(rom::kRxDataBlock, 0x1100, 4, {1, 2, 3}),
         "80 12 08 08 00 11 04 00 01 02 03 FF 71 09"},
        // An odd address starts one byte early, the gap 0xFF.
        {"odd address", rom::BuildRxDataBlock(0x1101, {0xAA}), "80 12 06 06 00 11 02 00 FF AA 84 50"},
        {"data reply", rom::BuildDataReply({0xF1, 0x49}), "80 00 02 02 F1 49 8C B4"},
    };
    // Comparing the text instead of the bytes makes a failure print both frames in readable hex.
    for (const Case& c : cases)
        EXPECT_EQ(HexText(c.frame), c.expected) << c.what;
}

// The loader moves whole words, so a read is widened to even limits and nSkip tells how many
// leading bytes to drop from the reply. Four bytes from 0x1001 end at 0x1004; the words around
// them run from 0x1000 to 0x1005, which gives 6 bytes with 1 to skip. A read that is already even
// passes through unchanged.
TEST(RomFrames, AlignReadWidensToWords)
{
    const bsl::rom::WordRange r = bsl::rom::AlignRead(0x1001, 4);
    EXPECT_EQ(r.nAddress, 0x1000);
    EXPECT_EQ(r.nLength, 6);
    EXPECT_EQ(r.nSkip, 1);
    const bsl::rom::WordRange even = bsl::rom::AlignRead(0x1000, 4);
    EXPECT_EQ(even.nAddress, 0x1000);
    EXPECT_EQ(even.nLength, 4);
    EXPECT_EQ(even.nSkip, 0);
}

TEST(RomCommandParser, SyncThenFrameRoundTrips)
{
    namespace rom = bsl::rom;
    rom::CommandParser parser;
    EXPECT_EQ(parser.Feed(0x33), rom::CommandParser::Event::NeedMore) << "noise before SYNC is dropped";
    EXPECT_EQ(parser.Feed(rom::kSync), rom::CommandParser::Event::Sync);
    const Bytes password = Repeat(32, 0xFF);
    // This frame has 42 bytes: 4 up to the second length, 4 for address and length field, 32 of
    // password and 2 of checksum.
    const Bytes frame = rom::BuildCommand(rom::kRxPassword, 0xFFE0, 32, password);
    // The last byte is held back, so a parser that finishes early, before the second checksum
    // byte, fails here with the index of the byte.
    for (size_t i = 0; i + 1 < frame.size(); ++i)
        ASSERT_EQ(parser.Feed(frame[i]), rom::CommandParser::Event::NeedMore) << i;
    ASSERT_EQ(parser.Feed(frame.back()), rom::CommandParser::Event::Frame);
    EXPECT_EQ(parser.Frame().nCommand, rom::kRxPassword);
    EXPECT_EQ(parser.Frame().nAddress, 0xFFE0);
    EXPECT_EQ(parser.Frame().nLength, 32);
    EXPECT_EQ(parser.Frame().data, password);
    // A finished frame leaves the parser idle, although its content can still be read through
    // Frame().
    EXPECT_FALSE(parser.InFrame());
}

TEST(RomCommandParser, BrokenFramesAreReportedAndParserRecovers)
{
    namespace rom = bsl::rom;
    const Bytes good = rom::BuildCommand(rom::kMassErase, 0x1010, rom::kMassEraseKey);
    struct Case
    {
        const char* what;
        Bytes bytes;
        rom::FrameError error;
    };
    Bytes badSum = good;
    // One flipped bit in the second checksum byte is enough. The first checksum byte still
    // matches, so this row fails if just one of the two is compared.
    badSum.back() ^= 1;
    // The length rows break one rule each: 4 and 6 are both valid but differ, 5 and 5 agree but
    // are odd, 2 and 2 agree and are even but leave no room for the address and the length field.
    // They end at the second length byte, so the error has to come before any data or checksum is
    // received.
    const Case cases[] = {
        {"no header after SYNC", {0x18, 0x04}, rom::FrameError::BadHeader},
        {"lengths differ", {0x80, 0x18, 0x04, 0x06}, rom::FrameError::LengthMismatch},
        {"odd length", {0x80, 0x18, 0x05, 0x05}, rom::FrameError::BadLength},
        {"length below 4", {0x80, 0x18, 0x02, 0x02}, rom::FrameError::BadLength},
        {"checksum", badSum, rom::FrameError::Checksum},
    };
    for (const Case& c : cases)
    {
        rom::CommandParser parser;
        ASSERT_EQ(parser.Feed(rom::kSync), rom::CommandParser::Event::Sync);
        rom::CommandParser::Event event = rom::CommandParser::Event::NeedMore;
        // Feeding stops at the first event that is not NeedMore. Going on would hand the rest of
        // the bad frame to a parser that is idle again, and its next event would hide the one
        // under test.
        for (uint8_t b : c.bytes)
            if ((event = parser.Feed(b)) != rom::CommandParser::Event::NeedMore)
                break;
        EXPECT_EQ(event, rom::CommandParser::Event::Error) << c.what;
        EXPECT_EQ(parser.Error(), c.error) << c.what;
        // Idle again: the next SYNC and frame go through.
        EXPECT_EQ(parser.Feed(rom::kSync), rom::CommandParser::Event::Sync) << c.what;
        // These return values are not looked at, since the round trip test checks them. What
        // counts here is that the last byte still completes a frame.
        for (size_t i = 0; i + 1 < good.size(); ++i)
            parser.Feed(good[i]);
        EXPECT_EQ(parser.Feed(good.back()), rom::CommandParser::Event::Frame) << c.what;
    }
}

TEST(RomCommandParser, ResetDropsAHalfFrame)
{
    namespace rom = bsl::rom;
    // Three bytes put the parser in the middle of a header. If Reset kept any of that, the next
    // SYNC would be taken for the first length byte and no Sync event would come.
    rom::CommandParser parser;
    parser.Feed(rom::kSync);
    parser.Feed(0x80);
    parser.Feed(0x18);
    EXPECT_TRUE(parser.InFrame());
    parser.Reset();
    EXPECT_FALSE(parser.InFrame());
    EXPECT_EQ(parser.Feed(rom::kSync), rom::CommandParser::Event::Sync);
}

TEST(RomReplyParser, AnswersAndDataFrames)
{
    namespace rom = bsl::rom;
    // One parser serves the whole test, so every answer after the 0x42 also shows that an error
    // leaves nothing behind.
    rom::ReplyParser parser;
    EXPECT_EQ(parser.Feed(rom::kAck), rom::ReplyParser::Event::Ack);
    EXPECT_EQ(parser.Feed(rom::kNak), rom::ReplyParser::Event::Nak);
    EXPECT_EQ(parser.Feed(rom::kCommandFailed), rom::ReplyParser::Event::CommandFailed);
    EXPECT_EQ(parser.Feed(0x42), rom::ReplyParser::Event::Error);
    EXPECT_EQ(parser.Error(), rom::FrameError::UnexpectedByte);

    // The chip id stands in the first two bytes and the loader version in bytes 10 and 11, each
    // high byte first.
    const Bytes version = {0xF2, 0x49, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x20, 0, 0, 0, 0};
    const Bytes reply = rom::BuildDataReply(version);
    rom::ReplyParser::Event event = rom::ReplyParser::Event::NeedMore;
    // The variable is overwritten for each byte, so after the loop it holds the event of the last
    // one. The events before it are not checked.
    for (uint8_t b : reply)
        event = parser.Feed(b);
    ASSERT_EQ(event, rom::ReplyParser::Event::Data);
    EXPECT_EQ(parser.Data(), version);

    Bytes bad = reply;
    // Index 5 is the second data byte, behind the four header bytes. 0x49 becomes 0x59 and the
    // length stays right, so the fault can show up only in the checksum at the end.
    bad[5] ^= 0x10;
    for (uint8_t b : bad)
        event = parser.Feed(b);
    EXPECT_EQ(event, rom::ReplyParser::Event::Error);
    EXPECT_EQ(parser.Error(), rom::FrameError::Checksum);

    // The fourth byte is the second length. It differs from the first, and the error has to come
    // with that very byte, as the loop ends on it.
    for (uint8_t b : Bytes{0x80, 0x00, 0x02, 0x04})
        event = parser.Feed(b);
    EXPECT_EQ(event, rom::ReplyParser::Event::Error);
    EXPECT_EQ(parser.Error(), rom::FrameError::LengthMismatch);
}

// ---- 5xx/6xx/FRAM UART boot loader

TEST(Uart5xxPackets, BuiltPacketsMatchTheGuides)
{
    namespace u = bsl::uart5xx;
    struct Case
    {
        const char* what;
        Bytes packet;
        const char* expected;
    };
    // A packet is the header 0x80, the size of the core low byte first, the core, and the CRC low
    // byte first. The CRC covers the core alone: for the single byte 19 it is 0x62E8, sent as E8
    // 62. Addresses take three bytes, so the read at 0x1A04 has a core of 1 + 3 + 2 = 6 bytes.
    const Case cases[] = {
        {"TX BSL version", u::BuildCommand(u::kTxBslVersion), "80 01 00 19 E8 62"},
        {"change baud 9600", u::BuildCommand(u::kChangeBaudRate, {u::kBaud9600}), "80 02 00 52 02 90 55"},
        {"mass erase", u::BuildCommand(u::kMassErase), "80 01 00 15 64 A3"},
        {"TX buffer size", u::BuildCommand(u::kTxBufferSize), "80 01 00 1A 8B 52"},
        {"read 4 at 0x1A04", u::BuildAddressLength(u::kTxDataBlock, 0x1A04, 4),
         "80 06 00 18 04 1A 00 04 00 18 2F"},
        {"message OK", u::BuildMessageReply(u::kOperationSuccessful), "80 02 00 3B 00 60 C4"},
        {"write 2 at 0x4400", u::BuildAddressed(u::kRxDataBlock, 0x4400, {0x12, 0x34}),
         "80 06 00 10 00 44 00 12 34 3F A3"},
        {"version reply", u::BuildDataReply({0x00, 0x01, 0x01, 0x01}), "80 05 00 3A 00 01 01 01 6C 4F"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HexText(c.packet), c.expected) << c.what;
    // The CRC of the check value string of CCITT-FALSE.
    const std::string check = "123456789";
    EXPECT_EQ(u::Crc16(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0x29B1);
}

TEST(Uart5xxPackets, CoresSplitIntoTheirFields)
{
    namespace u = bsl::uart5xx;
    // The address bytes 00 44 01 are low byte first and make 0x14400. An address above 0xFFFF is
    // used so that losing the third byte would be noticed.
    const u::CommandCore write = u::SplitCommand({u::kRxDataBlock, 0x00, 0x44, 0x01, 0xAA, 0xBB});
    EXPECT_EQ(write.nCommand, u::kRxDataBlock);
    EXPECT_TRUE(write.bHasAddress);
    EXPECT_EQ(write.nAddress, 0x14400u);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(write.data, (Bytes{0xAA, 0xBB}));
    // A change of baud carries no address, so the byte after the command has to stay in data.
    const u::CommandCore baud = u::SplitCommand({u::kChangeBaudRate, 0x06});
    EXPECT_FALSE(baud.bHasAddress);
    EXPECT_EQ(baud.data, Bytes{0x06});

    // The first byte of a reply core decides its kind. A data reply keeps all that follows, a
    // message reply has a single code, and any other first byte, such as 0x42 below, gives
    // Unknown.
    const u::ReplyCore data = u::SplitReply({u::kDataReply, 0x04, 0x01});
    EXPECT_EQ(data.kind, u::ReplyCore::Kind::Data);
    EXPECT_EQ(data.data, (Bytes{0x04, 0x01}));
    const u::ReplyCore message = u::SplitReply({u::kMessageReply, u::kPasswordError});
    EXPECT_EQ(message.kind, u::ReplyCore::Kind::Message);
    EXPECT_EQ(message.nMessage, u::kPasswordError);
    EXPECT_EQ(u::SplitReply({0x42}).kind, u::ReplyCore::Kind::Unknown);
}

TEST(Uart5xxParser, PacketsRoundTripInBothDirections)
{
    namespace u = bsl::uart5xx;
    const Bytes cores[] = {
        {u::kTxBslVersion},
        {u::kRxDataBlock, 0x00, 0xC4, 0x00, 1, 2, 3, 4, 5},
        {u::kDataReply, 0x00, 0x01, 0x01, 0x01},
        Bytes(u::kDefaultBufferSize, 0x5A),  // exactly the buffer
    };
    // The parser is shared by all cores, so state left over from one packet would spoil the next.
    // The longest core comes last and would overrun a limit that is one too small.
    u::PacketParser parser;
    for (const Bytes& core : cores)
    {
        const Bytes packet = u::Wrap(core);
        u::PacketParser::Event event = u::PacketParser::Event::NeedMore;
        for (size_t i = 0; i < packet.size(); ++i)
        {
            event = parser.Feed(packet[i]);
            // The last byte is left out of this check because it is the one that has to yield
            // Packet.
            if (i + 1 < packet.size())
            {
                ASSERT_EQ(event, u::PacketParser::Event::NeedMore) << i;
            }
        }
        ASSERT_EQ(event, u::PacketParser::Event::Packet);
        EXPECT_EQ(parser.Core(), core);
        EXPECT_FALSE(parser.InPacket());
    }
}

TEST(Uart5xxParser, MalformedPacketsGetTheLoadersErrorBytes)
{
    namespace u = bsl::uart5xx;
    Bytes badCrc = u::BuildCommand(u::kTxBslVersion);
    // Index 4 is the low CRC byte, behind header, two size bytes and the one byte core. Below, the
    // core changes instead and the CRC stays that of the old command, so both ways of disagreeing
    // are covered.
    badCrc[4] ^= 0xFF;
    Bytes badCore = u::BuildCommand(u::kTxBslVersion);
    badCore[3] = u::kTxBufferSize;
    struct Case
    {
        const char* what;
        Bytes bytes;
        u::PacketError error;
        uint8_t answer;
    };
    // The answers are plain numbers, so a wrong constant in the library would show. The size is
    // low byte first: 05 01 is 261, one more than the 260 bytes the buffer takes. Header and size
    // errors come at once, without waiting for a core or a CRC.
    const Case cases[] = {
        {"header", {0x81}, u::PacketError::HeaderIncorrect, 0x51},
        {"CRC", badCrc, u::PacketError::ChecksumIncorrect, 0x52},
        {"core changed", badCore, u::PacketError::ChecksumIncorrect, 0x52},
        {"size zero", {0x80, 0x00, 0x00}, u::PacketError::SizeZero, 0x53},
        {"size one over", {0x80, 0x05, 0x01}, u::PacketError::SizeTooBig, 0x54},
        {"size huge", {0x80, 0xFF, 0xFF}, u::PacketError::SizeTooBig, 0x54},
    };
    const Bytes good = u::BuildCommand(u::kTxBufferSize);
    for (const Case& c : cases)
    {
        u::PacketParser parser;
        u::PacketParser::Event event = u::PacketParser::Event::NeedMore;
        for (uint8_t b : c.bytes)
            if ((event = parser.Feed(b)) != u::PacketParser::Event::NeedMore)
                break;
        EXPECT_EQ(event, u::PacketParser::Event::Error) << c.what;
        EXPECT_EQ(parser.Error(), c.error) << c.what;
        EXPECT_EQ(u::AnswerFor(parser.Error()), c.answer) << c.what;
        // The next packet is read as if nothing had happened.
        for (uint8_t b : good)
            event = parser.Feed(b);
        EXPECT_EQ(event, u::PacketParser::Event::Packet) << c.what;
    }
    // A smaller buffer is the limit when one is given.
    u::PacketParser small(16);
    // 17 arrives as 0x11 and then 0x00. The size can be judged only when its high byte is in, so
    // the error is expected from the third Feed.
    small.Feed(0x80);
    small.Feed(17);
    EXPECT_EQ(small.Feed(0), u::PacketParser::Event::Error);
    EXPECT_EQ(small.Error(), u::PacketError::SizeTooBig);
}
