// What a chip tells about itself: its device id (read through memory and in
// the device record), its RAM, and the device record in both generations'
// layouts.

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "chip_state.h"
#include "device_record.h"
#include "msp430_values.h"
#include "probe_session.h"
#include "sim_test_support.h"
#include "state_store.h"

namespace {

using namespace msp430sim;

chip_layout G2553()
{
    return simtest::Layout("MSP430G2553", 0xC000, 0x4000, 0x1000, 0x100);
}

chip_layout F5529()
{
    chip_layout layout = simtest::Layout("MSP430F5529", 0x4400, 0x20000, 0x1800, 0x200);
    layout.info_segment = 128;
    return layout;
}

chip_layout F149()
{
    return simtest::Layout("MSP430F149", 0x1100, 0xEF00, 0x1000, 0x100);
}

TEST(DeviceId, ComesFromTheModelsNumber)
{
    const std::pair<const char*, uint16_t> cases[] = {
        {"MSP430G2553", 0x2553},  {"MSP430F149", 0xF149},  {"MSP430F5529", 0x5529},
        {"msp430fr5969", 0x5969}, {"CC430F6137", 0x6137},  {"MSP430F67791A", 0x6779},
        {"MSP430F13", 0xFF13},    {"MSP430I2040", 0x2040}, {"MYCHIP", 0xFFFF},
    };
    for (const auto& [model, id] : cases)
        EXPECT_EQ(model_device_id(model), id) << model;
}

struct RamCase
{
    chip_layout layout;
    int32_t first, last;
};

class DefaultRam : public testing::TestWithParam<RamCase>
{
};

TEST_P(DefaultRam, FitsBelowTheFlashAndTheIdBytes)
{
    const RamCase& c = GetParam();
    const chip_state chip = new_chip(c.layout);
    EXPECT_EQ(chip.layout.ram_start, c.first);
    EXPECT_EQ(chip.layout.ram_start + chip.layout.ram_size - 1, c.last);
    EXPECT_EQ(chip.ram.size(), static_cast<size_t>(chip.layout.ram_size));
    EXPECT_FALSE(chip.identification().bytes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultRam,
    testing::Values(
        // Chips of the table of parts have its RAM (the F5529's two ranges are one).
        RamCase{G2553(), 0x0200, 0x03FF}, RamCase{F149(), 0x0200, 0x09FF}, RamCase{F5529(), 0x1C00, 0x43FF},
        RamCase{simtest::Layout("MSP430F2619", 0x2100, 0x1DF00, 0x1000, 0x100), 0x1100, 0x20FF},
        // Others get RAM by the size of their code memory.
        RamCase{simtest::Layout("SMALL", 0xF800, 0x800, 0x1000, 0x100), 0x0200, 0x02FF},  // at least 256
        // 120 KiB of code would ask for 3840 bytes; cut short below the id bytes.
        RamCase{simtest::Layout("MYF2619", 0x2100, 0x1DF00, 0x1000, 0x100), 0x0200, 0x0FEF},
        // Flash right above the RAM's place cuts it short.
        RamCase{simtest::Layout("TIGHT", 0x1C00 + 0x100, 0xE000, 0x1800, 0x200), 0x1C00, 0x1CFF}));

TEST(Ram, AGivenRamMustNotOverlapFlashOrIdBytes)
{
    chip_layout layout = G2553();
    layout.ram_start = 0x1000;
    layout.ram_size = 0x100;
    EXPECT_THROW(new_chip(layout), std::runtime_error);
    layout.ram_start = 0x0F00;
    layout.ram_size = 0x100;
    try
    {
        new_chip(layout);
        FAIL() << "RAM over the id bytes was accepted";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_NE(std::string(e.what()).find("0x0FF0-0x0FFF"), std::string::npos) << e.what();
    }
    layout.ram_start = 0x0200;
    layout.ram_size = 0x800;
    const chip_state chip = new_chip(layout);
    EXPECT_TRUE(chip.is_ram(0x09FF));
    EXPECT_FALSE(chip.is_ram(0x0A00));
}

struct IdReadCase
{
    chip_layout layout;
    int32_t address;
    std::vector<uint8_t> bytes;
};

class IdRead : public testing::TestWithParam<IdReadCase>
{
};

TEST_P(IdRead, TheIdIsReadableWhereTheFamilyKeepsIt)
{
    const IdReadCase& c = GetParam();
    chip_state chip = new_chip(c.layout);
    probe_session probe;
    int32_t version = 0;
    ASSERT_EQ(probe.initialize(chip, "USB", &version), 0);
    ASSERT_EQ(probe.vcc(chip, 3000), 0);
    ASSERT_EQ(probe.open_device(chip, "DEVICE_UNKNOWN", "", 0, 0, 0), 0);
    std::vector<uint8_t> read(c.bytes.size());
    ASSERT_EQ(probe.memory(chip, c.address, reinterpret_cast<char*>(read.data()), int32_t(read.size()),
                           MSP430_MEMORY_READ),
              0);
    EXPECT_EQ(read, c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, IdRead,
                         testing::Values(IdReadCase{G2553(), 0x0FF0, {0x25, 0x53}},  // high byte first
                                         IdReadCase{F149(), 0x0FF0, {0xF1, 0x49}},
                                         // The table's device id word, low byte first.
                                         IdReadCase{F5529(), 0x1A04, {0x55, 0x29}}));

TEST(IdRead, TheDescriptorsCheckValueCoversItsData)
{
    const id_block block = new_chip(F5529()).identification();
    ASSERT_EQ(block.start, 0x1A00);
    ASSERT_EQ(block.bytes.size(), 8u);
    // CRC-CCITT of the bytes after the check value, computed bit by bit.
    uint16_t crc = 0xFFFF;
    for (size_t i = 4; i < block.bytes.size(); ++i)
        for (int bit = 7; bit >= 0; --bit)
        {
            const bool feedback = ((crc >> 15) & 1) != ((block.bytes[i] >> bit) & 1);
            crc = static_cast<uint16_t>((crc << 1) ^ (feedback ? 0x1021 : 0));
        }
    EXPECT_EQ(block.bytes[2] | block.bytes[3] << 8, crc);
}

uint32_t Field(const std::vector<uint8_t>& record, size_t offset, size_t width = 2)
{
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i)
        value |= uint64_t(record.at(offset + i)) << (8 * i);
    return static_cast<uint32_t>(value);
}

TEST(DeviceRecord, DescribesTheChipInTheVendorsLayout)
{
    const chip_state chip = new_chip(G2553());
    const std::vector<uint8_t> record = device_record(chip, library_generation::current);
    ASSERT_EQ(record.size(), size_t(184));  // as 3.15 copies it
    EXPECT_EQ(Field(record, 0), 0xAA55u);
    // The database's index and family description, not the device id and part.
    EXPECT_EQ(Field(record, MSP430_DEVICE_ID), database_index("MSP430G2553"));
    EXPECT_STREQ(reinterpret_cast<const char*>(record.data() + MSP430_DEVICE_NAME), "MSP430G2xx3");
    EXPECT_EQ(Field(record, MSP430_DEVICE_MAIN_START), 0xC000u);
    EXPECT_EQ(Field(record, MSP430_DEVICE_INFO_START), 0x1000u);
    EXPECT_EQ(Field(record, MSP430_DEVICE_INFO_END), 0x10FFu);
    EXPECT_EQ(Field(record, MSP430_DEVICE_RAM_START), 0x0200u);
    EXPECT_EQ(Field(record, MSP430_DEVICE_RAM_END), 0x03FFu);
    EXPECT_EQ(Field(record, MSP430_DEVICE_MAIN_END, 4), 0xFFFFu);
    EXPECT_EQ(Field(record, MSP430_DEVICE_VCC_MIN), 1800u);
    EXPECT_EQ(Field(record, MSP430_DEVICE_VCC_MAX), 3600u);
    EXPECT_GT(Field(record, MSP430_DEVICE_BREAKPOINTS), 0u);
    EXPECT_EQ(Field(record, MSP430_DEVICE_BSL_START), 0x0C00u);
    EXPECT_EQ(Field(record, MSP430_DEVICE_BSL_END), 0x0FFFu);
}

TEST(DeviceRecord, TheOldGenerationWidensMainEndAndMovesWhatFollows)
{
    const chip_state chip = new_chip(F5529());
    const std::vector<uint8_t> current = device_record(chip, library_generation::current);
    const std::vector<uint8_t> legacy = device_record(chip, library_generation::legacy);
    ASSERT_EQ(current.size(), size_t(184));
    ASSERT_EQ(legacy.size(), size_t(112 + 4));  // 3.4's record: 3.5's, widened
    // Everything before main end is the same.
    EXPECT_TRUE(std::equal(current.begin(), current.begin() + MSP430_DEVICE_MAIN_END, legacy.begin()));
    EXPECT_EQ(Field(current, MSP430_DEVICE_MAIN_END, 4), 0x243FFu);
    EXPECT_EQ(Field(legacy, MSP430_DEVICE_MAIN_END, 4), 0x243FFu);
    EXPECT_EQ(Field(legacy, MSP430_DEVICE_MAIN_END + 4, 4), 0u);
    EXPECT_EQ(Field(current, MSP430_DEVICE_BSL_START), 0x1000u);
    EXPECT_EQ(Field(legacy, MSP430_DEVICE_BSL_START + 4), 0x1000u);
    EXPECT_EQ(Field(legacy, MSP430_DEVICE_BSL_END + 4), 0x17FFu);
    EXPECT_EQ(Field(current, MSP430_DEVICE_RAM_START), 0x1C00u);
}

TEST(DeviceRecord, NamesTheFamilyAndAStableIndex)
{
    const std::pair<const char*, const char*> cases[] = {
        {"MSP430G2553", "MSP430G2xx3"}, {"msp430g2452", "MSP430G2xx2"},   {"MSP430F149", "MSP430F1x9"},
        {"MSP430F5529", "MSP430F5xx9"}, {"MSP430FR5969", "MSP430FR5xx9"}, {"CC430F5137", "CC430F5xx7"},
        {"MSP430C11", "MSP430C11"},     {"MSP430F47197", "MSP430F4xxx7"}, {"XYZ", "XYZ"},
    };
    for (const auto& [model, family] : cases)
        EXPECT_EQ(family_description(model), family) << model;
    EXPECT_EQ(database_index("MSP430G2553"), database_index("msp430g2553"));
    EXPECT_NE(database_index("MSP430G2553"), database_index("MSP430G2452"));
    EXPECT_LT(database_index("MSP430F5529"), 1000);
}

TEST(DeviceRecord, ALongNameIsCutAndEndsInAZero)
{
    chip_layout layout = G2553();
    layout.model = std::string(40, 'X');
    const std::vector<uint8_t> record = device_record(new_chip(layout), library_generation::current);
    EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(record.data() + MSP430_DEVICE_NAME)),
              size_t(MSP430_DEVICE_NAME_SIZE - 1));
}

