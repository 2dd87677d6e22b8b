// Which images lock JTAG when written: the lock words at an FRAM part's JTAG
// signature, and nothing on flash parts or chips the catalog does not know.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "jtaglock.h"

namespace {

// An image window, given by start and size rather than by an inclusive end, and the address at
// which a lock must be found, or -1 for none.
struct LockCase
{
    const char* name;
    const char* model;
    uint32_t windowStart;
    uint32_t windowSize;
    uint32_t lockAt;  // where the four 0x55 bytes are put
    // 64 bits wide, so that -1 stays distinct from every 32-bit address.
    int64_t expected;
};

class JtagLock : public testing::TestWithParam<LockCase>
{
};

TEST_P(JtagLock, FoundOnlyAtTheSignatureOfAnFramPart)
{
    const LockCase& c = GetParam();
    std::vector<unsigned char> window(c.windowSize, 0xFF);
    // Only lock bytes inside the window are stored, so a case may place them partly or wholly
    // outside.
    for (uint32_t i = 0; i < 4; ++i)
        if (c.lockAt + i >= c.windowStart && c.lockAt + i < c.windowStart + c.windowSize)
            window[c.lockAt + i - c.windowStart] = 0x55;
    EXPECT_EQ(JtagLockInImage(c.model, c.windowStart, window.data(), window.size()), c.expected);
}

// OneWordOnly leaves 0xFF80 and 0xFF81 blank, and one matching word is not enough.
// WindowEndsInsideTheSignature stops at 0xC400 + 0x3B82 = 0xFF82 and so holds only half of the
// four bytes. The flash part and the unknown chip contain the full pattern and must still give -1.
INSTANTIATE_TEST_SUITE_P(
    Images, JtagLock,
    testing::Values(LockCase{"FR2433", "MSP430FR2433", 0xC400, 0x3C00, 0xFF80, 0xFF80},
                    LockCase{"FR5969LowerCase", "msp430fr5969", 0x4400, 0xFC00, 0xFF80, 0xFF80},
                    LockCase{"RF430FRL152H", "RF430FRL152H", 0xF840, 0x07C0, 0xFFD0, 0xFFD0},
                    LockCase{"RF430AtTheUsualPlace", "RF430FRL152H", 0xF840, 0x07C0, 0xFF80, -1},
                    LockCase{"OneWordOnly", "MSP430FR2433", 0xC400, 0x3C00, 0xFF82, -1},
                    LockCase{"WindowEndsInsideTheSignature", "MSP430FR2433", 0xC400, 0x3B82, 0xFF80, -1},
                    LockCase{"WindowElsewhere", "MSP430FR2433", 0x1800, 0x0200, 0xFF80, -1},
                    LockCase{"FlashPart", "MSP430G2553", 0xC000, 0x4000, 0xFF80, -1},
                    LockCase{"UnknownChip", "MSP430XYZ", 0xC400, 0x3C00, 0xFF80, -1}),
    [](const testing::TestParamInfo<LockCase>& info) { return std::string(info.param.name); });

TEST(JtagLockText, FourHexDigitsAtLeast)
{
    EXPECT_EQ(JtagLockAddressText(0xFF80), "0xFF80");
    EXPECT_EQ(JtagLockAddressText(0x1800), "0x1800");
}

}  // namespace
