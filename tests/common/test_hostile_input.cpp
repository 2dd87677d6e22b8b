// Inputs that are no programming file at all: a named pipe, which would
// block the reader forever, and text without line breaks, which would let
// memory grow with the input instead of the chip.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "hexfile_fixture.h"
#include "linereader.h"

namespace {

struct Reader
{
    const char* name;
    int (CHexFile::*read)(std::string, unsigned char*, unsigned char*, int*, int*);
};

inline void PrintTo(const Reader& c, std::ostream* os)
{
    *os << c.name;
}

class HostileInput : public HexFileTest, public testing::WithParamInterface<Reader>
{
protected:
    void SetUp() override
    {
        HexFileTest::SetUp();
        SetWindows(0x1000, 0x10FF, 0xC000, 0xFFFF);
    }

    int Read(const std::string& path)
    {
        int dataLoaded = -1, progLoaded = -1;
        return (m_hex.*GetParam().read)(path, Data(), Prog(), &dataLoaded, &progLoaded);
    }
};

TEST_P(HostileInput, NamedPipeIsRefusedWithoutWaiting)
{
    ASSERT_EQ(mkfifo(PathOf("pipe").c_str(), 0600), 0);
    EXPECT_EQ(Read(PathOf("pipe")), 0);
}

INSTANTIATE_TEST_SUITE_P(Readers, HostileInput,
                         testing::Values(Reader{"IntelHex", &CHexFile::ReadIntelHex},
                                         Reader{"TiTxt", &CHexFile::ReadTiTxt},
                                         Reader{"Binary", &CHexFile::ReadBinary}),
                         [](const testing::TestParamInfo<Reader>& info) { return info.param.name; });

class EndlessLine : public HostileInput
{
};

// Beyond the limit the file is refused with the format's message; a line
// just below it is still read (the Intel HEX reader skips it as a comment).
TEST_P(EndlessLine, ALineBeyondTheLimitEndsTheRead)
{
    const size_t limit = CLineReader::kMaxLineLength;
    WriteFile("endless", std::string(limit + 2, '0'));
    EXPECT_EQ(Read(PathOf("endless")), 0);
    ASSERT_EQ(m_box.shown.size(), 1u);
    ExpectMessage(m_box.shown[0], "Encountered error while processing file!", "Error in file");
}

INSTANTIATE_TEST_SUITE_P(TextReaders, EndlessLine,
                         testing::Values(Reader{"IntelHex", &CHexFile::ReadIntelHex},
                                         Reader{"TiTxt", &CHexFile::ReadTiTxt}),
                         [](const testing::TestParamInfo<Reader>& info) { return info.param.name; });

// The limit is exactly 1 MiB of characters, with or without the line's
// carriage return and line feed.
TEST_F(HexFileTest, LineLimitIsExactlyOneMebibyte)
{
    const size_t limit = CLineReader::kMaxLineLength;
    ASSERT_EQ(limit, 1024u * 1024u);
    struct limit_case
    {
        size_t length;
        const char* end;
        bool read;
    };
    const limit_case cases[] = {
        {limit, "\n", true},    {limit, "\r\n", true},    {limit, "", true},
        {limit, "\r", true},    {limit + 1, "\n", false}, {limit + 1, "\r\n", false},
        {limit + 1, "", false}, {limit + 2, "\n", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.length) + " + " + std::to_string(std::strlen(c.end)));
        // A line ending in a line feed has another after it; the others end the file.
        const bool bFeed = std::string(c.end).ends_with('\n');
        const std::string path =
            WriteFile("line", std::string(c.length, 'x') + c.end + (bFeed ? "next\n" : ""));
        CLineReader reader;
        ASSERT_TRUE(reader.Open(path));
        std::string_view line;
        EXPECT_EQ(reader.Next(line), c.read);
        EXPECT_EQ(reader.TooLong(), !c.read);
        if (c.read)
        {
            EXPECT_EQ(line.size(), c.length);
            if (bFeed)
            {
                ASSERT_TRUE(reader.Next(line));
                EXPECT_EQ(line, "next");
            }
        }
    }
}

TEST_F(HexFileTest, ALongCommentBelowTheLimitIsStillRead)
{
    SetWindows(0x1000, 0x10FF, 0xC000, 0xFFFF);
    WriteFile("long.hex",
              std::string(CLineReader::kMaxLineLength - 1, '#') + "\r\n:01C00000122D\r\n:00000001FF\r\n");
    int dataLoaded = 0, progLoaded = 0;
    EXPECT_EQ(m_hex.ReadIntelHex(PathOf("long.hex"), Data(), Prog(), &dataLoaded, &progLoaded), 1);
    EXPECT_EQ(progLoaded, 1);
    EXPECT_EQ(m_prog[0], 0x12);
}

}  // namespace
