// The simulated chip's physics, on a chip held in memory: what real flash,
// the locked segment, the fuse and the supply do to the programs' calls, and
// the vendor's error number for each refusal.

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "chip_state.h"
#include "msp430_values.h"
#include "probe_session.h"
#include "sim_errors.h"
#include "sim_test_support.h"

namespace {

using namespace msp430sim;

// The MSP430G2553: code 0xC000-0xFFFF in 512-byte segments, information
// 0x1000-0x10FF in 64-byte segments; the locked segment is 0x10C0-0x10FF.
// RAM 0x0200-0x03FF.
chip_layout F2xxLayout()
{
    // Each area is a start and a size: 0xC000 plus 0x4000 ends at 0xFFFF, and 0x1000 plus 0x100
    // ends at 0x10FF. The addresses in the tests below are built on these limits, so changing one
    // here moves the expected results too.
    return simtest::Layout("MSP430G2553", 0xC000, 0x4000, 0x1000, 0x100);
}

// GoogleTest builds a new fixture for each test, so each starts with a fresh chip and an
// unconnected probe. There is no SetUp: a test that wants a device calls Open() first, and the
// tests of the connection itself make the steps one by one.
class Physics : public testing::Test
{
protected:
    // Returns void because ASSERT_EQ leaves the enclosing function with a plain return. The order
    // matters: the calls after initialize() are refused without a connection, and a chip without
    // supply is not found by open_device().
    void Open(bool unlocked = false)
    {
        int32_t version = 0;
        ASSERT_EQ(m_probe.initialize(m_chip, "USB", &version), 0);
        ASSERT_EQ(m_probe.vcc(m_chip, 3000), 0);
        // This must follow initialize(), since a new connection starts with the locked segment
        // protected again. It needs no open device.
        ASSERT_EQ(m_probe.configure(m_chip, MSP430_CONFIGURE_LOCKED_SEGMENT, unlocked ? 1 : 0), 0);
        ASSERT_EQ(m_probe.open_device(m_chip, "DEVICE_UNKNOWN", "", 0, 0, 0), 0);
    }

    // Hands back the raw status so that tests can judge it themselves. The bytes are taken by
    // value because memory() wants a non-const buffer, the same parameter serving reads and
    // writes.
    int32_t Write(int32_t address, std::vector<uint8_t> bytes)
    {
        return m_probe.memory(m_chip, address, reinterpret_cast<char*>(bytes.data()),
                              static_cast<int32_t>(bytes.size()), MSP430_MEMORY_WRITE);
    }

    // Takes no negative count, as the count sizes the vector; the test of a refused count calls
    // memory() directly. A failed read is reported with EXPECT_EQ, because ASSERT_EQ cannot be
    // used in a function that returns a value.
    std::vector<uint8_t> Read(int32_t address, int32_t count)
    {
        // 0xEE is neither 0x00 nor 0xFF, the values most tests look for, so a byte that memory()
        // left unfilled shows up as a mismatch.
        std::vector<uint8_t> bytes(static_cast<size_t>(count), 0xEE);
        EXPECT_EQ(
            m_probe.memory(m_chip, address, reinterpret_cast<char*>(bytes.data()), count, MSP430_MEMORY_READ),
            0)
            << m_probe.error_string(m_probe.last_error());
        return bytes;
    }

    // Every flash byte 0x00 (the locked segment too), as after a full write.
    void Program()
    {
        // The vectors are filled directly rather than through Write(), which would leave a locked
        // segment as it was. With every cell at 0x00, any 0xFF found later must come from an
        // erase.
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
                // A byte that directly follows the last run extends it, otherwise a new run opens.
                // With 0x1000-0x10BF erased, 0x1000 opens {0x1000, 0x1000}, each next address
                // moves the end up to 0x10BF, and 0x10C0 is skipped because it reads 0x00.
                if (!runs.empty() && runs.back().second == a - 1)
                    runs.back().second = a;
                else
                    runs.push_back({a, a});
            }
        };
        // Information memory is scanned first, so the runs come out in ascending order, and the
        // expected lists must be written in that order. The gap between 0x10FF and 0xC000 keeps
        // runs of the two areas from merging.
        scan(m_chip.layout.info_start, m_chip.info);
        scan(m_chip.layout.code_start, m_chip.code);
        return runs;
    }

    // The chip is separate from the probe and is passed into each call, so a test can change its
    // cells directly or connect a second probe_session to the same chip.
    chip_state m_chip = new_chip(F2xxLayout());
    probe_session m_probe;
};

// The expected result is the bitwise AND of the old cell and the written byte. For 0x3C and 0x14,
// 0011 1100 AND 0001 0100 gives 0001 0100, which is 0x14.
struct WriteCase
{
    uint8_t before;
    uint8_t written;
    uint8_t after;
};

class FlashWrite : public Physics, public testing::WithParamInterface<WriteCase>
{
};

