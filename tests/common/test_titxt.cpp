/*
 * Checks the TI-TXT writer and reader of CHexFile against exact text, exact bytes and exact
 * messages. Each test first sets the data and program windows, then saves the two buffers to a
 * file or loads a file into them, and finally compares the text, the buffers, the result and the
 * messages collected in m_box. Table-driven suites cover line layout, accepted input and refused
 * input, while single tests cover windows, flags and files that cannot be read. The reading tests
 * rely on buffer bytes being 0xFF until something is placed there, so an expected 0xFF means
 * "nothing was written here".
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "hexfile_fixture.h"

namespace {

using TiTxtRead = HexFileTest;
using TiTxtWrite = HexFileTest;

// The comparison is of the whole file, so it also pins the CRLF line ends, the blank after the
// last byte of a section, the data section coming before the program section, and the closing q
// line.
TEST_F(TiTxtWrite, WorkedExampleByteForByte)
{
    SetWindows(0x1000, 0x1003, 0xF800, 0xF803);
    m_data = {0x01, 0x02, 0x03, 0x04};
    m_prog = {0x31, 0x40, 0x00, 0x03};
    std::string path = PathOf("example.txt");
    ASSERT_EQ(m_hex.WriteTiTxt(path, Data(), Prog()), 1);
    EXPECT_EQ(ReadFile(path), "@1000\r\n01 02 03 04 \r\n@F800\r\n31 40 00 03 \r\nq\r\n");
    EXPECT_TRUE(m_box.shown.empty());
}

struct SectionShape
{
    // Becomes the last part of the test's name through the lambda at the instantiation, so it must
    // be unique in the suite and hold only letters and digits.
    const char* name;
    // Both ends belong to the window: 0xC000 to 0xC00F is 16 bytes, and an end one below the
    // start, as in 0xC000 to 0xBFFF, is an empty window.
    uint32_t start, end;
    std::string section;  // expected text of the program section
};

// Test names and failure reports show the case's name, not its bytes.
inline void PrintTo(const SectionShape& c, std::ostream* os)
{
    *os << c.name;
}

class TiTxtWriteShapes : public HexFileTest, public testing::WithParamInterface<SectionShape>
{
};

TEST_P(TiTxtWriteShapes, SectionLayout)
{
    // The data window is empty here, yet its address line is still expected, which is why the
    // expected text below starts with a bare @1000 line.
    SetWindows(0x1000, 0x0FFF, GetParam().start, GetParam().end);
    // Each byte equals its offset, so a lost, repeated or swapped byte shows in the text.
    for (size_t i = 0; i < m_prog.size(); ++i)
        m_prog[i] = static_cast<unsigned char>(i);
    std::string path = PathOf("shape.txt");
    ASSERT_EQ(m_hex.WriteTiTxt(path, Data(), Prog()), 1);
    EXPECT_EQ(ReadFile(path), "@1000\r\n" + GetParam().section + "q\r\n");
}

// Sixteen bytes fill a line. There is no blank at the end because a full line followed by another
// has none; only the last line of a section ends in a blank, which the cases add themselves.
const std::string k16 = "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F";

// Addresses are written without padding, as @0 and @10000 show. The 16 and 32 byte cases check
// that a section ending on a full line gets no empty line after it, and the 17 byte case that a
// single byte wraps to a second line.
INSTANTIATE_TEST_SUITE_P(
    Windows, TiTxtWriteShapes,
    testing::Values(SectionShape{"Empty", 0xC000, 0xBFFF, "@C000\r\n"},
                    SectionShape{"OneByte", 0x10000, 0x10000, "@10000\r\n00 \r\n"},
                    SectionShape{"SixteenBytes", 0xC000, 0xC00F, "@C000\r\n" + k16 + " \r\n"},
                    SectionShape{"SeventeenBytes", 0xC000, 0xC010, "@C000\r\n" + k16 + "\r\n10 \r\n"},
                    SectionShape{"ThirtyTwoBytes", 0x0, 0x1F,
                                 "@0\r\n" + k16 +
                                     "\r\n10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F \r\n"}),
    [](const testing::TestParamInfo<SectionShape>& info) { return info.param.name; });

TEST_F(TiTxtRead, WorkedExampleLoadsBothWindows)
{
    SetWindows(0x1000, 0x1003, 0xF800, 0xF803);
    std::string path = WriteFile("example.txt", "@1000\r\n01 02 03 04 \r\n@F800\r\n31 40 00 03 \r\nq\r\n");
    EXPECT_EQ(m_hex.ReadTiTxt(path, Data(), Prog()), 1);
    EXPECT_EQ(m_data, (std::vector<unsigned char>{1, 2, 3, 4}));
    EXPECT_EQ(m_prog, (std::vector<unsigned char>{0x31, 0x40, 0x00, 0x03}));
    EXPECT_TRUE(m_box.shown.empty());
}

struct ReadCase
{
    const char* name;
    std::string content;
    int result;
    // Only this many leading bytes are compared. A closing 0xFF in the list proves that reading
    // placed nothing after the expected bytes.
    std::vector<unsigned> prog;  // expected first bytes of the program buffer
};

// Test names and failure reports show the case's name, not its bytes.
inline void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}

class TiTxtReadCases : public HexFileTest, public testing::WithParamInterface<ReadCase>
{
};

// Program window 0xC000-0xC00F, data window 0x1000-0x10FF.
TEST_P(TiTxtReadCases, BytesAndResult)
{
    SetWindows(0x1000, 0x10FF, 0xC000, 0xC00F);
    std::string path = WriteFile("case.txt", GetParam().content);
    // These cases load nothing into the data window, which would otherwise bring up a message;
    // with no message box set, the result must be the same.
    m_hex.SetMessageBox(nullptr);
    EXPECT_EQ(m_hex.ReadTiTxt(path, Data(), Prog()), GetParam().result);
    for (size_t i = 0; i < GetParam().prog.size(); ++i)
        EXPECT_EQ(m_prog[i], GetParam().prog[i]) << "byte " << i;
}

// An empty line does not disturb the address: 11 lands at 0xC000 and 22 at 0xC001. @10000C000
// keeps only its low 32 bits, 0xC000. Without the q line the result is 0 although the bytes are
// already in the buffer.
INSTANTIATE_TEST_SUITE_P(
    Lines, TiTxtReadCases,
    testing::Values(ReadCase{"LowerCase", "@c000\nab cd ef\nq\n", 1, {0xAB, 0xCD, 0xEF, 0xFF}},
                    ReadCase{
                        "EmptyLinesSkipped", "\r\n@C000\r\n\r\n11 \r\n\r\n22\r\nq", 1, {0x11, 0x22, 0xFF}},
                    ReadCase{"MissingEndLineKeepsBytes", "@C000\n01 02\n", 0, {0x01, 0x02, 0xFF}},
                    ReadCase{"EndLineStopsReading", "@C000\n01\nq\n02\n", 1, {0x01, 0xFF}},
                    ReadCase{"BlanksBeforeAddress", "@  C002\n01\nq\n", 1, {0xFF, 0xFF, 0x01}},
                    ReadCase{"TabsSeparateBytes", "@C000\n01\t02\t\t03\nq\n", 1, {0x01, 0x02, 0x03, 0xFF}},
                    ReadCase{"TrailingBlanksGiveNoByte", "@C000\n01  \n02 \t \nq\n", 1, {0x01, 0x02, 0xFF}},
                    ReadCase{"BlankOnlyLineGivesNoByte", "@C000\n \n01\nq\n", 1, {0x01, 0xFF}},
                    ReadCase{"AddressIsLow32Bits", "@10000C000\n05\nq\n", 1, {0x05}}),
    [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

struct RefusedCase
{
    const char* name;
    std::string content;
    std::string message;         // after "Error in TI-TXT file \"<file>\", "
    std::vector<unsigned> prog;  // expected first bytes of the program buffer
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RefusedCase.
inline void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

class TiTxtRefused : public HexFileTest, public testing::WithParamInterface<RefusedCase>
{
};

// A byte is never made up from what is not two hex digits: the line that
// holds the fault places nothing, the lines before it stay placed.
TEST_P(TiTxtRefused, NamesFileLineAndColumn)
{
    SetWindows(0x1000, 0x10FF, 0xC000, 0xC00F);
    std::string path = WriteFile("bad.txt", GetParam().content);
    int dataLoaded = -7, progLoaded = -7;
    EXPECT_EQ(m_hex.ReadTiTxt(path, Data(), Prog(), &dataLoaded, &progLoaded), 0);
    // Exactly one message: a refused file is not also reported as having empty sections.
    ASSERT_EQ(m_box.shown.size(), 1u);
    ExpectMessage(m_box.shown[0], "Error in TI-TXT file \"" + path + "\", " + GetParam().message,
                  "Error in file");
    // The starting value -7 is neither 0 nor 1, so finding it again proves the flags were not
    // stored.
    EXPECT_EQ(dataLoaded, -7);
    EXPECT_EQ(progLoaded, -7);
    for (size_t i = 0; i < GetParam().prog.size(); ++i)
        EXPECT_EQ(m_prog[i], GetParam().prog[i]) << "byte " << i;
}

// Lines and columns count from 1. In "31 40 00 04 GG" each byte takes three columns, so the first
// G is at 13. A wrong digit count is reported at the start of its run, a bad character at its own
// place: the x in "01 02x 03" is column 6, and 01 is not placed either.
INSTANTIATE_TEST_SUITE_P(
    Lines, TiTxtRefused,
    testing::Values(RefusedCase{"LettersBeyondF",
                                "@C000\n31 40 00 04 GG\nq\n",
                                "line 2, column 13: the character \"G\" is not a hex digit.",
                                {0xFF}},
                    RefusedCase{"LoneDigit",
                                "@C000\n01\nB\nq\n",
                                "line 3, column 1: a byte is two hex digits, not 1.",
                                {0x01, 0xFF}},
                    RefusedCase{"BytesRunTogether",
                                "@C000\n3140\nq\n",
                                "line 2, column 1: a byte is two hex digits, not 4.",
                                {0xFF}},
                    RefusedCase{"UpperCaseQ",
                                "@C000\nQ\nq\n",
                                "line 2, column 1: the character \"Q\" is not a hex digit.",
                                {0xFF}},
                    RefusedCase{"StrayCharacterAfterByte",
                                "@C000\n01 02x 03\nq\n",
                                "line 2, column 6: the character \"x\" is not a hex digit.",
                                {0xFF}},
                    RefusedCase{"ControlCharacter",
                                "@C000\n01\r02\nq\n",
                                "line 2, column 3: the character 0x0D is not a hex digit.",
                                {0xFF}},
                    RefusedCase{"AddressWithoutNumber",
                                "@\n01\nq\n",
                                "line 1, column 2: the address line has no address.",
                                {0xFF}},
                    RefusedCase{"AddressWithGarbage",
                                "@C000 ; start\n01\nq\n",
                                "line 1, column 7: the character \";\" is not a hex digit.",
                                {0xFF}},
                    RefusedCase{"AddressNotHex",
                                "@0xC000\n01\nq\n",
                                "line 1, column 3: the character \"x\" is not a hex digit.",
                                {0xFF}}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

// A file with only the end line is valid and gives 1; the empty sections are merely reported.
TEST_F(TiTxtRead, EndLineWithoutDataShowsBothMessagesDataFirst)
{
    SetWindows(0x1000, 0x10FF, 0xC000, 0xFFFF);
    std::string path = WriteFile("empty.txt", "q\r\n");
    EXPECT_EQ(m_hex.ReadTiTxt(path, Data(), Prog()), 1);
    ASSERT_EQ(m_box.shown.size(), 2u);
    ExpectMessage(m_box.shown[0], "No data loaded in data section!", "");
    ExpectMessage(m_box.shown[1], "No data loaded in program section!", "");
}

// With flag pointers given, empty sections are reported through the flags instead of messages. The
// cases at 0x10FF and 0xFFFF also show that the last address of each window still belongs to it.
TEST_F(TiTxtRead, ConsoleVariantStoresFlagsAtTheEndLineOnly)
{
    SetWindows(0x1000, 0x10FF, 0xC000, 0xFFFF);
    struct Case
    {
        std::string content;
        int result, dataLoaded, progLoaded;
    } cases[] = {
        {"q\n", 1, 0, 0},
        {"@1000\n01\nq\n", 1, 1, 0},
        {"@FFFF\n01\nq\n", 1, 0, 1},
        {"@10FF\n01\n@C000\n02\nq\n", 1, 1, 1},
        {"@10FF\n01\n", 0, -7, -7},  // no end line: flags untouched
    };
    for (const Case& c : cases)
    {
        // Reset on each pass, or the last case would see the flags of the case before it.
        int dataLoaded = -7, progLoaded = -7;
        std::string path = WriteFile("flags.txt", c.content);
        EXPECT_EQ(m_hex.ReadTiTxt(path, Data(), Prog(), &dataLoaded, &progLoaded), c.result);
        EXPECT_EQ(dataLoaded, c.dataLoaded) << c.content;
        EXPECT_EQ(progLoaded, c.progLoaded) << c.content;
    }
    EXPECT_TRUE(m_box.shown.empty());
}

// Bytes go in one at a time: 01 and 02 fill 0xFFFE and 0xFFFF, then 03 would go to 0x10000, which
// does not wrap round to 0. Unlike a line with a syntax fault, this line keeps the bytes before
// the bad address.
TEST_F(TiTxtRead, AddressOutsideBothWindowsStopsWithEarlierBytesKept)
{
    SetWindows(0x1000, 0x10FF, 0xC000, 0xFFFF);
    std::string path = WriteFile("outside.txt", "@FFFE\n01 02 03 04\nq\n");
    EXPECT_EQ(m_hex.ReadTiTxt(path, Data(), Prog()), 0);
    EXPECT_EQ(m_prog[0x3FFE], 0x01);
    EXPECT_EQ(m_prog[0x3FFF], 0x02);
    ASSERT_EQ(m_box.shown.size(), 1u);
    ExpectMessage(m_box.shown[0], "Incorrect address: 0x00010000", "Error address");
}

TEST_F(TiTxtRead, DataBeforeAnyAddressLineStartsAtZero)
{
    SetWindows(0x1000, 0x10FF, 0xC000, 0xFFFF);
    std::string path = WriteFile("no_address.txt", "AB\nq\n");
    EXPECT_EQ(m_hex.ReadTiTxt(path, Data(), Prog()), 0);
    ASSERT_EQ(m_box.shown.size(), 1u);
    ExpectMessage(m_box.shown[0], "Incorrect address: 0x00000000", "Error address");

    // The same file loads once a window covers address 0, so the first failure came from the
    // window and not from the missing address line.
    SetWindows(0x0000, 0x00FF, 0xC000, 0xFFFF);
    EXPECT_EQ(m_hex.ReadTiTxt(path, Data(), Prog()), 1);
    EXPECT_EQ(m_data[0], 0xAB);
}

// 0x1080 lies in both windows. The byte goes to the data buffer alone, at offset 0x80, and only
// the data flag is set.
TEST_F(TiTxtRead, DataWindowWinsWhereWindowsOverlap)
{
    SetWindows(0x1000, 0x10FF, 0x1080, 0x10FF);
    std::string path = WriteFile("overlap.txt", "@1080\n42\nq\n");
    int dataLoaded = -7, progLoaded = -7;
    EXPECT_EQ(m_hex.ReadTiTxt(path, Data(), Prog(), &dataLoaded, &progLoaded), 1);
    EXPECT_EQ(m_data[0x80], 0x42);
    EXPECT_EQ(m_prog[0], 0xFF);
    EXPECT_EQ(dataLoaded, 1);
    EXPECT_EQ(progLoaded, 0);
}

// A folder's path fails in the same way as a missing file. The result 0 is the only sign, so
// telling the user is left to the caller.
TEST_F(TiTxtRead, MissingFileFailsWithoutMessage)
{
    SetWindows(0x1000, 0x10FF, 0xC000, 0xFFFF);
    EXPECT_EQ(m_hex.ReadTiTxt(PathOf("missing.txt"), Data(), Prog()), 0);
    EXPECT_EQ(m_hex.ReadTiTxt(m_dir.string(), Data(), Prog()), 0);
    EXPECT_TRUE(m_box.shown.empty());
}

TEST_F(TiTxtRead, VeryLongLinesAreReadInFull)
{
    // 2000 bytes on one line, far past any fixed line length.
    SetWindows(0x1000, 0x10FF, 0xC000, 0xFFFF);
    std::string line;
    for (int i = 0; i < 2000; ++i)
        line += (i % 2 ? "5A " : "A5 ");
    std::string path = WriteFile("long.txt", "@C000\n" + line + "\nq\n");
    EXPECT_EQ(m_hex.ReadTiTxt(path, Data(), Prog()), 1);
    // Even offsets hold A5 and odd ones 5A, so offset 1999 must be 5A, and the 0xFF at 2000 shows
    // that reading stopped there.
    EXPECT_EQ(m_prog[0], 0xA5);
    EXPECT_EQ(m_prog[1999], 0x5A);
    EXPECT_EQ(m_prog[2000], 0xFF);
}

}  // namespace
