// Each chip of the table of parts as the simulator models it: FRAM against
// flash, segment boundaries, the locked segment where a chip has one, the
// factory calibration, RAM ranges and the JTAG lock of FRAM parts.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "chip_state.h"
#include "chipcatalog.h"
#include "msp430_values.h"
#include "probe_session.h"

namespace {

using namespace msp430sim;
using Bytes = std::vector<uint8_t>;

// EXPECT is used because a fatal ASSERT can only return from a void function. After a failed
// lookup new_chip therefore still runs, on the layout as it was left.
chip_state Chip(const char* model)
{
    chip_layout layout;
    EXPECT_TRUE(catalog_layout(model, layout)) << model;
    return new_chip(layout);
}

// The helpers work on the chip given to Open through a plain pointer. Open has to come first, and
// the chip has to live for as long as the helpers are used.
class Model : public testing::Test
{
protected:
    void Open(chip_state& chip, bool unlocked = false)
    {
        m_chip = &chip;
        int32_t version = 0;
        ASSERT_EQ(m_probe.initialize(chip, "USB", &version), 0);
        ASSERT_EQ(m_probe.vcc(chip, 3000), 0);
        // The setting is written on each Open, also when it is 0, so a test states outright
        // whether the locked segment may be changed.
        ASSERT_EQ(m_probe.configure(chip, MSP430_CONFIGURE_LOCKED_SEGMENT, unlocked ? 1 : 0), 0);
        ASSERT_EQ(m_probe.open_device(chip, "DEVICE_UNKNOWN", "", 0, 0, 0), 0);
    }

    // The bytes are taken by value because the memory call wants a pointer to non-const data for
    // reading and writing alike. The status goes back to the test, which decides what it expects.
    int32_t Write(int32_t address, Bytes bytes)
    {
        return m_probe.memory(*m_chip, address, reinterpret_cast<char*>(bytes.data()),
                              static_cast<int32_t>(bytes.size()), MSP430_MEMORY_WRITE);
    }

    Bytes Read(int32_t address, int32_t count)
    {
        // The filling 0xEE differs from both erased (0xFF) and programmed (0x00) bytes, so bytes
        // the call did not fill in stand out.
        Bytes bytes(size_t(count), 0xEE);
        EXPECT_EQ(m_probe.memory(*m_chip, address, reinterpret_cast<char*>(bytes.data()), count,
                                 MSP430_MEMORY_READ),
                  0);
        return bytes;
    }

    // Fills code and information memory with 0x00.
    void Program()
    {
        // This writes the chip's memory directly and not through the probe, so the locked segment
        // is overwritten too. Afterwards any 0xFF byte must come from an erase.
        std::fill(m_chip->code.begin(), m_chip->code.end(), 0x00);
        std::fill(m_chip->info.begin(), m_chip->info.end(), 0x00);
    }

    // The addresses reading 0xFF, as [first, last] runs.
    std::vector<std::pair<int32_t, int32_t>> Erased() const
    {
        std::vector<std::pair<int32_t, int32_t>> runs;
        auto scan = [&](int32_t start, const memory_block& area) {
            for (size_t i = 0; i < area.size(); ++i)
            {
                if (area[i] != 0xFF)
                    continue;
                const int32_t a = start + int32_t(i);
                // A byte directly behind the last run extends it, otherwise a new run starts. This
                // also joins the two memories where they touch: information memory up to 0x10FF
                // and code from 0x1100 give a single run.
                if (!runs.empty() && runs.back().second == a - 1)
                    runs.back().second = a;
                else
                    runs.push_back({a, a});
            }
        };
        // Information memory lies below code memory on the chips tested here, so scanning it first
        // keeps the runs in ascending order and lets adjacent ones join.
        scan(m_chip->layout.info_start, m_chip->info);
        scan(m_chip->layout.code_start, m_chip->code);
        return runs;
    }