// There is no verification mode: a write always succeeds, and what the
// cells hold afterwards is for the caller to read back.
TEST_P(FlashWrite, ProgrammingOnlyClearsBits)
{
    const WriteCase& c = GetParam();
    Open();
    // The starting value is set in the cell directly, since a write through the probe could only
    // clear bits of whatever is there.
    m_chip.at(0xC100) = c.before;
    EXPECT_EQ(Write(0xC100, {c.written}), 0);
    EXPECT_EQ(m_chip.at(0xC100), c.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, FlashWrite,
                         testing::Values(WriteCase{0xFF, 0x12, 0x12},    // onto erased flash
                                         WriteCase{0x12, 0x12, 0x12},    // the same again
                                         WriteCase{0x12, 0xFF, 0x12},    // a write cannot erase
                                         WriteCase{0xF0, 0x0F, 0x00},    // both sets of bits cleared
                                         WriteCase{0x3C, 0x14, 0x14}));  // only clears bits

TEST_F(Physics, WrittenBytesReadBack)
{
    Open();
    // These are the last two bytes of code memory. Reading from two bytes earlier also shows that
    // the neighbours stayed erased.
    ASSERT_EQ(Write(0xFFFE, {0x00, 0xC0}), 0);
    EXPECT_EQ(Read(0xFFFC, 4), (std::vector<uint8_t>{0xFF, 0xFF, 0x00, 0xC0}));
}

// The type, address and length go to erase() unchanged, including values that make no sense. The
// expected runs cover the whole flash, so a case also fails when something outside the requested
// range is erased.
struct EraseCase
{
    // Becomes the test's name through the lambda at the end of the suite, so it must be unique and
    // made of characters GoogleTest accepts, such as letters and digits.
    const char* name;
    int32_t type, address, length;
    bool unlocked;
    int32_t error;  // 0: the erase succeeds
    std::vector<std::pair<int32_t, int32_t>> erased;
};

class FlashErase : public Physics, public testing::WithParamInterface<EraseCase>
{
};

TEST_P(FlashErase, ErasesWholeSegmentsAndSparesTheLockedOne)
{
    const EraseCase& c = GetParam();
    Open(c.unlocked);
    Program();
    // The status only tells success from failure; which failure it was comes from last_error(),
    // read below before another call can replace it.
    EXPECT_EQ(m_probe.erase(m_chip, c.type, c.address, c.length), c.error == 0 ? 0 : kFailure);
    if (c.error != 0)
    {
        EXPECT_EQ(m_probe.last_error(), c.error);
    }
    // Checked for refused erases too: their list is empty, so a refusal must leave every cell at
    // 0x00.
    EXPECT_EQ(ErasedRuns(), c.erased);
}

using Runs = std::vector<std::pair<int32_t, int32_t>>;
// One touched byte erases its whole segment. Two bytes at 0xC1FF touch 0xC1FF and 0xC200, hence
// the segments 0xC000-0xC1FF and 0xC200-0xC3FF, seen as one run. The 256 information bytes are
// four 64-byte segments, and while locked the last one, from 0x10C0, is left out. Two bytes at
// 0xBFFF reach flash only with the second, which is enough to erase the first code segment.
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
        EraseCase{"MainAndInfoKeepTheLockedSegment", 2, 0x1000, 256, false, 0,
                  Runs{{0x1000, 0x10BF}, {0xC000, 0xFFFF}}},
        EraseCase{"MainAndInfoUnlocked", 2, 0xFFFE, 2, true, 0, Runs{{0x1000, 0x10FF}, {0xC000, 0xFFFF}}},
        // A total erase goes through the JTAG mailbox the first families lack.
        EraseCase{"TotalNeedsTheJtagMailbox", 3, 0, 0, false, MSP430_ERR_ERASE, Runs{}},
        // The library does not check the arguments: what lies outside flash
        // is passed over, and nothing to erase is no failure.
        EraseCase{"SegmentRangeReachingIntoFlash", 0, 0xBFFF, 2, true, 0, Runs{{0xC000, 0xC1FF}}},
        EraseCase{"SegmentRangeInRam", 0, 0x0200, 2, true, 0, Runs{}},
        EraseCase{"SegmentRangeOfNoBytes", 0, 0xC000, 0, true, 0, Runs{}},
        EraseCase{"SegmentRangeOfNegativeLength", 0, 0xC000, -5, true, 0, Runs{}},
        EraseCase{"UnknownType", 4, 0xC000, 2, true, 0, Runs{}},
        EraseCase{"NegativeType", -1, 0xC000, 2, true, 0, Runs{}}),
    [](const testing::TestParamInfo<EraseCase>& info) { return info.param.name; });

TEST_F(Physics, AFreshChipHoldsCalibrationBytesOnlyInTheLockedSegment)
{
    const chip_state fresh = new_chip(F2xxLayout());
    // The locked segment is the last 64 bytes of information memory: 0x1100 minus 0x40 is 0x10C0.
    EXPECT_EQ(fresh.locked_first(), 0x10C0);
    // Both sides are truth values: below 0x10C0 a byte must be 0xFF, and from there on it must not
    // be. Every calibration byte therefore has to differ from 0xFF, whatever its value.
    for (int32_t a = 0x1000; a < 0x1100; ++a)
        EXPECT_EQ(fresh.at(a) == 0xFF, a < 0x10C0) << std::hex << a;
    // ASSERT_EQ stops at the first wrong byte, where EXPECT_EQ could report up to 16384 of them.
    for (uint8_t byte : fresh.code)
        ASSERT_EQ(byte, 0xFF);
}

// The flash controller ignores writes into a locked segment; the library
// reports success all the same and a caller finds out by reading back.
TEST_F(Physics, AWriteIntoTheLockedSegmentSucceedsAndLeavesIt)
{
    Open(false);
    // The calibration bytes are kept for comparison, so the test does not depend on what they are.
    const std::vector<uint8_t> before = m_chip.info;
    std::vector<uint8_t> data(256, 0x00);
    EXPECT_EQ(Write(0x1000, data), 0);
    // The write spans all four segments: the first 192 bytes become 0x00, and the 64 from 0x10C0
    // keep their old contents. A locked segment thus does not stop the rest of the same write.
    for (int32_t a = 0x1000; a < 0x1100; ++a)
        EXPECT_EQ(m_chip.at(a), a < 0x10C0 ? 0x00 : before[size_t(a - 0x1000)]) << std::hex << a;

    // The switch takes effect on the open device, with no need to open it again.
    ASSERT_EQ(m_probe.configure(m_chip, MSP430_CONFIGURE_LOCKED_SEGMENT, 1), 0);
    EXPECT_EQ(Write(0x10C0, {0x00}), 0);
    EXPECT_EQ(m_chip.at(0x10C0), 0x00);
}

