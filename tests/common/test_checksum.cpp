/*
 * Checks the record checksum of Intel HEX files, both testing a given line and computing the
 * digits for a new one. The two digits make the sum of all byte pairs 0 modulo 256:
 * 04+10+00+00+01+02+03+04 is 0x1E, and 0x1E + 0xE2 is 0x100. CheckLine and CalcChecksum are tried
 * on some of the same records, and a new CHexFile must have both windows at zero.
 */
#include <gtest/gtest.h>

#include <string>

#include "hexfile.h"

namespace {

struct CheckLineCase
{
    const char* text;  // after the colon
    // Byte pairs to sum, the checksum's own included: four data bytes make 4 + 4 + 1 = 9.
    int count;
    int expected;
};

class CheckLineTest : public testing::TestWithParam<CheckLineCase>
{
};

TEST_P(CheckLineTest, SumsPairsToZero)
{
    CHexFile hex;
    EXPECT_EQ(hex.CheckLine(GetParam().text, GetParam().count), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Records, CheckLineTest,
                         testing::Values(CheckLineCase{"00000001FF", 5, 1},
                                         CheckLineCase{"020000040000FA", 7, 1},
                                         CheckLineCase{"0410000001020304E2", 9, 1},
                                         CheckLineCase{"04f800003140000390", 9, 1},  // lower case
                                         CheckLineCase{"0410000001020304E3", 9, 0},  // checksum off by one
                                         CheckLineCase{"0410000001020304", 9, 0},  // ends before the checksum
                                         CheckLineCase{"04100000010G0304E2", 9, 0},  // not a hex digit
                                         CheckLineCase{"", 5, 0}, CheckLineCase{"", 0, 1}));

TEST(CalcChecksumTest, GivesTheTwoDigitsThatZeroTheSum)
{
    CHexFile hex;
    EXPECT_EQ(hex.CalcChecksum("0410000001020304"), "E2");
    EXPECT_EQ(hex.CalcChecksum("04F8000031400003"), "90");
    EXPECT_EQ(hex.CalcChecksum("0200000400"), "FA");
    EXPECT_EQ(hex.CalcChecksum("00000001"), "FF");
    EXPECT_EQ(hex.CalcChecksum("0100000000"), "FF");
    EXPECT_EQ(hex.CalcChecksum("01000000FF"), "00");  // sum already 0 mod 256
    EXPECT_EQ(hex.CalcChecksum("ff"), "01");
    EXPECT_EQ(hex.CalcChecksum(""), "00");
}

TEST(HexFileConstructionTest, WindowsStartAtZero)
{
    CHexFile hex;
    EXPECT_EQ(hex.m_dataStart, 0u);
    EXPECT_EQ(hex.m_dataEnd, 0u);
    EXPECT_EQ(hex.m_progStart, 0u);
    EXPECT_EQ(hex.m_progEnd, 0u);
}

}  // namespace