    chip_state* m_chip = nullptr;
    probe_session m_probe;
};

using Runs = std::vector<std::pair<int32_t, int32_t>>;

// Every part of the table makes a sound chip: the layout checks pass and
// the memories lie where tardev.ini puts them.
TEST(ChipModels, EveryPartOfTheTableMakesAChip)
{
    for (const ChipFacts* known = ChipCatalogBegin(); known != ChipCatalogEnd(); ++known)
    {
        SCOPED_TRACE(known->szName);
        chip_layout layout;
        ASSERT_TRUE(catalog_layout(known->szName, layout));
        chip_state chip;
        ASSERT_NO_THROW(chip = new_chip(layout));
        EXPECT_EQ(chip.layout.code_start, known->window.nFirst);
        EXPECT_EQ(chip.layout.info_size, known->info.Size());
        EXPECT_EQ(chip.layout.fram, known->IsFram());
        EXPECT_EQ(chip.layout.locked.size, known->locked.Size());
        // The chip keeps the bytes of all its RAM ranges in one buffer, so its size must be the
        // sum of the ranges.
        int64_t ram = 0;
        for (int i = 0; i < known->nRamRanges; ++i)
            ram += known->ram[i].Size();
        EXPECT_EQ(chip.ram.size(), size_t(ram));
    }
}

TEST_F(Model, FramWritesOverwriteAndEraseExactlyTheRange)
{
    chip_state chip = Chip("MSP430FR5969");
    Open(chip);
    ASSERT_EQ(Write(0x4400, {0x12, 0x00, 0xF0}), 0);
    ASSERT_EQ(Write(0x4400, {0x34, 0xFF, 0x0F}), 0);  // bits go from 0 to 1 as well
    EXPECT_EQ(Read(0x4400, 3), (Bytes{0x34, 0xFF, 0x0F}));

    Program();
    // The range 0x4401 to 0x4403 starts and ends off any segment boundary. On flash the whole
    // segment around it would go; here just these three bytes do.
    ASSERT_EQ(m_probe.erase(chip, MSP430_ERASE_SEGMENTS, 0x4401, 3), 0);
    ASSERT_EQ(m_probe.erase(chip, MSP430_ERASE_SEGMENTS, 0x1800, 1), 0);
    EXPECT_EQ(Erased(), (Runs{{0x1800, 0x1800}, {0x4401, 0x4403}}));

    Program();
    ASSERT_EQ(m_probe.erase(chip, MSP430_ERASE_MAIN, 0, 0), 0);
    // Erasing main memory leaves information memory programmed, so it gives no run here. The next
    // erase, of everything, adds 0x1800-0x19FF.
    EXPECT_EQ(Erased(), (Runs{{0x4400, 0x13FFF}}));
    Program();
    ASSERT_EQ(m_probe.erase(chip, MSP430_ERASE_ALL, 0, 0), 0);
    EXPECT_EQ(Erased(), (Runs{{0x1800, 0x19FF}, {0x4400, 0x13FFF}}));
}

TEST_F(Model, FlashSegmentsLieOn512ByteBoundaries)
{
    chip_state chip = Chip("MSP430F149");  // main memory from 0x1100
    Open(chip);
    // Segments are counted from multiples of 512, not from the start of the memory. Code from
    // 0x1100 therefore begins with 256 bytes up to 0x11FF. A two-byte erase at 0x11FF also touches
    // 0x1200, so both segments go, 0x1100-0x13FF.
    const struct
    {
        int32_t address, length;
        Runs erased;
    } cases[] = {
        {0x1100, 1, {{0x1100, 0x11FF}}},  // the first segment is the short remainder
        {0x11FF, 2, {{0x1100, 0x13FF}}}, {0x1200, 1, {{0x1200, 0x13FF}}},
        {0xFFFF, 1, {{0xFE00, 0xFFFF}}}, {0x1000, 1, {{0x1000, 0x107F}}},  // 128-byte information segments
        {0x10FF, 1, {{0x1080, 0x10FF}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.address);
        // Everything is programmed again for each case, or the runs would include what earlier
        // cases erased.
        Program();
        ASSERT_EQ(m_probe.erase(chip, MSP430_ERASE_SEGMENTS, c.address, c.length), 0);
        EXPECT_EQ(Erased(), c.erased);
    }
}

// The F1xx family has no locked segment: nothing is spared, nothing is
// refused, and a fresh chip holds no calibration.
TEST_F(Model, TheF149HasNoLockedSegment)
{
    chip_state chip = Chip("MSP430F149");
    EXPECT_EQ(chip.locked_size(), 0);
    EXPECT_EQ(std::count(chip.info.begin(), chip.info.end(), 0xFF), 256);
    Open(chip, false);
    // 0x10C0 is where the G2553's locked segment begins; here the same write takes effect although
    // the lock setting is 0.
    ASSERT_EQ(Write(0x10C0, {0x00}), 0);
    EXPECT_EQ(chip.at(0x10C0), 0x00);
    ASSERT_EQ(m_probe.erase(chip, MSP430_ERASE_ALL, 0, 0), 0);
    EXPECT_EQ(Erased(), (Runs{{0x1000, 0xFFFF}}));
}

TEST_F(Model, TheG2553LocksSegmentAWithItsCalibration)
{
    chip_state chip = Chip("MSP430G2553");
    EXPECT_EQ(chip.locked_first(), 0x10C0);
    EXPECT_EQ(chip.locked_size(), 64);
    // The copy is taken before the probe touches the chip. Offset 0xC0 is address 0x10C0, so it
    // holds the last 64 bytes.
    const Bytes calibration(chip.info.begin() + 0xC0, chip.info.end());
    // No calibration byte is 0xFF, so an erase of the segment would change every one of them and
    // could not go unnoticed below.
    EXPECT_EQ(std::count(calibration.begin(), calibration.end(), 0xFF), 0);
    Open(chip, false);
    ASSERT_EQ(Write(0x10C0, Bytes(64, 0x00)), 0);  // reported as written
    EXPECT_EQ(Read(0x10C0, 64), calibration);      // and nothing changed
    ASSERT_EQ(m_probe.erase(chip, MSP430_ERASE_ALL, 0, 0), 0);
    EXPECT_EQ(Read(0x10C0, 64), calibration);
}

TEST(ChipModels, CalibrationOnlyWhereTheChipHasIt)
{
    const struct
    {
        const char* model;
        bool calibration;
    } cases[] = {{"MSP430G2553", true},  {"MSP430F2274", true},   {"MSP430F149", false},
                 {"MSP430F5529", false}, {"MSP430FR5969", false}, {"MSP430I2040", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.model);
        const chip_state chip = Chip(c.model);
        const bool blank =
            std::count(chip.info.begin(), chip.info.end(), 0xFF) == std::ptrdiff_t(chip.info.size());
        EXPECT_EQ(!blank, c.calibration);
    }
}

TEST_F(Model, SecureOnFramWritesTheJtagLock)
{
    for (const auto& [model, signature] : {std::pair{"MSP430FR5969", 0xFF80}, {"RF430FRL152H", 0xFFD0}})
    {
        SCOPED_TRACE(model);
        chip_state chip = Chip(model);
        probe_session probe;
        // Each chip starts with a fresh session, so no open device or setting carries over from
        // the one before.
        m_probe = probe;
        Open(chip);
        ASSERT_EQ(m_probe.secure(chip), 0);
        EXPECT_TRUE(chip.fuse_blown);
        // The lock is four bytes of 0x55 from the signature address on, 0xFF80-0xFF83 for the
        // FR5969. The byte behind them must stay erased.
        for (int32_t a = signature; a < signature + 4; ++a)
            EXPECT_EQ(chip.at(a), 0x55) << std::hex << a;
        EXPECT_EQ(chip.at(signature + 4), 0xFF);
    }
    chip_state flash = Chip("MSP430G2553");
    m_probe = probe_session();
    Open(flash);
    ASSERT_EQ(m_probe.secure(flash), 0);
    // On a flash part, secure leaves memory alone: the same address still reads as erased.
    EXPECT_EQ(flash.at(0xFF80), 0xFF);
}

// The lock written through Memory, as an image holding it would be: the
// session goes on reading until the chip boots again; then JTAG is shut.
TEST_F(Model, AJtagLockWrittenAsDataLocksAtTheNextBoot)
{
    for (const bool byReset : {true, false})
    {
        SCOPED_TRACE(byReset ? "reset" : "next session");
        chip_state chip = Chip("MSP430FR2433");
        m_probe = probe_session();
        Open(chip);
        ASSERT_EQ(Write(0xFF80, {0x55, 0x55, 0x55, 0x55}), 0);
        EXPECT_EQ(Read(0xFF80, 4), Bytes(4, 0x55));
        EXPECT_FALSE(chip.fuse_blown);
        if (byReset)
        {
            // The reset boots the chip, which now finds the lock, so the call fails. Without a
            // reset the lock is noticed only when the next session opens the device.
            EXPECT_EQ(m_probe.reset(chip, MSP430_RESET_PUC, 1, 1), kFailure);
            EXPECT_EQ(m_probe.last_error(), MSP430_ERR_RESET);
        }
        ASSERT_EQ(m_probe.close(chip, 0), 0);
        int32_t version = 0;
        ASSERT_EQ(m_probe.initialize(chip, "USB", &version), 0);
        // Initializing still works on a locked chip; it is opening the device that fails.
        EXPECT_EQ(m_probe.open_device(chip, "DEVICE_UNKNOWN", "", 0, 0, 0), kFailure);
        EXPECT_EQ(m_probe.last_error(), MSP430_ERR_FUSE_BLOWN);
        EXPECT_TRUE(chip.fuse_blown);
    }
    // Three of the four words are no lock.
    chip_state chip = Chip("MSP430FR2433");
    m_probe = probe_session();
    Open(chip);
    // The last byte differs, so the second word is 0xAA55 and the pattern is incomplete. The reset
    // then succeeds.
    ASSERT_EQ(Write(0xFF80, {0x55, 0x55, 0x55, 0xAA}), 0);
    EXPECT_EQ(m_probe.reset(chip, MSP430_RESET_PUC, 1, 1), 0);
}

TEST_F(Model, TotalEraseNeedsNoOpenDeviceOnTheNewerFamilies)
{
    for (const auto& [model, works] :
         {std::pair{"MSP430FR5969", true}, {"MSP430F5529", true}, {"MSP430G2553", false}})
    {
        SCOPED_TRACE(model);
        chip_state chip = Chip(model);
        // A new chip's code memory is erased already, so one byte is programmed to make the effect
        // of the erase visible.
        chip.code[0] = 0x00;
        probe_session probe;
        int32_t version = 0;
        ASSERT_EQ(probe.initialize(chip, "USB", &version), 0);
        ASSERT_EQ(probe.vcc(chip, 3000), 0);
        // open_device has deliberately not been called; the session is only initialized and
        // powered.
        EXPECT_EQ(probe.erase(chip, MSP430_ERASE_TOTAL, 0, 0), works ? 0 : kFailure);
        EXPECT_EQ(chip.code[0], works ? 0xFF : 0x00);
        if (!works)
        {
            // The first families have no JTAG mailbox to erase through.
            EXPECT_EQ(probe.last_error(), MSP430_ERR_ERASE);
        }
    }
}

TEST_F(Model, AChipWithoutInformationMemory)
{
    chip_state chip = Chip("MSP430FR2311");
    EXPECT_EQ(chip.info.size(), 0u);
    EXPECT_EQ(chip.layout.code_start, 0xF100);
    Open(chip);
    EXPECT_EQ(Read(0x1800, 4), Bytes(4, 0xFF));  // nothing there
    // A write to addresses without memory is reported as done, just as the read above returns 0xFF
    // without an error.
    ASSERT_EQ(Write(0x1800, {0x00}), 0);
    EXPECT_EQ(m_probe.erase(chip, MSP430_ERASE_ALL, 0, 0), 0);
    uint8_t id[2] = {};
    // The id is read from the chip itself, not through the probe, and is stored low byte first.
    ASSERT_TRUE(chip.read(0x1A04, id[0]) && chip.read(0x1A05, id[1]));
    EXPECT_EQ(id[0] | id[1] << 8, 0x82F0);  // the table's device id word
}

TEST_F(Model, EveryRamRangeHoldsItsBytes)
{
    chip_state chip = Chip("MSP430F5359");  // 0x1C00-0x63FF and 0xF0000-0xFBFFF
    ASSERT_EQ(chip.layout.ram_count, 2);
    Open(chip);
    ASSERT_EQ(Write(0x63FF, {0x11}), 0);
    ASSERT_EQ(Write(0xF0000, {0x22}), 0);
    // 0xFBFFF is the last address of the second range. The write succeeds as a whole, 0x33 is
    // kept, and the byte for 0xFC000 is dropped, so it reads back as 0xFF.
    ASSERT_EQ(Write(0xFBFFF, {0x33, 0x44}), 0);  // the second byte lies past the RAM
    EXPECT_EQ(Read(0x63FF, 2), (Bytes{0x11, 0xFF}));
    EXPECT_EQ(Read(0xF0000, 1), (Bytes{0x22}));
    EXPECT_EQ(Read(0xFBFFF, 2), (Bytes{0x33, 0xFF}));
}

TEST(ChipModels, DeviceIdsFollowTheTable)
{
    // The same kind of number is stored in two orders: at 0x0FF0 the high byte comes first (0xF149
    // as F1 49), at 0x1A04 the low byte (0x8169 as 69 81).
    const struct
    {
        const char* model;
        uint16_t id;
        int32_t at;
        Bytes bytes;
    } cases[] = {
        {"MSP430F149", 0xF149, 0x0FF0, {0xF1, 0x49}},   // the table's word 0x49F1, high byte first
        {"MSP430F2274", 0xF227, 0x0FF0, {0xF2, 0x27}},  // a family id, not the name's digits
        {"MSP430G2553", 0x2553, 0x0FF0, {0x25, 0x53}},  // not in the table: from the name
        {"MSP430F5529", 0x2955, 0x1A04, {0x55, 0x29}},  // the descriptor's word
        {"MSP430FR5969", 0x8169, 0x1A04, {0x69, 0x81}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.model);
        const chip_state chip = Chip(c.model);
        EXPECT_EQ(chip.device_id(), c.id);
        Bytes read(2);
        ASSERT_TRUE(chip.read(c.at, read.data(), 2));
        EXPECT_EQ(read, c.bytes);
    }
}

}  // namespace