// The second argument is the size of the whole information memory: 256 bytes make two segments of
// 128 or four of 64, and 512 make four of 128. The lower-case name shows that case does not
// matter.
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

class OutsideEveryArea : public Physics, public testing::WithParamInterface<RangeCase>
{
};

// Where the chip holds nothing, reads give 0xFF, writes and erase checks
// pass over the addresses, and the call succeeds.
TEST_P(OutsideEveryArea, ReadsGiveFFWritesAndChecksPassOver)
{
    const RangeCase& c = GetParam();
    // Unlocked, so that the locked segment cannot be the reason why the information memory stays
    // unchanged.
    Open(true);
    // The copy is taken after opening, so the comparison below covers only what the read, the
    // write and the erase check do.
    const chip_state before = m_chip;
    // Read() fills its buffer with 0xEE beforehand, so each 0xFF here was put there by the call.
    EXPECT_EQ(Read(c.address, c.length), std::vector<uint8_t>(size_t(c.length), 0xFF));
    EXPECT_EQ(Write(c.address, std::vector<uint8_t>(size_t(c.length), 0x00)), 0);
    EXPECT_EQ(m_probe.erase_check(m_chip, c.address, c.length), 0);
    EXPECT_EQ(m_chip.code, before.code);
    EXPECT_EQ(m_chip.info, before.info);
    EXPECT_EQ(m_chip.ram, before.ram);
}

// The ranges sit right against the areas where they can, to catch an error of one byte at a limit:
// 0x1100 plus 0xAF00 is 0xC000, so the whole gap ends just before code memory. The last case runs
// from -16 to -1, addresses below zero.
INSTANTIATE_TEST_SUITE_P(Cases, OutsideEveryArea,
                         testing::Values(RangeCase{0x0400, 32},      // past the top of RAM
                                         RangeCase{0x0FE0, 16},      // below the id bytes
                                         RangeCase{0x1100, 32},      // past the information memory
                                         RangeCase{0xBFE0, 32},      // before the code memory
                                         RangeCase{0x10000, 32},     // past the top of flash
                                         RangeCase{0x1100, 0xAF00},  // the whole gap
                                         RangeCase{-16, 16}));

TEST_F(Physics, ARangeAcrossAreasTakesEachAreasPart)
{
    // The write below begins in the locked segment, so it must be unlocked for the information
    // part to take effect.
    Open(true);
    // Information memory's last bytes and the gap after them.
    ASSERT_EQ(Write(0x10F0, std::vector<uint8_t>(32, 0x00)), 0);
    // From 0x10F0, 16 bytes reach 0x10FF and take the zeros; the other 16 fall into the gap and
    // read 0xFF.
    std::vector<uint8_t> expected(32, 0xFF);
    std::fill(expected.begin(), expected.begin() + 16, 0x00);
    EXPECT_EQ(Read(0x10F0, 32), expected);
    // The 16 zeros alone make this fail, as the gap counts as blank.
    EXPECT_NE(m_probe.erase_check(m_chip, 0x10F0, 32), 0);
    EXPECT_EQ(m_probe.last_error(), MSP430_ERR_VERIFY);
    // Peripherals are an area: they read, and are not blank.
    EXPECT_EQ(Read(0x0100, 4), std::vector<uint8_t>(4, 0x00));
    // Compare the gap, where an erase check passes: an area that exists and reads 0x00 is compared
    // like any other.
    EXPECT_NE(m_probe.erase_check(m_chip, 0x0100, 4), 0);
    // A negative count is still refused.
    char buffer[4];
    // Calls memory() directly, because Read() would turn the count into the size of its vector.
    EXPECT_NE(m_probe.memory(m_chip, 0xC000, buffer, -1, MSP430_MEMORY_READ), 0);
    EXPECT_EQ(m_probe.last_error(), MSP430_ERR_PARAMETER);
}

TEST_F(Physics, WritesToTheIdentificationBytesChangeNothing)
{
    Open(true);
    // The write reports success like one into a locked segment, and only reading back shows that
    // it had no effect.
    EXPECT_EQ(Write(0x0FF0, {0x00}), 0);
    EXPECT_EQ(Read(0x0FF0, 2), (std::vector<uint8_t>{0x25, 0x53}));
}

TEST_F(Physics, RamHoldsWhatIsWrittenAndErasesLeaveItAlone)
{
    Open();
    EXPECT_EQ(Read(0x0200, 2), (std::vector<uint8_t>{0x00, 0x00}));
    ASSERT_EQ(Write(0x03FE, {0x12, 0x34}), 0);
    // Going from 0x12 to 0xFF sets bits, which the same write to flash could not do.
    ASSERT_EQ(Write(0x03FE, {0xFF, 0x00}), 0);  // RAM is simply overwritten
    EXPECT_EQ(Read(0x03FE, 2), (std::vector<uint8_t>{0xFF, 0x00}));
    ASSERT_EQ(m_probe.erase(m_chip, MSP430_ERASE_ALL, 0, 0), 0);
    EXPECT_EQ(Read(0x03FE, 2), (std::vector<uint8_t>{0xFF, 0x00}));
    // A write that runs from RAM past its top writes the RAM part only.
    EXPECT_EQ(Write(0x03FF, {0x01, 0x02}), 0);
    // The second byte fell on 0x0400, where the chip holds nothing, so it reads 0xFF and not the
    // 0x02 that was sent.
    EXPECT_EQ(Read(0x03FF, 2), (std::vector<uint8_t>{0x01, 0xFF}));
}