TEST(DeviceRecord, GetFoundDeviceCopiesAsMuchAsAsked)
{
    chip_state chip = new_chip(G2553());
    probe_session probe;
    int32_t version = 0;
    ASSERT_EQ(probe.initialize(chip, "USB", &version), 0);
    ASSERT_EQ(probe.vcc(chip, 3000), 0);
    ASSERT_EQ(probe.open_device(chip, "DEVICE_UNKNOWN", "", 0, 0, 0), 0);
    const std::vector<uint8_t> record = device_record(chip, library_generation::current);
    for (int32_t count : {0, 4, 100, 112, 184, 200})
    {
        std::vector<uint8_t> buffer(256, 0xEE);
        ASSERT_EQ(probe.get_found_device(chip, reinterpret_cast<char*>(buffer.data()), count), 0) << count;
        const size_t copied = std::min<size_t>(size_t(count), record.size());
        EXPECT_TRUE(std::equal(record.begin(), record.begin() + std::ptrdiff_t(copied), buffer.begin()))
            << count;
        EXPECT_TRUE(std::all_of(buffer.begin() + std::ptrdiff_t(copied), buffer.end(), [](uint8_t b) {
            return b == 0xEE;
        })) << count;
    }
    char buffer[4];
    EXPECT_NE(probe.get_found_device(chip, buffer, -1), 0);
    EXPECT_EQ(probe.last_error(), MSP430_ERR_PARAMETER);
    EXPECT_NE(probe.get_found_device(chip, nullptr, 4), 0);
}

