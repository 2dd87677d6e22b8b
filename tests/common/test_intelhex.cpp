/*
 * Exercises the Intel HEX writer, reader and line check of m_hex against files built in the test
 * itself. Each test first calls SetWindows with inclusive bounds for a data and a program window;
 * the buffers m_data and m_prog hold those windows, index 0 being the window's start address.
 * Write tests compare the resulting text, while read tests look at the buffers, the return value
 * (1 or 0) and the messages that m_box has recorded. Questions are answered from m_box.answers,
 * which has to be set before the read that asks. A byte no record supplied is expected to remain
 * 0xFF.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "hexfile_fixture.h"

namespace {

// One record line with its checksum, built independently of the writer.
std::string Record(unsigned type, unsigned address, const std::vector<unsigned>& bytes)
{
    // The byte count, address and type go in front because the checksum covers them too. The
    // address must fit 16 bits; higher bits would be lost when the digits are printed, so larger
    // addresses need a preceding type 2 or type 4 record.
    std::vector<unsigned> all = {static_cast<unsigned>(bytes.size()), address >> 8, address & 0xFF, type};
    all.insert(all.end(), bytes.begin(), bytes.end());
    unsigned sum = 0;
    std::string line = ":";
    // Two hex digits and the terminating zero.
    char digits[3];
    for (unsigned b : all)
    {
        std::snprintf(digits, sizeof digits, "%02X", b & 0xFF);
        line += digits;
        sum += b;
    }
    // The checksum is the two's complement of the low byte of the sum. Record(0, 0xC000, {0x12})
    // sums 01 + C0 + 00 + 00 + 12 = D3, so the line becomes :01C00000122D. The outer mask matters
    // when the low byte of the sum is 0: 0x100 would otherwise print as three digits.
    std::snprintf(digits, sizeof digits, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return line + digits + "\r\n";
}

// The end record: no data, address 0, type 1. Its bytes add up to 1, hence the checksum FF.
const std::string kEnd = ":00000001FF\r\n";

using IntelHexRead = HexFileTest;
using IntelHexWrite = HexFileTest;

// Pins the exact output, including the address record that is repeated for the second window
// although the upper address half is 0 in both. The first data line sums to 04 + 10 + 00 + 00 + 01
// + 02 + 03 + 04 = 1E, which gives E2; the second sums to 170, whose low byte 70 gives 90.
TEST_F(IntelHexWrite, WorkedExampleByteForByte)
{
    SetWindows(0x1000, 0x1003, 0xF800, 0xF803);
    m_data = {0x01, 0x02, 0x03, 0x04};
    m_prog = {0x31, 0x40, 0x00, 0x03};
    std::string path = PathOf("example.hex");
    ASSERT_EQ(m_hex.WriteIntelHex(path, Data(), Prog()), 1);
    EXPECT_EQ(ReadFile(path), ":020000040000FA\r\n"
                              ":0410000001020304E2\r\n"
                              ":020000040000FA\r\n"
                              ":04F800003140000390\r\n"
                              ":00000001FF\r\n");
    EXPECT_TRUE(m_box.shown.empty());
}

// One program window and the records it must produce. Both bounds are inclusive, so an empty
// window is written as end = start - 1.
struct WriteShape
{
    const char* name;
    uint32_t start, end;
    // Nine characters are the colon, two digits of count, four of address and two of type. The end
    // record is not listed, since the test removes it before comparing.
    std::vector<std::string> prefixes;  // each line's first 9 characters, in order
};

// Test names and failure reports show the case's name, not its bytes.
inline void PrintTo(const WriteShape& c, std::ostream* os)
{
    *os << c.name;
}

class IntelHexWriteShapes : public HexFileTest, public testing::WithParamInterface<WriteShape>
{
};

// The program window takes the shape; the data window is empty, so every
// line but the end record belongs to the shape.
TEST_P(IntelHexWriteShapes, RecordsAndAddressRecords)
{
    const WriteShape& shape = GetParam();
    SetWindows(0x1000, 0x0FFF, shape.start, shape.end);
    std::string path = PathOf("shape.hex");
    // The unsigned difference wraps for the empty shape: 0xBFFF - 0xC000 gives 0xFFFFFFFF, so the
    // fill is skipped there. The other shapes span at most a few dozen bytes and are filled.
    if (shape.end - shape.start < 0x100000)
        FillPattern(m_prog, 3);
    ASSERT_EQ(m_hex.WriteIntelHex(path, Data(), Prog()), 1);

    std::string text = ReadFile(path);
    std::vector<std::string> prefixes;
    size_t at = 0;
    while (at < text.size())
    {
        size_t stop = text.find("\r\n", at);
        // A line without CR LF ends the test here; going on with npos would make the following
        // substr and the new position meaningless.
        ASSERT_NE(stop, std::string::npos);
        std::string line = text.substr(at, stop - at);
        // The longest line carries 16 data bytes: 1 colon + 8 header digits + 32 data digits + 2
        // checksum digits = 43.
        EXPECT_LE(line.size(), 43u);
        prefixes.push_back(line.substr(0, 9));
        at = stop + 2;
    }
    ASSERT_FALSE(prefixes.empty());
    EXPECT_EQ(prefixes.back(), ":00000001");
    // Taken off so that the rest can be compared with the shape, which names address and data
    // records only.
    prefixes.pop_back();
    EXPECT_EQ(prefixes, shape.prefixes);
}

// Records are cut every 16 bytes from the window's start, not at aligned addresses. In
// RecordStraddling64K the first record covers 0xFFF8 to 0x10007 and is not split at the page
// limit; the second starts at 0x10008, so an address record precedes it and 8 bytes remain.
// TopOfAddressSpace ends at 0xFFFFFFFF, where a 32-bit end + 1 would be 0, and still has to give
// two full records.
INSTANTIATE_TEST_SUITE_P(
    Windows, IntelHexWriteShapes,
    testing::Values(
        WriteShape{"Empty", 0xC000, 0xBFFF, {}},
        WriteShape{"SeventeenBytes", 0xC000, 0xC010, {":02000004", ":10C00000", ":01C01000"}},
        WriteShape{"SixteenBytes", 0xC000, 0xC00F, {":02000004", ":10C00000"}},
        WriteShape{"CrossingAt64K", 0xFFF0, 0x1000F, {":02000004", ":10FFF000", ":02000004", ":10000000"}},
        WriteShape{
            "RecordStraddling64K", 0xFFF8, 0x1000F, {":02000004", ":10FFF800", ":02000004", ":08000800"}},
        WriteShape{"AboveFirstPage", 0x10000, 0x10010, {":02000004", ":10000000", ":01001000"}},
        WriteShape{"TopOfAddressSpace", 0xFFFFFFE0, 0xFFFFFFFF, {":02000004", ":10FFE000", ":10FFF000"}}),
    [](const testing::TestParamInfo<WriteShape>& info) { return info.param.name; });

// The window covers exactly the three pages 1, 2 and 3. Each must open with its own address record
// directly followed by a full data record at offset 0000.
TEST_F(IntelHexWrite, AddressRecordAheadOfEveryFurtherPage)
{
    SetWindows(0x1000, 0x0FFF, 0x10000, 0x3FFFF);
    std::string path = PathOf("pages.hex");
    ASSERT_EQ(m_hex.WriteIntelHex(path, Data(), Prog()), 1);
    std::string text = ReadFile(path);
    // Position 0 means that the file starts with this record, so nothing is written for the empty
    // data window.
    EXPECT_EQ(text.find(":020000040001F9\r\n:10000000"), 0u);
    EXPECT_NE(text.find(":020000040002F8\r\n:10000000"), std::string::npos);
    EXPECT_NE(text.find(":020000040003F7\r\n:10000000"), std::string::npos);
    size_t records = 0;
    // Searching on from at + 1 steps past the match just found; starting at the same position
    // would find it again forever.
    for (size_t at = text.find(":02000004"); at != std::string::npos; at = text.find(":02000004", at + 1))
        ++records;
    EXPECT_EQ(records, 3u);
}

// Feeds the writer's output to CheckLine. The program window starts at an odd address and crosses
// 0x10000, so the lines include short records and more than one address record.
TEST_F(IntelHexWrite, CheckLineAcceptsEveryWrittenRecord)
{
    SetWindows(0x1000, 0x10FF, 0xFFF3, 0x10123);
    FillPattern(m_data, 1);
    FillPattern(m_prog, 2);
    std::string path = PathOf("check.hex");
    ASSERT_EQ(m_hex.WriteIntelHex(path, Data(), Prog()), 1);
    std::string text = ReadFile(path);
    for (size_t at = 0; at < text.size();)
    {
        size_t stop = text.find("\r\n", at);
        std::string line = text.substr(at, stop - at);
        // A colon plus whole digit pairs always has an odd length.
        ASSERT_EQ(line.size() % 2, 1u) << line;
        // CheckLine gets the text behind the colon and the number of digit pairs, checksum
        // included. The integer division drops the colon: a full line of 43 characters has 43 / 2
        // = 21 pairs, namely 4 header bytes, 16 data bytes and the checksum.
        EXPECT_EQ(m_hex.CheckLine(line.c_str() + 1, static_cast<int>(line.size() / 2)), 1) << line;
        at = stop + 2;
    }
}

// The reading counterpart of the worked example above. No message may appear because both windows
// receive data.
TEST_F(IntelHexRead, WorkedExampleLoadsBothWindowsWithoutMessages)
{
    SetWindows(0x1000, 0x1003, 0xF800, 0xF803);
    std::string path = WriteFile("example.hex", ":020000040000FA\r\n:0410000001020304E2\r\n"
                                                ":020000040000FA\r\n:04F800003140000390\r\n"
                                                ":00000001FF\r\n");
    EXPECT_EQ(m_hex.ReadIntelHex(path, Data(), Prog()), 1);
    EXPECT_EQ(m_data, (std::vector<unsigned char>{1, 2, 3, 4}));
    EXPECT_EQ(m_prog, (std::vector<unsigned char>{0x31, 0x40, 0x00, 0x03}));
    EXPECT_TRUE(m_box.shown.empty());
}

// Comment and blank lines are skipped, and a file without data still counts as read: the result is
// 1, with one message for each window that stayed empty.
TEST_F(IntelHexRead, FileWithoutDataShowsBothMessagesDataFirst)
{
    SetWindows(0x1000, 0x10FF, 0xC000, 0xFFFF);
    std::string path = WriteFile("empty.hex", "; a comment\r\n\r\n" + kEnd);
    EXPECT_EQ(m_hex.ReadIntelHex(path, Data(), Prog()), 1);
    ASSERT_EQ(m_box.shown.size(), 2u);
    ExpectMessage(m_box.shown[0], "No data loaded in data section!", "");
    ExpectMessage(m_box.shown[1], "No data loaded in program section!", "");
}

// Passing the two flag pointers replaces the messages about empty sections. The last case puts its
// byte at 0x10FF, the final address of the data window, which shows that the end is inclusive.
TEST_F(IntelHexRead, ConsoleVariantStoresFlagsInsteadOfMessages)
{
    SetWindows(0x1000, 0x10FF, 0xC000, 0xFFFF);
    struct Case
    {
        std::string content;
        int dataLoaded, progLoaded;
    } cases[] = {
        {kEnd, 0, 0},
        {Record(0, 0x1000, {1}) + kEnd, 1, 0},
        {Record(0, 0xC000, {1}) + kEnd, 0, 1},
        {Record(0, 0xC000, {1}) + Record(0, 0x10FF, {2}) + kEnd, 1, 1},
    };
    for (const Case& c : cases)
    {
        // -7 is a value the reader does not store, so a flag that was left unwritten cannot pass
        // for 0 or 1.
        int dataLoaded = -7, progLoaded = -7;
        std::string path = WriteFile("flags.hex", c.content);
        EXPECT_EQ(m_hex.ReadIntelHex(path, Data(), Prog(), &dataLoaded, &progLoaded), 1);
        EXPECT_EQ(dataLoaded, c.dataLoaded) << c.content;
        EXPECT_EQ(progLoaded, c.progLoaded) << c.content;
    }
    EXPECT_TRUE(m_box.shown.empty());
}

// The end record does not stop the reader: the bytes at 0xC002, 0xC003 and 0x1000 come after it
// and must be loaded.
TEST_F(IntelHexRead, GoesOnPastEndRecordAndSkipsOtherLines)
{
    SetWindows(0x1000, 0x10FF, 0xC000, 0xFFFF);
    // Lower-case digits, LF-only line ends, a comment, and a last line
    // without any line end.
    std::string content =
        Record(0, 0xC000, {0xAA, 0xBB}) + kEnd + "comment line\n" + ":02c00200ccdd93\n" + ":0110000011DE";
    std::string path = WriteFile("past_end.hex", content);
    EXPECT_EQ(m_hex.ReadIntelHex(path, Data(), Prog()), 1);
    EXPECT_EQ(m_prog[0], 0xAA);
    EXPECT_EQ(m_prog[1], 0xBB);
    EXPECT_EQ(m_prog[2], 0xCC);
    EXPECT_EQ(m_prog[3], 0xDD);
    EXPECT_EQ(m_prog[4], 0xFF);  // not in the file: left as it was
    EXPECT_EQ(m_data[0], 0x11);
    EXPECT_TRUE(m_box.shown.empty());
}

// A faulty line, given without its line end, and the one message it must cause.
struct BadLine
{
    const char* name;
    std::string line;
    std::string text;  // expected message
    std::string caption;
};

// Test names and failure reports show the case's name, not its bytes.
inline void PrintTo(const BadLine& c, std::ostream* os)
{
    *os << c.name;
}

class IntelHexBadLines : public HexFileTest, public testing::WithParamInterface<BadLine>
{
};

// Every bad record stops the read with one message; the bytes of earlier
// records stay; the console flags keep what the caller set.
TEST_P(IntelHexBadLines, StopWithOneMessageAndKeepEarlierBytes)
{
    SetWindows(0x1000, 0x10FF, 0xC000, 0xFFFF);
    // The good record before the bad line proves that earlier bytes stay. The one after it, at
    // 0xC001, would put 0x34 into m_prog[1] if reading went on.
    std::string path = WriteFile("bad.hex", Record(0, 0xC000, {0x12}) + GetParam().line + "\r\n" +
                                                Record(0, 0xC001, {0x34}) + kEnd);
    int dataLoaded = -7, progLoaded = -7;
    EXPECT_EQ(m_hex.ReadIntelHex(path, Data(), Prog(), &dataLoaded, &progLoaded), 0);
    // The flag pointers silence only the messages about empty sections; a bad record is still
    // reported in a box.
    ASSERT_EQ(m_box.shown.size(), 1u);
    ExpectMessage(m_box.shown[0], GetParam().text, GetParam().caption);
    EXPECT_EQ(m_prog[0], 0x12);
    EXPECT_EQ(m_prog[1], 0xFF);
    EXPECT_EQ(dataLoaded, -7);
    EXPECT_EQ(progLoaded, -7);
}

// The reader appends the address digits as they stand in the line, in their own case, and fewer
// than four if the line ends early.
const std::string kChecksumText = "Incorrect check sum in row starting with address: ";
const std::string kFileText = "Encountered error while processing file!";

// The first nine cases must fail the check sum. For 01C000001G, reading G as -1 makes the byte 0F
// and the sum D0, which 30 would complete; reading it as 0 makes the byte 10 and the sum D1, which
// 2F would complete. The last three carry correct checksums, so that the type or the missing
// address bytes alone are the reason for the refusal.
INSTANTIATE_TEST_SUITE_P(
    Records, IntelHexBadLines,
    testing::Values(
        BadLine{"WrongChecksum", ":0110000011DF", kChecksumText + "1000", "Error check sum"},
        BadLine{"AddressShownAsWritten", ":01c0ff0011ff", kChecksumText + "c0ff", "Error check sum"},
        BadLine{"ShorterThanByteCount", ":0410000001020304", kChecksumText + "1000", "Error check sum"},
        BadLine{"ByteCountButNoData", ":FF100000", kChecksumText + "1000", "Error check sum"},
        BadLine{"ColonOnly", ":", kChecksumText, "Error check sum"},
        BadLine{"TruncatedAddress", ":011", kChecksumText + "1", "Error check sum"},
        BadLine{"NotHexDigits", ":01100000XX", kChecksumText + "1000", "Error check sum"},
        // A bad low digit read as -1 or as 0 would make these sums add up.
        BadLine{"BadLowDigitSummingAsMinusOne", ":01C000001G30", kChecksumText + "C000", "Error check sum"},
        BadLine{"BadLowDigitSummingAsZero", ":01C000001G2F", kChecksumText + "C000", "Error check sum"},
        BadLine{"UnknownType", ":00000006FA", kFileText, "Error in file"},
        BadLine{"SegmentRecordOneByte", ":0100000200FD", kFileText, "Error in file"},
        BadLine{"LinearRecordNoBytes", ":00000004FC", kFileText, "Error in file"}),
    [](const testing::TestParamInfo<BadLine>& info) { return info.param.name; });

// 255 is the most a one-byte count can express. The values run from 0 to 254, so 0xFF at the next
// index can only be the untouched fill.
TEST_F(IntelHexRead, AcceptsRecordsOfUpTo255Bytes)
{
    SetWindows(0x1000, 0x10FF, 0xC000, 0xFFFF);
    std::vector<unsigned> bytes(255);
    for (unsigned i = 0; i < 255; ++i)
        bytes[i] = i;
    std::string path = WriteFile("long.hex", Record(0, 0xC100, bytes) + kEnd);
    EXPECT_EQ(m_hex.ReadIntelHex(path, Data(), Prog()), 1);
    for (unsigned i = 0; i < 255; ++i)
        ASSERT_EQ(m_prog[0x100 + i], i);
    EXPECT_EQ(m_prog[0x100 + 255], 0xFF);
}

// Each address record replaces the previous base instead of adding to it. Type 4 with 0001 gives
// 0x10000, so offset 0x0010 lands at 0x10010. Type 2 with F000 is shifted by 4 to 0xF0000, so
// 0x0020 lands at 0xF0020. Type 4 with 0000 returns to the lowest page.
TEST_F(IntelHexRead, AddressRecordsMoveTheFollowingData)
{
    SetWindows(0x1000, 0x10FF, 0x10000, 0xFFFFF);
    std::string path = WriteFile("offsets.hex", Record(4, 0, {0x00, 0x01}) + Record(0, 0x0010, {0xA1}) +
                                                    Record(2, 0, {0xF0, 0x00}) + Record(0, 0x0020, {0xA2}) +
                                                    Record(4, 0, {0x00, 0x00}) + Record(0, 0x1000, {0xA3}) +
                                                    // A record running past 0xFFFF goes on at 0x10000.
                                                    Record(0, 0xFFFF, {0xB0, 0xB1}) + kEnd);
    m_box.answers = {msgbox::Answer::Yes};
    EXPECT_EQ(m_hex.ReadIntelHex(path, Data(), Prog()), 1);
    EXPECT_EQ(m_prog[0x10010 - 0x10000], 0xA1);
    EXPECT_EQ(m_prog[0xF0020 - 0x10000], 0xA2);
    EXPECT_EQ(m_data[0], 0xA3);
    EXPECT_EQ(m_prog[0], 0xB1);         // 0xFFFF itself lies outside: dropped after Yes
    ASSERT_EQ(m_box.shown.size(), 2u);  // the question, then what was dropped
    EXPECT_EQ(m_hex.FirstOutside(), 0xFFFFu);
    EXPECT_EQ(m_hex.OutsideCount(), 1u);
}

// Two records lie outside, with 3 and 1 bytes, but the question comes once; the answer holds for
// the remainder of the file.
TEST_F(IntelHexRead, OutsideDataAsksOnceAndYesLoadsTheRest)
{
    SetWindows(0x1000, 0x10FF, 0xC000, 0xFFFF);
    std::string path = WriteFile("outside.hex", Record(0, 0x0200, {1, 2, 3}) + Record(0, 0x2000, {4}) +
                                                    Record(0, 0xC000, {0x55}) + kEnd);
    m_box.answers = {msgbox::Answer::Yes};
    EXPECT_EQ(m_hex.ReadIntelHex(path, Data(), Prog()), 1);
    EXPECT_EQ(m_prog[0], 0x55);
    ASSERT_EQ(m_box.shown.size(), 3u);
    ExpectMessage(m_box.shown[0],
                  "Found data at address unavailable in the device!\nContinue processing file?",
                  "Problem processing file", msgbox::Buttons::YesNo, msgbox::Icon::Warning);
    // What was dropped is told before the windows' own messages.
    ExpectMessage(m_box.shown[1],
                  "4 bytes of the file lie outside the device's memory (the first at 0x0200) and were NOT "
                  "loaded!",
                  "Problem processing file", msgbox::Buttons::Ok, msgbox::Icon::Warning);
    ExpectMessage(m_box.shown[2], "No data loaded in data section!", "");
    EXPECT_EQ(m_hex.OutsideCount(), 4u);
    EXPECT_EQ(m_hex.FirstOutside(), 0x0200u);
}

// The first record has two bytes inside, at 0xFFFE and 0xFFFF, and two outside, at 0x10000 and
// 0x10001. Three more follow at 0x10010, which makes 5 dropped bytes with the first at 0x10000.
TEST_F(IntelHexRead, OutsideDataIsCountedForTheConsoleWithoutABox)
{
    // A file for a chip with more memory: its bytes run on past this chip's
    // windows, across a 64 KiB page, and the next read starts afresh.
    SetWindows(0x1800, 0x19FF, 0xC400, 0xFFFF);
    std::string path = WriteFile("bigger.hex", Record(0, 0xFFFE, {1, 2, 3, 4}) + Record(4, 0, {0, 1}) +
                                                   Record(0, 0x0010, {5, 6, 7}) + kEnd);
    m_box.answers = {msgbox::Answer::Yes};
    int dataLoaded = -7, progLoaded = -7;
    EXPECT_EQ(m_hex.ReadIntelHex(path, Data(), Prog(), &dataLoaded, &progLoaded), 1);
    EXPECT_EQ(m_prog[0xFFFE - 0xC400], 1);
    EXPECT_EQ(m_prog[0xFFFF - 0xC400], 2);
    // With flag pointers the summary of dropped bytes gets no box; the caller takes it from
    // OutsideText.
    EXPECT_EQ(m_box.shown.size(), 1u);  // the question only
    EXPECT_EQ(m_hex.OutsideCount(), 5u);
    EXPECT_EQ(m_hex.FirstOutside(), 0x10000u);
    EXPECT_EQ(m_hex.OutsideText(),
              "5 bytes of the file lie outside the device's memory (the first at 0x10000) "
              "and were NOT loaded!");

    // The count restarts at 1 instead of continuing from 5, and the text switches to the singular.
    std::string one = WriteFile("one.hex", Record(0, 0x0200, {9}) + kEnd);
    m_box.answers = {msgbox::Answer::Yes};
    EXPECT_EQ(m_hex.ReadIntelHex(one, Data(), Prog(), &dataLoaded, &progLoaded), 1);
    EXPECT_EQ(
        m_hex.OutsideText(),
        "1 byte of the file lies outside the device's memory (the first at 0x0200) and was NOT loaded!");

    // A read with nothing outside must clear the earlier count, and the text is then empty.
    std::string inside = WriteFile("inside.hex", Record(0, 0xC400, {9}) + kEnd);
    EXPECT_EQ(m_hex.ReadIntelHex(inside, Data(), Prog(), &dataLoaded, &progLoaded), 1);
    EXPECT_EQ(m_hex.OutsideCount(), 0u);
    EXPECT_EQ(m_hex.OutsideText(), "");
}

// Answering No ends the read with 0 at the first outside byte. The record at 0xC001 is not
// reached, and the flags are not written.
TEST_F(IntelHexRead, OutsideDataAnsweredNoStopsWithEarlierBytesKept)
{
    SetWindows(0x1000, 0x10FF, 0xC000, 0xFFFF);
    std::string path = WriteFile("outside.hex", Record(0, 0xC000, {0x55}) + Record(0, 0x0200, {1}) +
                                                    Record(0, 0xC001, {0x66}) + kEnd);
    m_box.answers = {msgbox::Answer::No};
    int dataLoaded = -7, progLoaded = -7;
    EXPECT_EQ(m_hex.ReadIntelHex(path, Data(), Prog(), &dataLoaded, &progLoaded), 0);
    EXPECT_EQ(m_prog[0], 0x55);
    EXPECT_EQ(m_prog[1], 0xFF);
    EXPECT_EQ(m_box.shown.size(), 1u);
    EXPECT_EQ(dataLoaded, -7);
}

// SetWindows prepares the buffers, but a separately created CHexFile needs its own bounds. With no
// box attached, the outside byte makes the read fail, while a file that merely leaves the data
// window empty still succeeds.
TEST_F(IntelHexRead, WithoutMessageBoxQuestionsAnswerNo)
{
    SetWindows(0x1000, 0x10FF, 0xC000, 0xFFFF);
    CHexFile silent;
    silent.m_dataStart = 0x1000;
    silent.m_dataEnd = 0x10FF;
    silent.m_progStart = 0xC000;
    silent.m_progEnd = 0xFFFF;
    std::string path = WriteFile("outside.hex", Record(0, 0x0200, {1}) + kEnd);
    EXPECT_EQ(silent.ReadIntelHex(path, Data(), Prog()), 0);
    std::string fine = WriteFile("fine.hex", Record(0, 0xC000, {1}) + kEnd);
    EXPECT_EQ(silent.ReadIntelHex(fine, Data(), Prog()), 1);
}

// 0x1080 belongs to both windows. The byte goes to the program buffer only, and the data flag
// stays 0.
TEST_F(IntelHexRead, ProgramWindowWinsWhereWindowsOverlap)
{
    SetWindows(0x1000, 0x10FF, 0x1080, 0x10FF);
    std::string path = WriteFile("overlap.hex", Record(0, 0x1080, {0x42}) + kEnd);
    int dataLoaded = -7, progLoaded = -7;
    EXPECT_EQ(m_hex.ReadIntelHex(path, Data(), Prog(), &dataLoaded, &progLoaded), 1);
    EXPECT_EQ(m_prog[0], 0x42);
    EXPECT_EQ(m_data[0x80], 0xFF);
    EXPECT_EQ(dataLoaded, 0);
    EXPECT_EQ(progLoaded, 1);
}

TEST_F(IntelHexRead, EmptyWindowTakesNoByte)
{
    SetWindows(0x1000, 0x0FFF, 0xC000, 0xFFFF);
    std::string path = WriteFile("empty_window.hex", Record(0, 0x1000, {1}) + kEnd);
    EXPECT_EQ(m_hex.ReadIntelHex(path, Data(), Prog()), 0);  // outside both, answered No
    // The end wraps to 0xFFFFFFFF here. The window must count as empty and not as the whole
    // address space, so 0x1000 is again outside.
    SetWindows(0x0000, 0xFFFFFFFF, 0xC000, 0xFFFF);          // start 0, end start - 1
    EXPECT_EQ(m_hex.ReadIntelHex(path, Data(), Prog()), 0);
}

// A file that cannot be read gives 0 without a box, and the flags keep the caller's values.
TEST_F(IntelHexRead, MissingFileOrFolderFailsWithoutMessage)
{
    SetWindows(0x1000, 0x10FF, 0xC000, 0xFFFF);
    int dataLoaded = -7, progLoaded = -7;
    EXPECT_EQ(m_hex.ReadIntelHex(PathOf("missing.hex"), Data(), Prog(), &dataLoaded, &progLoaded), 0);
    EXPECT_EQ(m_hex.ReadIntelHex(m_dir.string(), Data(), Prog()), 0);
    EXPECT_TRUE(m_box.shown.empty());
    EXPECT_EQ(dataLoaded, -7);
}

TEST_F(IntelHexRead, VeryLongLinesAreRead)
{
    SetWindows(0x1000, 0x10FF, 0xC000, 0xFFFF);
    // A comment far longer than any read block, then a record padded with
    // trailing characters after its checksum.
    std::string content = std::string(600000, 'x') + "\r\n" + Record(0, 0xC000, {0x77});
    // The position size() - 2 lies just before the final CR LF, so the blanks stay on the record's
    // own line.
    content.insert(content.size() - 2, std::string(300000, ' '));
    std::string path = WriteFile("long_lines.hex", content + kEnd);
    EXPECT_EQ(m_hex.ReadIntelHex(path, Data(), Prog()), 1);
    EXPECT_EQ(m_prog[0], 0x77);
}

}  // namespace