TEST_F(Physics, EraseCheckTellsBlankFromNotBlank)
{
    Open();
    EXPECT_EQ(m_probe.erase_check(m_chip, 0xC000, 0x4000), 0);
    // 0xC0 bytes end at 0x10BF, just before the calibration bytes that make the next check fail.
    EXPECT_EQ(m_probe.erase_check(m_chip, 0x1000, 0xC0), 0);
    EXPECT_NE(m_probe.erase_check(m_chip, 0x1000, 0x100), 0);  // calibration bytes
    EXPECT_EQ(m_probe.last_error(), MSP430_ERR_VERIFY);
    // 0x7F clears a single bit in the very last byte, the smallest change the check has to notice,
    // and at the end of its range.
    ASSERT_EQ(Write(0xFFFF, {0x7F}), 0);
    EXPECT_NE(m_probe.erase_check(m_chip, 0xC000, 0x4000), 0);
    EXPECT_EQ(m_probe.last_error(), MSP430_ERR_VERIFY);
    // Nothing to compare in an empty range, as in the vendor's library.
    EXPECT_EQ(m_probe.erase_check(m_chip, 0xC000, 0), 0);
    EXPECT_NE(m_probe.erase_check(m_chip, 0xC000, -1), 0);
    EXPECT_EQ(m_probe.last_error(), MSP430_ERR_PARAMETER);
}

TEST_F(Physics, TheBlownFuseEndsAllDeviceAccessForGood)
{
    Open();
    // Nothing undoes this within the test, so whatever needs a working device has to come before
    // it.
    ASSERT_EQ(m_probe.secure(m_chip), 0);
    EXPECT_TRUE(m_chip.fuse_blown);
    char buffer[100];
    int32_t state = 0, cycles = 0;
    // The braced list is evaluated in full before the first pass, so the statuses are those of the
    // five calls, while last_error() gives the number left by the last of them, state(). The
    // number that reset() itself leaves on a blown fuse is tested with the other resets.
    for (int32_t status :
         {m_probe.memory(m_chip, 0xC000, buffer, 16, MSP430_MEMORY_READ),
          m_probe.erase(m_chip, MSP430_ERASE_ALL, 0, 0), m_probe.secure(m_chip),
          m_probe.reset(m_chip, MSP430_RESET_PUC, 1, 1), m_probe.state(m_chip, &state, 0, &cycles)})
    {
        EXPECT_EQ(status, kFailure);
        EXPECT_EQ(m_probe.last_error(), MSP430_ERR_FUSE_BLOWN);
    }
    // Closing needs no access to the chip's memory or CPU and still succeeds.
    EXPECT_EQ(m_probe.close(m_chip, 0), 0);

    // The probe still opens; the chip does not.
    probe_session later;
    int32_t version = 0;
    // A new session on the same chip meets the same refusal, so the blown fuse belongs to the chip
    // and not to the connection.
    ASSERT_EQ(later.initialize(m_chip, "USB", &version), 0);
    ASSERT_EQ(later.vcc(m_chip, 3000), 0);
    EXPECT_NE(later.open_device(m_chip, "DEVICE_UNKNOWN", "", 0, 0, 0), 0);
    EXPECT_EQ(later.last_error(), MSP430_ERR_FUSE_BLOWN);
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
    // Set before initialize(), so the connection sees the board's supply from its start.
    m_chip.supply = c.supply;
    // The outputs start at -1, so that a measured 0 for a board without supply can be told from a
    // word the call did not write.
    int32_t version = 0, voltage = -1, state = -1, vcct = -1;
    ASSERT_EQ(m_probe.initialize(m_chip, "USB", &version), 0);
    ASSERT_EQ(m_probe.get_ext_voltage(m_chip, &voltage, &state), 0);
    EXPECT_EQ(voltage, c.voltage);
    EXPECT_EQ(state, c.state);
    ASSERT_EQ(m_probe.get_cur_vcct(m_chip, &vcct), 0);
    EXPECT_EQ(vcct, c.voltage);
    ASSERT_EQ(m_probe.vcc(m_chip, 3000), 0);
    // Until vcc() is called the reading is the board's own voltage. Afterwards it is the probe's
    // setting, 3000, even on a board that supplies 3300 or 5800.
    ASSERT_EQ(m_probe.get_cur_vcct(m_chip, &vcct), 0);
    EXPECT_EQ(vcct, 3000);
}

INSTANTIATE_TEST_SUITE_P(Cases, Supply,
                         testing::Values(SupplyCase{supply_kind::none, 0, MSP430_SUPPLY_NONE},
                                         SupplyCase{supply_kind::low, 1500, MSP430_SUPPLY_LOW},
                                         SupplyCase{supply_kind::ok, 3300, MSP430_SUPPLY_OK},
                                         SupplyCase{supply_kind::high, 5800, MSP430_SUPPLY_HIGH}));

