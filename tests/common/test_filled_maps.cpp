// The maps of filled bytes: exactly the bytes each format's file gave, in
// both windows, and nothing touched when no map is given.

#include <gtest/gtest.h>

#include <vector>

#include "hexfile_fixture.h"

namespace {

using flags = std::vector<unsigned char>;

flags marked(size_t size, std::initializer_list<std::pair<size_t, size_t>> runs)
{
    flags f(size, 0);
    for (const auto& [first, count] : runs)
        for (size_t i = first; i < first + count; ++i)
            f[i] = 1;
    return f;
}

}  // namespace

TEST_F(HexFileTest, FilledMapsHoldExactlyTheBytesTheFileGave)
{
    struct map_case
    {
        CHexFile::Format format;
        const char* name;
        std::string text;
        flags data, prog;
    };
    const map_case cases[] = {
        {CHexFile::Format::IntelHex, "a.hex",
         // Two bytes at 0x1002, three at 0xF010, one at 0xF0FF, none outside.
         ":021002000102E9\r\n:03F0100011223397\r\n:01F0FF0044CC\r\n:00000001FF\r\n", marked(16, {{2, 2}}),
         marked(256, {{0x10, 3}, {0xFF, 1}})},
        {CHexFile::Format::TiTxt, "a.txt", "@1000\r\nAA BB\r\n@F0FE\r\n01 02 \r\nq\r\n", marked(16, {{0, 2}}),
         marked(256, {{0xFE, 2}})},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetWindows(0x1000, 0x100F, 0xF000, 0xF0FF);
        flags data(16, 0), prog(256, 0);
        m_hex.m_pDataFilled = data.data();
        m_hex.m_pProgFilled = prog.data();
        int dataLoaded = 0, progLoaded = 0;
        ASSERT_EQ(m_hex.Read(c.format, WriteFile(c.name, c.text), Data(), Prog(), &dataLoaded, &progLoaded),
                  1);
        EXPECT_EQ(data, c.data);
        EXPECT_EQ(prog, c.prog);
    }
}

TEST_F(HexFileTest, BinaryFillsWholeWindowsAndMapsAreOptional)
{
    SetWindows(0x10, 0x13, 0x18, 0x1F);
    flags data(4, 0), prog(8, 0);
    m_hex.m_pDataFilled = data.data();
    m_hex.m_pProgFilled = prog.data();
    const std::string path = WriteFile("a.bin", std::string(0x20, '\x5A'));
    int dataLoaded = 0, progLoaded = 0;
    ASSERT_EQ(m_hex.ReadBinary(path, Data(), Prog(), &dataLoaded, &progLoaded), 1);
    EXPECT_EQ(data, flags(4, 1));
    EXPECT_EQ(prog, flags(8, 1));

    // A file too short for the program window loads only the data window.
    prog.assign(8, 0);
    const std::string shorter = WriteFile("short.bin", std::string(0x18, '\x5A'));
    ASSERT_EQ(m_hex.ReadBinary(shorter, Data(), Prog(), &dataLoaded, &progLoaded), 1);
    EXPECT_EQ(prog, flags(8, 0));

    m_hex.m_pDataFilled = nullptr;
    m_hex.m_pProgFilled = nullptr;
    EXPECT_EQ(m_hex.ReadBinary(path, Data(), Prog(), &dataLoaded, &progLoaded), 1);
}
