// The simulated chip's physics, on a chip held in memory: what real flash,
// the locked segment, the fuse and the supply do to the programs' calls.

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "chip_state.h"
#include "probe_session.h"
#include "sim_errors.h"
#include "sim_test_support.h"

namespace {

using namespace msp430sim;

// Code 0xC000-0xFFFF in 512-byte segments, information 0x1000-0x10FF in
// 64-byte segments; the locked segment is 0x10C0-0x10FF.
chip_layout F2xxLayout()
{
    return simtest::Layout("MSP430F2274", 0xC000, 0x4000, 0x1000, 0x100);
}

class Physics : public testing::Test
{
protected:
    void Open(bool verify = true, bool unlocked = false)
    {
        int32_t version = 0;
        ASSERT_EQ(m_probe.initialize(m_chip, "USB", &version), 0);
        ASSERT_EQ(m_probe.vcc(m_chip, 3000), 0);
        ASSERT_EQ(m_probe.configure(m_chip, 0, verify ? 1 : 0), 0);
        ASSERT_EQ(m_probe.configure(m_chip, 5, unlocked ? 1 : 0), 0);
    }

    int32_t Write(int32_t address, std::vector<uint8_t> bytes)
    {
        return m_probe.memory(m_chip, address, reinterpret_cast<char*>(bytes.data()),
                              static_cast<int32_t>(bytes.size()), 0);
    }

    std::vector<uint8_t> Read(int32_t address, int32_t count)
    {
        std::vector<uint8_t> bytes(static_cast<size_t>(count), 0xEE);
        EXPECT_EQ(m_probe.memory(m_chip, address, reinterpret_cast<char*>(bytes.data()), count, 1), 0);
        return bytes;
    }

    // Every flash byte 0x00 (the locked segment too), as after a full write.
    void Program()
    {
        std::fill(m_chip.code.begin(), m_chip.code.end(), 0x00);
        std::fill(m_chip.info.begin(), m_chip.info.end(), 0x00);
    }

    // The flash addresses that read 0xFF, as [first, last] runs.
    std::vector<std::pair<int32_t, int32_t>> ErasedRuns() const
    {
        std::vector<std::pair<int32_t, int32_t>> runs;
        auto scan = [&](int32_t start, const std::vector<uint8_t>& area) {
            for (size_t i = 0; i < area.size(); ++i)
            {
                if (area[i] != 0xFF)
                    continue;
                const int32_t a = start + static_cast<int32_t>(i);
                if (!runs.empty() && runs.back().second == a - 1)
                    runs.back().second = a;
                else
                    runs.push_back({a, a});
            }
        };
        scan(m_chip.layout.info_start, m_chip.info);
        scan(m_chip.layout.code_start, m_chip.code);
        return runs;
    }