TEST_F(Physics, AChipWithoutSupplyIsNotFound)
{
    int32_t version = 0;
    ASSERT_EQ(m_probe.initialize(m_chip, "USB", &version), 0);
    EXPECT_NE(m_probe.open_device(m_chip, "DEVICE_UNKNOWN", "", 0, 0, 0), 0);
    EXPECT_EQ(m_probe.last_error(), MSP430_ERR_UNKNOWN_DEVICE);
    // 1799 and 3601 test the limits closely, while 5000 and -3000 lie far outside them.
    for (int32_t millivolts : {5000, 1799, 3601, -3000})
    {
        EXPECT_NE(m_probe.vcc(m_chip, millivolts), 0) << millivolts;
        EXPECT_EQ(m_probe.last_error(), MSP430_ERR_PARAMETER);  // outside the probe's range
    }
    // The refused settings left the probe's supply off, so the open at the end succeeds because of
    // the 3000 alone.
    EXPECT_EQ(m_chip.probe_vcc, 0);
    ASSERT_EQ(m_probe.vcc(m_chip, 3000), 0);
    EXPECT_EQ(m_probe.open_device(m_chip, "DEVICE_UNKNOWN", "", 0, 0, 0), 0);
}

TEST_F(Physics, NoChipIsNotFoundEither)
{
    chip_state empty;
    // The supply is set directly, so that the absent chip is the only reason for the failure. The
    // error number is the same as for a chip without supply, and a client cannot tell the two
    // apart by it.
    empty.probe_vcc = 3000;
    int32_t version = 0;
    ASSERT_EQ(m_probe.initialize(empty, "USB", &version), 0);
    EXPECT_NE(m_probe.open_device(empty, "DEVICE_UNKNOWN", "", 0, 0, 0), 0);
    EXPECT_EQ(m_probe.last_error(), MSP430_ERR_UNKNOWN_DEVICE);
}

// Today's library looks at none of OpenDevice's arguments: whatever chip
// answers is opened.
TEST_F(Physics, OpenDeviceIgnoresTheNameItIsGiven)
{
    int32_t version = 0;
    ASSERT_EQ(m_probe.initialize(m_chip, "USB", &version), 0);
    ASSERT_EQ(m_probe.vcc(m_chip, 3000), 0);
    for (const char* name :
         {"DEVICE_UNKNOWN", "MSP430F2274", "MSP430G2553", "msp430g2553", "MSP430G25", "", "device_unknown"})
    {
        // Plants an error before each open, without which the check for MSP430_ERR_NONE would
        // prove nothing. The device is also opened again each time without a close in between, and
        // that is accepted.
        m_probe.fail(MSP430_ERR_PARAMETER);
        EXPECT_EQ(m_probe.open_device(m_chip, name, "", 0, 0, 0), 0) << name;
        EXPECT_TRUE(m_probe.device_open());
        EXPECT_EQ(m_probe.last_error(), MSP430_ERR_NONE) << name;  // a successful open clears it
    }
    // Null strings and odd numbers pass as well, so the arguments are not even checked for
    // validity.
    EXPECT_EQ(m_probe.open_device(m_chip, nullptr, nullptr, -5, 7, 9), 0);
}

TEST_F(Physics, OldFirmwareReportsVersionMinusOneUntilUpdated)
{
    m_chip.firmware_current = false;
    int32_t version = 0;
    ASSERT_EQ(m_probe.initialize(m_chip, "USB", &version), 0);
    // Outdated firmware does not make initialize() fail; it is told only through the version word,
    // so a client must look at both.
    EXPECT_EQ(version, MSP430_FIRMWARE_OUTDATED);
    // A firmware file is used when it can be read.
    EXPECT_NE(m_probe.fw_update(m_chip, "/nonexistent/firmware.txt"), 0);
    EXPECT_EQ(m_probe.last_error(), MSP430_ERR_UPDATE_MODULE);
    EXPECT_FALSE(m_chip.firmware_current);
    // A null file name updates without reading a file. The version is reported by initialize()
    // alone, so the probe has to be initialized again to see the change.
    ASSERT_EQ(m_probe.fw_update(m_chip, nullptr), 0);
    ASSERT_EQ(m_probe.initialize(m_chip, "USB", &version), 0);
    EXPECT_EQ(version, kLibraryVersion);

    probe_session legacy(library_generation::legacy);
    // The same chip, now with current firmware, reports another version here: the number follows
    // the library generation of the session.
    ASSERT_EQ(legacy.initialize(m_chip, "USB", &version), 0);
    EXPECT_EQ(version, kLegacyLibraryVersion);
}

TEST_F(Physics, NothingButTheOpenWorksWithoutAConnection)
{
    char buffer[16];
    int32_t a = 0, b = 0;
    uint16_t handle = 0;
    int32_t registers[16] = {};
    // All the calls run while the vector is built, so the single check of last_error() after the
    // loop sees the number from close(). The index in a failure message counts from 0, which is
    // fw_update().
    const std::vector<int32_t> statuses = {
        m_probe.fw_update(m_chip, nullptr),
        m_probe.get_ext_voltage(m_chip, &a, &b),
        m_probe.get_cur_vcct(m_chip, &a),
        m_probe.vcc(m_chip, 3000),
        m_probe.configure(m_chip, MSP430_CONFIGURE_INTERFACE, 2),
        m_probe.open_device(m_chip, "DEVICE_UNKNOWN", "", 0, 0, 0),
        m_probe.get_found_device(m_chip, buffer, 16),
        m_probe.erase(m_chip, MSP430_ERASE_ALL, 0, 0),
        m_probe.erase_check(m_chip, 0xC000, 2),
        m_probe.memory(m_chip, 0xC000, buffer, 2, MSP430_MEMORY_READ),
        m_probe.reset(m_chip, MSP430_RESET_PUC, 1, 1),
        m_probe.run(m_chip, 1, 1),
        m_probe.state(m_chip, &a, 0, &b),
        m_probe.registers(m_chip, registers, 0xFFFF, MSP430_MEMORY_READ),
        m_probe.eem_init(m_chip),
        m_probe.eem_set_breakpoint(m_chip, &handle, buffer),
        m_probe.secure(m_chip),
        m_probe.close(m_chip, 0),
    };
    for (size_t i = 0; i < statuses.size(); ++i)
        EXPECT_EQ(statuses[i], kFailure) << "call " << i;
    EXPECT_EQ(m_probe.last_error(), MSP430_ERR_NOT_SUPPORTED);
    // A secure() without a connection must be refused before it touches the chip, since a blown
    // fuse could not be taken back.
    EXPECT_FALSE(m_chip.fuse_blown);
}

