/*
 * Checks how CHexFile writes its two memory windows as a flat binary image and reads them back. In
 * the image, a byte's offset is its address, so the file length decides which windows it covers.
 * The tests set the windows, run WriteBinary or ReadBinary, and compare buffers, flags, file
 * contents and the recorded messages. Reads that pass the two flags get no box about bytes outside
 * the windows; reads without them do.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hexfile_fixture.h"

namespace {

using BinaryRead = HexFileTest;
using BinaryWrite = HexFileTest;

// Builds the message expected when the file ends before the data window does. fileEnd is the
// file's last address, its length less one, so an empty file gives 0xFFFFFFFF.
std::string DataShort(uint32_t fileEnd, uint32_t windowEnd)
{
    char text[200];
    std::snprintf(text, sizeof text,
                  "End address in file is 0x%X which is less than end address in data memory "
                  "0x%X.\nData space will NOT be loaded!",
                  fileEnd, windowEnd);
    return text;
}

std::string ProgShort(uint32_t fileEnd, uint32_t windowEnd)
{
    char text[200];
    std::snprintf(text, sizeof text,
                  "End address in file is 0x%X which is less than end address in program memory "
                  "0x%X.\nProgram space will NOT be loaded!",
                  fileEnd, windowEnd);
    return text;
}

TEST_F(BinaryWrite, LaysWindowsIntoTheAddressSpaceWithBlankFill)
{
    SetWindows(0x1000, 0x10FF, 0xC000, 0xFFFF);
    FillPattern(m_data, 1);
    FillPattern(m_prog, 2);
    std::string path = PathOf("image.bin");
    ASSERT_EQ(m_hex.WriteBinary(path, Data(), Prog()), 1);
    std::string file = ReadFile(path);
    // The file runs from address 0 to the higher window end: 0xFFFF + 1 = 65536 bytes, with the
    // gaps filled with 0xFF.
    ASSERT_EQ(file.size(), 65536u);
    for (size_t a = 0; a < file.size(); ++a)
    {
        unsigned char expected = 0xFF;
        if (a >= 0x1000 && a <= 0x10FF)
            expected = m_data[a - 0x1000];
        else if (a >= 0xC000)
            expected = m_prog[a - 0xC000];
        ASSERT_EQ(static_cast<unsigned char>(file[a]), expected) << "offset " << a;
    }
    EXPECT_TRUE(m_box.shown.empty());
}

TEST_F(BinaryWrite, ProgramBytesStandWhereWindowsOverlap)
{
    // The windows share 0x18 to 0x1F, so 0x17 is the last data byte before the overlap. The higher
    // end, 0x27, gives a file of 0x28 bytes.
    SetWindows(0x10, 0x1F, 0x18, 0x27);
    std::fill(m_data.begin(), m_data.end(), 0xDD);
    std::fill(m_prog.begin(), m_prog.end(), 0xAA);
    std::string path = PathOf("overlap.bin");
    ASSERT_EQ(m_hex.WriteBinary(path, Data(), Prog()), 1);
    std::string file = ReadFile(path);
    ASSERT_EQ(file.size(), 0x28u);
    EXPECT_EQ(static_cast<unsigned char>(file[0x17]), 0xDD);
    EXPECT_EQ(static_cast<unsigned char>(file[0x18]), 0xAA);
    EXPECT_EQ(static_cast<unsigned char>(file[0x0F]), 0xFF);
}

TEST_F(BinaryWrite, EmptyWindowCountsOnlyWithItsEnd)
{
    // The console program leaves a memory it did not read empty; the file
    // still runs to the higher of the two ends.
    SetWindows(0x1000, 0x10FF, 0xC000, 0xBFFF);
    FillPattern(m_data, 4);
    std::string path = PathOf("data_only.bin");
    ASSERT_EQ(m_hex.WriteBinary(path, Data(), Prog()), 1);
    std::string file = ReadFile(path);
    // The empty program window ends at 0xBFFF, one below its start, and that end still sets the
    // length: 0xBFFF + 1 = 0xC000.
    ASSERT_EQ(file.size(), 0xC000u);
    EXPECT_EQ(static_cast<unsigned char>(file[0x1000]), m_data[0]);
    EXPECT_EQ(static_cast<unsigned char>(file[0xBFFF]), 0xFF);
}

TEST_F(BinaryRead, FileLengthDecidesWhichWindowsLoad)
{
    SetWindows(0x1000, 0x10FF, 0xC000, 0xFFFF);
    // A window loads only if the file reaches its last address. 0x1100 bytes end at 0x10FF, so the
    // data window just loads; with one byte less neither does. In these cases the result is 1 as
    // soon as one window loaded.
    struct Case
    {
        size_t length;
        int result, dataLoaded, progLoaded;
        std::vector<std::string> messages;
    } cases[] = {
        {0x10000, 1, 1, 1, {}},
        {0xFFFF, 1, 1, 0, {ProgShort(0xFFFE, 0xFFFF)}},
        {0x1100, 1, 1, 0, {ProgShort(0x10FF, 0xFFFF)}},
        {0x10FF, 0, 0, 0, {DataShort(0x10FE, 0x10FF), ProgShort(0x10FE, 0xFFFF)}},
        {0, 0, 0, 0, {DataShort(0xFFFFFFFF, 0x10FF), ProgShort(0xFFFFFFFF, 0xFFFF)}},
    };
    for (const Case& c : cases)
    {
        std::string content(c.length, '\0');
        // Each byte is the low byte of three times its address: 0x00 at 0x1000 and 0xFD at 0xFFFF.
        // Both differ from the 0xEE put into the buffers, so a window that was not loaded can be
        // told apart.
        for (size_t i = 0; i < content.size(); ++i)
            content[i] = static_cast<char>(i * 3);
        std::string path = WriteFile("image.bin", content);
        std::fill(m_data.begin(), m_data.end(), 0xEE);
        std::fill(m_prog.begin(), m_prog.end(), 0xEE);
        m_box.shown.clear();
        // -7 is neither 0 nor 1, so a flag that ReadBinary leaves unset shows.
        int dataLoaded = -7, progLoaded = -7;
        EXPECT_EQ(m_hex.ReadBinary(path, Data(), Prog(), &dataLoaded, &progLoaded), c.result);
        EXPECT_EQ(dataLoaded, c.dataLoaded) << c.length;
        EXPECT_EQ(progLoaded, c.progLoaded) << c.length;
        EXPECT_EQ(m_box.texts(), c.messages) << c.length;
        // The texts were compared above; passing each message its own text leaves caption, buttons
        // and icon to check.
        for (const ShownMessage& m : m_box.shown)
            ExpectMessage(m, m.text, "");
        EXPECT_EQ(m_data[0], c.dataLoaded ? static_cast<unsigned char>(0x1000 * 3) : 0xEE);
        EXPECT_EQ(m_prog[0x3FFF], c.progLoaded ? static_cast<unsigned char>(0xFFFF * 3) : 0xEE);
    }
}

TEST_F(BinaryRead, MissingFileShowsMessageAndClearsFlags)
{
    SetWindows(0x1000, 0x10FF, 0xC000, 0xFFFF);
    // The second path is the test's own folder, which exists but cannot be read as a file.
    const std::pair<std::string, const char*> cases[] = {
        {PathOf("missing.bin"), "Error opening file! (No such file or directory)"},
        {m_dir.string(), "Error opening file! (Is a directory)"},
    };
    for (const auto& [path, message] : cases)
    {
        m_box.shown.clear();
        int dataLoaded = -7, progLoaded = -7;
        EXPECT_EQ(m_hex.ReadBinary(path, Data(), Prog(), &dataLoaded, &progLoaded), 0);
        EXPECT_EQ(dataLoaded, 0);
        EXPECT_EQ(progLoaded, 0);
        ASSERT_EQ(m_box.shown.size(), 1u);
        ExpectMessage(m_box.shown[0], message, "");
    }
}

TEST_F(BinaryRead, HugeWindowsAgainstShortFileTouchNothing)
{
    // Buffers sized to the windows would be gigabytes; a short file must be
    // refused before any of them is touched, so one spare byte stands in.
    m_hex.m_dataStart = 0x1000;
    m_hex.m_dataEnd = 0xFFFFFFFE;
    m_hex.m_progStart = 0x00000000;
    m_hex.m_progEnd = 0xFFFFFFFF;  // empty: end is start - 1
    unsigned char spare[2] = {0x11, 0x22};
    std::string path = WriteFile("short.bin", std::string(0x2000, 'x'));
    EXPECT_EQ(m_hex.ReadBinary(path, spare, spare + 1), 0);
    EXPECT_EQ(spare[0], 0x11);
    EXPECT_EQ(spare[1], 0x22);
    // The file ends at 0x1FFF, short of the data window's end, so nothing loads. Addresses 0 to
    // 0x0FFF lie below that window and make the 4096 bytes outside; the empty program window
    // brings no message of its own.
    EXPECT_EQ(m_box.texts(),
              (std::vector<std::string>{DataShort(0x1FFF, 0xFFFFFFFE),
                                        "4096 bytes of the file lie outside the device's memory "
                                        "(the first at 0x0000) and were NOT loaded!"}));
}

TEST_F(BinaryRead, NonBlankBytesOutsideTheWindowsAreCounted)
{
    // An image of a chip with more memory: what lies between and beyond this
    // chip's windows is reported, blank bytes there are not.
    SetWindows(0x1800, 0x19FF, 0xC400, 0xFFFF);
    std::string content(0x14000, '\xFF');
    content[0x1800] = 0x11;  // inside the data window
    content[0x4400] = 0x22;  // code of the bigger chip
    content[0x4401] = 0x23;
    content[0xC400] = 0x33;  // inside the program window
    content[0x13FFF] = 0x44;
    std::string path = WriteFile("bigger.bin", content);
    int dataLoaded = -7, progLoaded = -7;
    EXPECT_EQ(m_hex.ReadBinary(path, Data(), Prog(), &dataLoaded, &progLoaded), 1);
    EXPECT_EQ(dataLoaded, 1);
    EXPECT_EQ(progLoaded, 1);
    EXPECT_EQ(m_data[0], 0x11);
    EXPECT_EQ(m_prog[0], 0x33);
    EXPECT_TRUE(m_box.shown.empty());  // the console prints its own warning
    // 0x4400, 0x4401 and 0x13FFF count; the bytes at 0x1800 and 0xC400 lie in the windows.
    EXPECT_EQ(m_hex.OutsideCount(), 3u);
    EXPECT_EQ(m_hex.FirstOutside(), 0x4400u);

    // The graphical variant says so in a box.
    EXPECT_EQ(m_hex.ReadBinary(path, Data(), Prog()), 1);
    ASSERT_EQ(m_box.shown.size(), 1u);
    ExpectMessage(
        m_box.shown[0],
        "3 bytes of the file lie outside the device's memory (the first at 0x4400) and were NOT loaded!",
        "Problem processing file", msgbox::Buttons::Ok, msgbox::Icon::Warning);

    // An image written for these windows has nothing outside.
    ASSERT_EQ(m_hex.WriteBinary(path, Data(), Prog()), 1);
    m_box.shown.clear();
    EXPECT_EQ(m_hex.ReadBinary(path, Data(), Prog()), 1);
    EXPECT_TRUE(m_box.shown.empty());
    EXPECT_EQ(m_hex.OutsideCount(), 0u);
}

TEST_F(BinaryRead, EmptyWindowIsNeitherLoadedNorReported)
{
    SetWindows(0x1000, 0x0FFF, 0xC000, 0xFFFF);
    std::string path = WriteFile("image.bin", std::string(0x10000, 'x'));
    int dataLoaded = -7, progLoaded = -7;
    // The program window alone is enough for a result of 1; the empty data window gets a cleared
    // flag and no message about a short file.
    EXPECT_EQ(m_hex.ReadBinary(path, Data(), Prog(), &dataLoaded, &progLoaded), 1);
    EXPECT_EQ(dataLoaded, 0);
    EXPECT_EQ(progLoaded, 1);
    EXPECT_TRUE(m_box.shown.empty());
}

}  // namespace