    chip_state m_chip = new_chip(F2xxLayout());
    probe_session m_probe;
};

struct WriteCase
{
    uint8_t before;
    uint8_t written;
    bool verify;
    int32_t status;
    uint8_t after;
};

class FlashWrite : public Physics, public testing::WithParamInterface<WriteCase>
{
};

TEST_P(FlashWrite, ProgrammingOnlyClearsBits)
{
    const WriteCase& c = GetParam();
    Open(c.verify);
    m_chip.at(0xC100) = c.before;
    EXPECT_EQ(Write(0xC100, {c.written}), c.status);
    EXPECT_EQ(m_chip.at(0xC100), c.after);
    if (c.status != 0)
    {
        EXPECT_EQ(m_probe.last_error(), err_verify);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FlashWrite,
                         testing::Values(WriteCase{0xFF, 0x12, true, 0, 0x12},   // onto erased flash
                                         WriteCase{0x12, 0x12, true, 0, 0x12},   // the same again
                                         WriteCase{0x12, 0xFF, true, -1, 0x12},  // a write cannot erase
                                         WriteCase{0xF0, 0x0F, true, -1, 0x00},  // programmed, then found wrong
                                         WriteCase{0xF0, 0x0F, false, 0, 0x00},  // unnoticed without verification
                                         WriteCase{0x3C, 0x14, true, 0, 0x14}));  // only clears bits

TEST_F(Physics, WrittenBytesReadBack)
{
    Open();
    ASSERT_EQ(Write(0xFFFE, {0x00, 0xC0}), 0);
    EXPECT_EQ(Read(0xFFFC, 4), (std::vector<uint8_t>{0xFF, 0xFF, 0x00, 0xC0}));
}

struct EraseCase
{
    const char* name;
    int32_t type, address, length;
    bool unlocked;
    int32_t status;
    std::vector<std::pair<int32_t, int32_t>> erased;
};

class FlashErase : public Physics, public testing::WithParamInterface<EraseCase>
{
};

TEST_P(FlashErase, ErasesWholeSegmentsAndSparesTheLockedOne)
{
    const EraseCase& c = GetParam();
    Open(true, c.unlocked);
    Program();
    EXPECT_EQ(m_probe.erase(m_chip, c.type, c.address, c.length), c.status);
    EXPECT_EQ(ErasedRuns(), c.erased);
}

using Runs = std::vector<std::pair<int32_t, int32_t>>;
INSTANTIATE_TEST_SUITE_P(
    Cases, FlashErase,
    testing::Values(
        EraseCase{"OneByteErasesItsSegment", 0, 0xC000, 1, false, 0, Runs{{0xC000, 0xC1FF}}},
        EraseCase{"TwoBytesAcrossASegmentBorder", 0, 0xC1FF, 2, false, 0, Runs{{0xC000, 0xC3FF}}},
        EraseCase{"LastMainSegment", 0, 0xFFFE, 2, false, 0, Runs{{0xFE00, 0xFFFF}}},
        EraseCase{"InfoSegmentsAre64Bytes", 0, 0x1040, 1, false, 0, Runs{{0x1040, 0x107F}}},
        EraseCase{"InfoRangeKeepsTheLockedSegment", 0, 0x1000, 256, false, 0, Runs{{0x1000, 0x10BF}}},
        EraseCase{"InfoRangeUnlocked", 0, 0x1000, 256, true, 0, Runs{{0x1000, 0x10FF}}},
        EraseCase{"LockedSegmentAloneIsLeftAlone", 0, 0x10F8, 8, false, 0, Runs{}},
        EraseCase{"MainIgnoresItsAddress", 1, 0xFFFE, 2, false, 0, Runs{{0xC000, 0xFFFF}}},
        EraseCase{"AllKeepsTheLockedSegment", 2, 0x1000, 256, false, 0, Runs{{0x1000, 0x10BF}, {0xC000, 0xFFFF}}},
        EraseCase{"AllUnlocked", 2, 0xFFFE, 2, true, 0, Runs{{0x1000, 0x10FF}, {0xC000, 0xFFFF}}},
        EraseCase{"SegmentRangeOutsideFlash", 0, 0xBFFF, 2, true, -1, Runs{}},
        EraseCase{"SegmentRangeOfNoBytes", 0, 0xC000, 0, true, -1, Runs{}},
        EraseCase{"UnknownType", 3, 0xC000, 2, true, -1, Runs{}}),
    [](const testing::TestParamInfo<EraseCase>& info) { return info.param.name; });

TEST_F(Physics, AFreshChipHoldsCalibrationBytesOnlyInTheLockedSegment)
{
    const chip_state fresh = new_chip(F2xxLayout());
    EXPECT_EQ(fresh.locked_first(), 0x10C0);
    for (int32_t a = 0x1000; a < 0x1100; ++a)
        EXPECT_EQ(fresh.at(a) == 0xFF, a < 0x10C0) << std::hex << a;
    for (uint8_t byte : fresh.code)
        ASSERT_EQ(byte, 0xFF);
}

TEST_F(Physics, AWriteTouchingTheLockedSegmentFailsWhole)
{
    Open(true, false);
    const std::vector<uint8_t> before = m_chip.info;
    std::vector<uint8_t> data(256, 0x00);
    EXPECT_NE(Write(0x1000, data), 0);
    EXPECT_EQ(m_probe.last_error(), err_locked_segment);
    EXPECT_EQ(m_chip.info, before);  // not even the open segments were written

    ASSERT_EQ(m_probe.configure(m_chip, 5, 1), 0);
    EXPECT_EQ(Write(0x10C0, {0x00}), 0);
    EXPECT_EQ(m_chip.at(0x10C0), 0x00);
}

TEST_F(Physics, InfoSegmentSizeFollowsTheModel)
{
    EXPECT_EQ(default_info_segment("MSP430F1211", 256), 128);
    EXPECT_EQ(default_info_segment("msp430f449", 256), 128);
    EXPECT_EQ(default_info_segment("MSP430F2274", 256), 64);
    EXPECT_EQ(default_info_segment("MSP430G2553", 256), 64);
    EXPECT_EQ(default_info_segment("MSP430F5529", 512), 128);
}

struct RangeCase
{
    int32_t address, length;
};

class OutsideFlash : public Physics, public testing::WithParamInterface<RangeCase>
{
};

TEST_P(OutsideFlash, ReadsWritesAndChecksFail)
{
    const RangeCase& c = GetParam();
    Open(false, true);
    const chip_state before = m_chip;
    std::vector<char> buffer(static_cast<size_t>(std::max(c.length, 1)), 0);
    EXPECT_NE(m_probe.memory(m_chip, c.address, buffer.data(), c.length, 1), 0);
    EXPECT_EQ(m_probe.last_error(), c.length < 0 ? err_argument : err_outside_flash);
    EXPECT_NE(m_probe.memory(m_chip, c.address, buffer.data(), c.length, 0), 0);
    EXPECT_NE(m_probe.erase_check(m_chip, c.address, c.length), 0);
    EXPECT_EQ(m_chip.code, before.code);
    EXPECT_EQ(m_chip.info, before.info);
}

INSTANTIATE_TEST_SUITE_P(Cases, OutsideFlash,
                         testing::Values(RangeCase{0x0200, 16},      // RAM
                                         RangeCase{0x10F0, 32},      // past the information memory
                                         RangeCase{0xBFF0, 32},      // before the code memory
                                         RangeCase{0xFFF0, 32},      // past the top of flash
                                         RangeCase{0x1000, 0xC000},  // both areas and the gap
                                         RangeCase{0xC000, -1},
                                         RangeCase{-16, 32}));

TEST_F(Physics, EraseCheckTellsBlankFromNotBlank)
{
    Open();
    EXPECT_EQ(m_probe.erase_check(m_chip, 0xC000, 0x4000), 0);
    EXPECT_EQ(m_probe.erase_check(m_chip, 0x1000, 0xC0), 0);
    EXPECT_NE(m_probe.erase_check(m_chip, 0x1000, 0x100), 0);  // calibration bytes
    EXPECT_EQ(m_probe.last_error(), err_not_blank);
    ASSERT_EQ(Write(0xFFFF, {0x7F}), 0);
    EXPECT_NE(m_probe.erase_check(m_chip, 0xC000, 0x4000), 0);
}

TEST_F(Physics, TheBlownFuseEndsAllAccessForGood)
{
    Open();
    ASSERT_EQ(m_probe.secure(m_chip), 0);
    EXPECT_TRUE(m_chip.fuse_blown);
    char buffer[100];
    EXPECT_NE(m_probe.memory(m_chip, 0xC000, buffer, 16, 1), 0);
    EXPECT_EQ(m_probe.last_error(), err_fuse_blown);
    EXPECT_NE(m_probe.erase(m_chip, 2, 0, 0), 0);
    EXPECT_NE(m_probe.secure(m_chip), 0);
    // The session still ends normally.
    EXPECT_EQ(m_probe.reset(m_chip, 1, 1, 1), 0);
    EXPECT_EQ(m_probe.close(m_chip, 0), 0);

    probe_session later;
    int32_t version = 0;
    EXPECT_NE(later.initialize(m_chip, "USB", &version), 0);
    EXPECT_EQ(later.last_error(), err_fuse_blown);
    EXPECT_NE(later.error_string(later.last_error()).find("fuse"), std::string::npos);
}

struct SupplyCase
{
    supply_kind supply;
    int32_t voltage, state;
};

class Supply : public Physics, public testing::WithParamInterface<SupplyCase>
{
};

TEST_P(Supply, TheBoardSupplyIsMeasuredAndTheProbesIsReported)
{
    const SupplyCase& c = GetParam();
    m_chip.supply = c.supply;
    int32_t version = 0, voltage = -1, state = -1, vcct = -1;
    ASSERT_EQ(m_probe.initialize(m_chip, "2", &version), 0);
    ASSERT_EQ(m_probe.get_ext_voltage(m_chip, &voltage, &state), 0);
    EXPECT_EQ(voltage, c.voltage);
    EXPECT_EQ(state, c.state);
    ASSERT_EQ(m_probe.get_cur_vcct(m_chip, &vcct), 0);
    EXPECT_EQ(vcct, c.voltage);
    ASSERT_EQ(m_probe.vcc(m_chip, 3000), 0);
    ASSERT_EQ(m_probe.get_cur_vcct(m_chip, &vcct), 0);
    EXPECT_EQ(vcct, 3000);
}

INSTANTIATE_TEST_SUITE_P(Cases, Supply,
                         testing::Values(SupplyCase{supply_kind::none, 0, 36}, SupplyCase{supply_kind::low, 1500, 37},
                                         SupplyCase{supply_kind::ok, 3300, 38},
                                         SupplyCase{supply_kind::high, 4100, 39}));

TEST_F(Physics, AnUnpoweredChipCannotBeReached)
{
    int32_t version = 0;
    ASSERT_EQ(m_probe.initialize(m_chip, "USB", &version), 0);
    char buffer[100];
    EXPECT_NE(m_probe.identify(m_chip, buffer, 100), 0);
    EXPECT_EQ(m_probe.last_error(), err_no_power);
    EXPECT_NE(m_probe.vcc(m_chip, 5000), 0);
    EXPECT_EQ(m_probe.last_error(), err_voltage);
    ASSERT_EQ(m_probe.vcc(m_chip, 3000), 0);
    ASSERT_EQ(m_probe.identify(m_chip, buffer, 100), 0);
    EXPECT_STREQ(buffer, "MSP430F2274");
    ASSERT_EQ(m_probe.identify(m_chip, buffer, 5), 0);
    EXPECT_STREQ(buffer, "MSP4");
}

TEST_F(Physics, OldFirmwareReportsVersionMinusOneUntilUpdated)
{
    m_chip.firmware_current = false;
    int32_t version = 0;
    ASSERT_EQ(m_probe.initialize(m_chip, "USB", &version), 0);
    EXPECT_EQ(version, -1);
    ASSERT_EQ(m_probe.fw_update(m_chip, nullptr), 0);
    ASSERT_EQ(m_probe.initialize(m_chip, "USB", &version), 0);
    EXPECT_EQ(version, kLibraryVersion);
}

TEST_F(Physics, NothingButTheOpenWorksWithoutAConnection)
{
    char buffer[16];
    int32_t a = 0, b = 0;
    const std::vector<int32_t> statuses = {
        m_probe.fw_update(m_chip, nullptr),       m_probe.get_ext_voltage(m_chip, &a, &b),
        m_probe.get_cur_vcct(m_chip, &a),         m_probe.vcc(m_chip, 3000),
        m_probe.configure(m_chip, 8, 2),          m_probe.identify(m_chip, buffer, 16),
        m_probe.erase(m_chip, 2, 0, 0),           m_probe.erase_check(m_chip, 0xC000, 2),
        m_probe.memory(m_chip, 0xC000, buffer, 2, 1), m_probe.reset(m_chip, 1, 1, 1),
        m_probe.secure(m_chip),                   m_probe.close(m_chip, 0),
    };
    for (int32_t status : statuses)
        EXPECT_EQ(status, kFailure);
    EXPECT_EQ(m_probe.last_error(), err_not_open);
    EXPECT_FALSE(m_chip.fuse_blown);

    int32_t version = 0;
    EXPECT_NE(m_probe.initialize(m_chip, "", &version), 0);
    EXPECT_EQ(m_probe.last_error(), err_no_port);
}

TEST_F(Physics, ConfigureAcceptsOnlyTheKnownModes)
{
    Open();
    for (auto [mode, value] : {std::pair{0, 1}, {0, 0}, {5, 1}, {5, 0}, {8, 1}, {8, 2}})
        EXPECT_EQ(m_probe.configure(m_chip, mode, value), 0) << mode << "," << value;
    for (auto [mode, value] : {std::pair{0, 2}, {5, -1}, {8, 0}, {8, 3}, {7, 1}})
        EXPECT_NE(m_probe.configure(m_chip, mode, value), 0) << mode << "," << value;
}

TEST_F(Physics, ResetRecordsMethodAndRunFlags)
{
    Open();
    ASSERT_EQ(m_probe.reset(m_chip, 3, 1, 1), 0);
    EXPECT_TRUE(m_chip.last_reset.done);
    EXPECT_EQ(m_chip.last_reset.method, 3);
    EXPECT_EQ(m_chip.last_reset.execute, 1);
    EXPECT_EQ(m_chip.last_reset.release, 1);
    EXPECT_NE(m_probe.reset(m_chip, 8, 0, 0), 0);
    EXPECT_EQ(m_chip.last_reset.method, 3);
}

TEST_F(Physics, AnInjectedFailureHitsExactlyTheNthCall)
{
    m_chip.pending_failures["MSP430_Memory"] = 2;
    std::vector<bool> failed;
    for (int i = 0; i < 3; ++i)
        failed.push_back(m_probe.injected_failure(m_chip, "MSP430_Memory"));
    EXPECT_EQ(failed, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(m_probe.last_error(), err_injected);
    EXPECT_TRUE(m_chip.pending_failures.empty());
    EXPECT_FALSE(m_probe.injected_failure(m_chip, "MSP430_Erase"));
}

TEST(ErrorTexts, EveryNumberHasItsOwnText)
{
    std::set<std::string> texts;
    for (int32_t n = err_none; n <= err_state_file; ++n)
        EXPECT_TRUE(texts.insert(error_text(n)).second) << n;
    EXPECT_FALSE(std::string(error_text(9999)).empty());
}

}  // namespace