// After the probe opened but before a device was: the probe answers, the
// chip is not found.
TEST_F(Physics, DeviceCallsNeedAnOpenDevice)
{
    int32_t version = 0;
    ASSERT_EQ(m_probe.initialize(m_chip, "USB", &version), 0);
    // With the supply on, the missing open_device() is the only reason left for the refusals
    // below.
    ASSERT_EQ(m_probe.vcc(m_chip, 3000), 0);
    char buffer[16];
    int32_t a = 0, b = 0;
    int32_t registers[16] = {};
    const std::vector<int32_t> statuses = {
        m_probe.get_found_device(m_chip, buffer, 16),
        m_probe.erase(m_chip, MSP430_ERASE_ALL, 0, 0),
        m_probe.erase_check(m_chip, 0xC000, 2),
        m_probe.memory(m_chip, 0xC000, buffer, 2, MSP430_MEMORY_READ),
        m_probe.reset(m_chip, MSP430_RESET_PUC, 1, 1),
        m_probe.run(m_chip, 1, 1),
        m_probe.state(m_chip, &a, 0, &b),
        m_probe.registers(m_chip, registers, 0xFFFF, MSP430_MEMORY_READ),
    };
    for (size_t i = 0; i < statuses.size(); ++i)
    {
        EXPECT_EQ(statuses[i], kFailure) << "call " << i;
        EXPECT_EQ(m_probe.last_error(), MSP430_ERR_FIND_DEVICE) << "call " << i;
    }
    // Kept out of the list because it leaves a number of its own, MSP430_ERR_BLOW_FUSE, where the
    // others leave MSP430_ERR_FIND_DEVICE.
    EXPECT_EQ(m_probe.secure(m_chip), kFailure);
    EXPECT_EQ(m_probe.last_error(), MSP430_ERR_BLOW_FUSE);
    EXPECT_FALSE(m_chip.fuse_blown);
    // The refused reset() above left no record on the chip.
    EXPECT_FALSE(m_chip.last_reset.done);
}

struct PortCase
{
    const char* port;
    int32_t error;  // 0: opens
};

class InitializePort : public Physics, public testing::WithParamInterface<PortCase>
{
};

TEST_P(InitializePort, OnlyUsbProbesOpen)
{
    const PortCase& c = GetParam();
    // An arbitrary starting value that must still be there after a refusal: a failed initialize()
    // does not write the version.
    int32_t version = 12345;
    EXPECT_EQ(m_probe.initialize(m_chip, c.port, &version), c.error == 0 ? 0 : kFailure);
    EXPECT_EQ(m_probe.is_open(), c.error == 0);
    if (c.error != 0)
    {
        EXPECT_EQ(m_probe.last_error(), c.error);
        EXPECT_EQ(version, 12345);
    }
}

// Names are compared with regard to case, so "USB" opens and "usb" does not, and "USB2" shows that
// beginning with a known name is not enough. Of the bare numbers, "1", "2", "3" and "10" count as
// parallel ports, but "4" is no probe at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, InitializePort,
    testing::Values(PortCase{"USB", 0}, PortCase{"TIUSB", 0}, PortCase{"CDC", 0}, PortCase{"/dev/ttyACM0", 0},
                    PortCase{"ttyACM3", 0}, PortCase{"LPT1", MSP430_ERR_PARALLEL_PORT},
                    PortCase{"LPTX", MSP430_ERR_PARALLEL_PORT}, PortCase{"1", MSP430_ERR_PARALLEL_PORT},
                    PortCase{"2", MSP430_ERR_PARALLEL_PORT}, PortCase{"3", MSP430_ERR_PARALLEL_PORT},
                    PortCase{"10", MSP430_ERR_PARALLEL_PORT}, PortCase{"", MSP430_ERR_NO_PROBE},
                    PortCase{"usb", MSP430_ERR_NO_PROBE}, PortCase{"lpt2", MSP430_ERR_NO_PROBE},
                    PortCase{"USB2", MSP430_ERR_NO_PROBE}, PortCase{"COM1", MSP430_ERR_NO_PROBE},
                    PortCase{"/DEV/TTYACM0", MSP430_ERR_NO_PROBE}, PortCase{"4", MSP430_ERR_NO_PROBE}));

TEST_F(Physics, InitializeNeedsAPortAndAVersionWord)
{
    int32_t version = 0;
    EXPECT_NE(m_probe.initialize(m_chip, nullptr, &version), 0);
    EXPECT_EQ(m_probe.last_error(), MSP430_ERR_PARAMETER);
    EXPECT_NE(m_probe.initialize(m_chip, "USB", nullptr), 0);
    EXPECT_EQ(m_probe.last_error(), MSP430_ERR_PARAMETER);
}