TEST(StateFileRam, RamRegistersAndCpuSurviveARoundTrip)
{
    chip_state chip = new_chip(F5529());
    chip.ram.front() = 0x0A;  // a line end in the data
    chip.ram.back() = 0x5A;
    chip.registers[kPc] = 0x14400;
    chip.registers[15] = 0xFFFFF;
    chip.cpu_running = true;
    const chip_state back = parse_state(format_state(chip));
    EXPECT_EQ(back.ram, chip.ram);
    EXPECT_EQ(back.registers, chip.registers);
    EXPECT_TRUE(back.cpu_running);
    EXPECT_EQ(back.layout.ram_start, 0x1C00);
    EXPECT_EQ(format_state(back), format_state(chip));
}

// A chip saved by the build before RAM existed keeps its flash and gets its
// default RAM.
TEST(StateFileRam, AFirstVersionStateIsStillRead)
{
    chip_state chip = new_chip(G2553());
    chip.code[0] = 0x12;
    chip.code[0x3FFE] = 0x00;  // reset vector 0xC000
    chip.code[0x3FFF] = 0xC0;
    std::string text = "msp430sim state 1\nmodel MSP430G2553\ncode_start C000\ncode_size 4000\n"
                       "info_start 1000\ninfo_size 100\nmain_segment 200\ninfo_segment 40\nsupply ok\n"
                       "probe_vcc 3000\nfirmware current\nfuse intact\nconnection 2 1 1\ntrace on\ndata\n";
    text.append(chip.code.begin(), chip.code.end());
    text.append(chip.info.begin(), chip.info.end());
    const chip_state back = parse_state(text);
    EXPECT_EQ(back.code, chip.code);
    EXPECT_EQ(back.info, chip.info);
    EXPECT_EQ(back.layout.ram_start, 0x0200);
    EXPECT_EQ(back.ram, std::vector<uint8_t>(0x200, 0x00));
    EXPECT_EQ(back.registers[kPc], 0xC000);
    EXPECT_EQ(back.supply, supply_kind::ok);
    EXPECT_EQ(back.last_connection, (connection_record{true, 2, true, false}));
    EXPECT_TRUE(back.trace);
    EXPECT_EQ(format_state(back).rfind("msp430sim state 2\n", 0), 0u);
}

}  // namespace
