// The shipped LED-blink sample: both files give the same chip image, hold
// only the code and the reset vector, and are exactly what our own writers
// produce for those bytes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hexfile_fixture.h"

namespace {

const std::vector<unsigned char> kCode = {
    0x31, 0x40, 0x00, 0x04,              // mov.w #0x0400, SP
    0xB2, 0x40, 0x80, 0x5A, 0x20, 0x01,  // mov.w #0x5A80, &WDTCTL
    0xD2, 0xD3, 0x22, 0x00,              // bis.b #1, &P1DIR
    0xD2, 0xE3, 0x21, 0x00,              // loop: xor.b #1, &P1OUT
    0x3F, 0x40, 0x50, 0xC3,              // mov.w #50000, R15
    0x1F, 0x83,                          // delay: dec.w R15
    0xFE, 0x23,                          // jnz delay
    0xF9, 0x3F,                          // jmp loop
};
const std::vector<unsigned char> kResetVector = {0x00, 0xC0};

const std::string kSampleDir = std::string(ZELKON_SOURCE_DIR) + "/data/sample/";

class SampleImage : public HexFileTest, public testing::WithParamInterface<const char*>
{
};

TEST_P(SampleImage, LoadsCodeAndResetVectorIntoAG2553)
{
    SetWindows(0x1000, 0x10FF, 0xC000, 0xFFFF);
    std::string path = kSampleDir + GetParam();
    int dataLoaded = -7, progLoaded = -7;
    int result = path.ends_with(".hex") ? m_hex.ReadIntelHex(path, Data(), Prog(), &dataLoaded, &progLoaded)
                                        : m_hex.ReadTiTxt(path, Data(), Prog(), &dataLoaded, &progLoaded);
    ASSERT_EQ(result, 1);
    EXPECT_EQ(dataLoaded, 0);
    EXPECT_EQ(progLoaded, 1);

    std::vector<unsigned char> expected(0x4000, 0xFF);
    std::copy(kCode.begin(), kCode.end(), expected.begin());
    expected[0x3FFE] = kResetVector[0];
    expected[0x3FFF] = kResetVector[1];
    EXPECT_TRUE(m_prog == expected);
}

INSTANTIATE_TEST_SUITE_P(Files, SampleImage, testing::Values("blink.hex", "blink.txt"));

TEST_F(HexFileTest, SampleFilesAreWhatTheWritersProduce)
{
    // The code as one window and the vector as the other: the writers then
    // give exactly the two regions and nothing of the blank flash between.
    m_hex.m_dataStart = 0xC000;
    m_hex.m_dataEnd = 0xC000 + static_cast<uint32_t>(kCode.size()) - 1;
    m_hex.m_progStart = 0xFFFE;
    m_hex.m_progEnd = 0xFFFF;
    ASSERT_EQ(m_hex.WriteIntelHex(PathOf("blink.hex"), kCode.data(), kResetVector.data()), 1);
    ASSERT_EQ(m_hex.WriteTiTxt(PathOf("blink.txt"), kCode.data(), kResetVector.data()), 1);
    EXPECT_EQ(ReadFile(PathOf("blink.hex")), ReadFile(kSampleDir + "blink.hex"));
    EXPECT_EQ(ReadFile(PathOf("blink.txt")), ReadFile(kSampleDir + "blink.txt"));
}

}  // namespace