struct ConfigureCase
{
    int32_t mode, value;
    int32_t error;  // 0: accepted
};

class Configure : public Physics, public testing::WithParamInterface<ConfigureCase>
{
};

// A connection is enough here; no device is opened. The last error is compared for accepted modes
// too, where it has to be 0.
TEST_P(Configure, AcceptsOnlyTheModesOfTodaysLibrary)
{
    const ConfigureCase& c = GetParam();
    int32_t version = 0;
    ASSERT_EQ(m_probe.initialize(m_chip, "USB", &version), 0);
    EXPECT_EQ(m_probe.configure(m_chip, c.mode, c.value), c.error == 0 ? 0 : kFailure);
    EXPECT_EQ(m_probe.last_error(), c.error);
}

// Only the interface mode has refused values among these cases: 4, 9 and -1 fail, while 6 and 8
// pass. The other known modes take values beyond 0 and 1, such as 7 for emulation or 5 for the BSL
// switch.
INSTANTIATE_TEST_SUITE_P(
    Cases, Configure,
    testing::Values(
        ConfigureCase{MSP430_CONFIGURE_VERIFICATION, 1,
                      MSP430_ERR_PARAMETER},  // there is no verification mode
        ConfigureCase{MSP430_CONFIGURE_VERIFICATION, 0, MSP430_ERR_PARAMETER},
        ConfigureCase{MSP430_CONFIGURE_EMULATION, 1, 0}, ConfigureCase{MSP430_CONFIGURE_EMULATION, 7, 0},
        ConfigureCase{MSP430_CONFIGURE_LOCKED_SEGMENT, 0, 0},
        ConfigureCase{MSP430_CONFIGURE_LOCKED_SEGMENT, 1, 0},
        ConfigureCase{MSP430_CONFIGURE_LOCKED_SEGMENT, 2, 0},
        ConfigureCase{MSP430_CONFIGURE_INTERFACE, MSP430_INTERFACE_JTAG, 0},
        ConfigureCase{MSP430_CONFIGURE_INTERFACE, MSP430_INTERFACE_SPY_BI_WIRE, 0},
        ConfigureCase{MSP430_CONFIGURE_INTERFACE, MSP430_INTERFACE_JTAG_ON_SBW_CHIP, 0},
        ConfigureCase{MSP430_CONFIGURE_INTERFACE, MSP430_INTERFACE_AUTOMATIC, 0},
        ConfigureCase{MSP430_CONFIGURE_INTERFACE, 6, 0}, ConfigureCase{MSP430_CONFIGURE_INTERFACE, 8, 0},
        ConfigureCase{MSP430_CONFIGURE_INTERFACE, 4, MSP430_ERR_PARAMETER},
        ConfigureCase{MSP430_CONFIGURE_INTERFACE, 9, MSP430_ERR_PARAMETER},
        ConfigureCase{MSP430_CONFIGURE_INTERFACE, -1, MSP430_ERR_PARAMETER},
        ConfigureCase{MSP430_CONFIGURE_RAM_PRESERVE, 1, 0}, ConfigureCase{MSP430_CONFIGURE_UNLOCK_BSL, 5, 0},
        ConfigureCase{MSP430_CONFIGURE_INTERFACE_SPEED, 2, 0},
        ConfigureCase{MSP430_CONFIGURE_INTERFACE_SPEED, 3, 0},  // the default speed
        ConfigureCase{7, 1, MSP430_ERR_PARAMETER}, ConfigureCase{-1, 0, MSP430_ERR_PARAMETER}));

TEST_F(Physics, TheLockedSegmentSwitchIsKeptPerConnection)
{
    Open(true);
    EXPECT_TRUE(m_probe.locked_segment_writable());
    // connection() has to show the same switch and open state as the single accessors.
    EXPECT_TRUE(m_probe.connection().locked_writable);
    EXPECT_TRUE(m_probe.connection().device_open);
    int32_t version = 0;
    // No close() comes first: initializing again is enough to drop the open device, the switch and
    // the chosen interface.
    ASSERT_EQ(m_probe.initialize(m_chip, "USB", &version), 0);  // opened anew
    EXPECT_FALSE(m_probe.locked_segment_writable());
    EXPECT_FALSE(m_probe.device_open());
    EXPECT_EQ(m_probe.connection().interface, kNoInterface);
}

TEST_F(Physics, ResetTakesTheMethodBitsAndRecordsTheRunFlags)
{
    Open();
    // 1 to 15 are all the combinations of the four method bits except none at all.
    for (int32_t method = 1; method <= 15; ++method)
        ASSERT_EQ(m_probe.reset(m_chip, method, 0, 0), 0) << method;
    ASSERT_EQ(m_probe.reset(m_chip, MSP430_RESET_PUC | MSP430_RESET_RST, 1, 1), 0);
    EXPECT_TRUE(m_chip.last_reset.done);
    EXPECT_EQ(m_chip.last_reset.method, 3);
    EXPECT_EQ(m_chip.last_reset.execute, 1);
    EXPECT_EQ(m_chip.last_reset.release, 1);
    EXPECT_TRUE(m_chip.cpu_running);
    // Method 0 is refused before anything happens; bits above the four
    // methods are not looked at.
    EXPECT_NE(m_probe.reset(m_chip, 0, 0, 0), 0);
    EXPECT_EQ(m_probe.last_error(), MSP430_ERR_PARAMETER);
    // The record and the running CPU are still those of the reset before, so the refused call
    // changed neither.
    EXPECT_EQ(m_chip.last_reset.method, 3);
    EXPECT_TRUE(m_chip.cpu_running);
    ASSERT_EQ(m_probe.reset(m_chip, 16 | MSP430_RESET_RST, 0, 1), 0);
    // The 16 was dropped before the method was recorded, leaving the RST bit alone.
    EXPECT_EQ(m_chip.last_reset.method, MSP430_RESET_RST);
    EXPECT_TRUE(m_chip.cpu_running);  // released without execute: running all the same

    // Every reset takes JTAG again in the end, which a blown fuse refuses.
    ASSERT_EQ(m_probe.secure(m_chip), 0);
    for (int32_t method : {1, 2, 4, 2 | 8})
    {
        // Each reset is made inside its own pass, so the error number read next belongs to that
        // method.
        EXPECT_NE(m_probe.reset(m_chip, method, 1, 1), 0) << method;
        EXPECT_EQ(m_probe.last_error(), MSP430_ERR_RESET) << method;
    }
}

TEST_F(Physics, AnInjectedFailureHitsExactlyTheNthCall)
{
    // The value counts calls of that name: with 2 the first passes and the second fails.
    m_chip.pending_failures["MSP430_Memory"] = 2;
    std::vector<bool> failed;
    for (int i = 0; i < 3; ++i)
        failed.push_back(m_probe.injected_failure(m_chip, "MSP430_Memory"));
    EXPECT_EQ(failed, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(m_probe.last_error(), MSP430_ERR_COMMUNICATION);
    EXPECT_NE(m_probe.error_string(MSP430_ERR_COMMUNICATION).find("MSP430_Memory"), std::string::npos);
    // The entry is removed once it has fired, which is why the third call passes again.
    EXPECT_TRUE(m_chip.pending_failures.empty());
    EXPECT_FALSE(m_probe.injected_failure(m_chip, "MSP430_Erase"));
}

TEST(ErrorTexts, EveryNumberTheSimulatorReportsHasItsOwnText)
{
    const int32_t reported[] = {MSP430_ERR_NONE,          MSP430_ERR_PARAMETER,
                                MSP430_ERR_FIND_DEVICE,   MSP430_ERR_UNKNOWN_DEVICE,
                                MSP430_ERR_READ_MEMORY,   MSP430_ERR_WRITE_MEMORY,
                                MSP430_ERR_RESET,         MSP430_ERR_ERASE,
                                MSP430_ERR_VERIFY,        MSP430_ERR_BLOW_FUSE,
                                MSP430_ERR_FUSE_BLOWN,    MSP430_ERR_NOT_SUPPORTED,
                                MSP430_ERR_COMMUNICATION, MSP430_ERR_NO_PROBE,
                                MSP430_ERR_PROBE_IN_USE,  MSP430_ERR_ALREADY_RUNNING,
                                MSP430_ERR_INTERNAL,      MSP430_ERR_SPEED,
                                MSP430_ERR_PARALLEL_PORT, MSP430_ERR_INVALID_NUMBER};
    std::set<std::string> texts;
    // insert() returns false in .second for a text already in the set, so two numbers sharing a
    // text fail at the second one.
    for (int32_t n : reported)
        EXPECT_TRUE(texts.insert(error_text(n)).second) << n;
    // 3.15 knows 0-98; anything else gets the text of 99, "invalid error
    // number". The old generation (3.4) ends at 90 and has no parallel port.
    const std::string invalid = error_text(MSP430_ERR_INVALID_NUMBER);
    // The last value is 2 to the 40th, whose low 32 bits are zero. Cut down to 32 bits it would
    // become 0, a valid number, so the argument has to be looked up at its full width.
    for (int64_t n : {int64_t(-1), int64_t(100), int64_t(9999), int64_t(1) << 40})
        EXPECT_EQ(error_text(n), invalid) << n;
    for (int64_t n : {2, 92, 98})
    {
        EXPECT_NE(error_text(n), invalid) << n;
        EXPECT_FALSE(std::string(error_text(n)).empty());
    }
    EXPECT_EQ(error_text(MSP430_ERR_INVALID_NUMBER_3_4, library_generation::legacy), invalid);
    // 95 lies within the range of the current generation but past the end of the old one, so the
    // same number needs the generation to be understood.
    EXPECT_EQ(error_text(95, library_generation::legacy), invalid);
    EXPECT_NE(error_text(MSP430_ERR_PARALLEL_PORT, library_generation::legacy),
              error_text(MSP430_ERR_PARALLEL_PORT));
}

TEST(ErrorTexts, TheLastErrorCarriesItsDetail)
{
    probe_session probe;
    probe.fail(MSP430_ERR_VCC, "5000 mV");
    EXPECT_EQ(probe.error_string(MSP430_ERR_VCC), std::string(error_text(MSP430_ERR_VCC)) + ": 5000 mV");
    // The detail belongs to the number that failed; asking for another one gives its plain text.
    EXPECT_EQ(probe.error_string(MSP430_ERR_ERASE), error_text(MSP430_ERR_ERASE));
    // Reading the number resets it; the failure's text stays to be asked for.
    EXPECT_EQ(probe.take_error(), MSP430_ERR_VCC);
    EXPECT_EQ(probe.take_error(), MSP430_ERR_NONE);
    EXPECT_EQ(probe.error_string(MSP430_ERR_VCC), std::string(error_text(MSP430_ERR_VCC)) + ": 5000 mV");
    // The last number is now MSP430_ERR_NONE, yet its text must not pick up the detail kept from
    // the failure.
    EXPECT_EQ(probe.error_string(MSP430_ERR_NONE), error_text(MSP430_ERR_NONE));
}

}  // namespace
