// What a chip tells about itself: its device id (read through memory and in
// the device record), its RAM, and the device record in both generations'
// layouts.

#include <algorithm>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "chip_state.h"
#include "chipcatalog.h"
#include "devicedb.h"
#include "device_record.h"
#include "msp430_values.h"
#include "probe_session.h"
#include "sim_test_support.h"
#include "state_store.h"

namespace {

using namespace msp430sim;

// The arguments are the start and size of code memory, then the start and size of information
// memory: 0xC000 + 0x4000 - 1 gives the 0xFFFF, and 0x1000 + 0x100 - 1 the 0x10FF, that the record
// tests expect.
chip_layout G2553()
{
    return simtest::Layout("MSP430G2553", 0xC000, 0x4000, 0x1000, 0x100);
}

chip_layout F5529()
{
    // Code memory ends at 0x4400 + 0x20000 - 1 = 0x243FF, past 16 bits, so the tests on this chip
    // show whether the end of main memory is carried in full.
    chip_layout layout = simtest::Layout("MSP430F5529", 0x4400, 0x20000, 0x1800, 0x200);
    layout.info_segment = 128;
    return layout;
}

chip_layout F149()
{
    return simtest::Layout("MSP430F149", 0x1100, 0xEF00, 0x1000, 0x100);
}

// The digits after the family letters are read as four hex digits. Short numbers come out as if
// filled with F from the left (13 gives 0xFF13), long ones keep their first four digits (67791
// gives 0x6779), and a name without digits gives 0xFFFF. Small letters in the name work too.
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

// Both bounds are inclusive addresses, so the RAM expected is last - first + 1 bytes long.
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
    // The bounds are read from the new chip's own layout, not from the case's, because new_chip
    // settles where the RAM lies.
    const RamCase& c = GetParam();
    const chip_state chip = new_chip(c.layout);
    EXPECT_EQ(chip.layout.ram_start, c.first);
    EXPECT_EQ(chip.layout.ram_start + chip.layout.ram_size - 1, c.last);
    // The layout and the bytes held must agree in size, or an address inside the layout's RAM
    // could index past the buffer.
    EXPECT_EQ(chip.ram.size(), static_cast<size_t>(chip.layout.ram_size));
    EXPECT_FALSE(chip.identification().bytes.empty());
}

// MSP430F2619 and MYF2619 have the same memories and differ only in name, which shows that the
// name picks between the table's RAM and the rule by size. For MYF2619, 0x0200 + 3840 - 1 would be
// 0x10FF; stopping at 0x0FEF leaves 3568 bytes. TIGHT is left with the 256 bytes between 0x1C00
// and its code at 0x1D00.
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
    // 0x1000-0x10FF is exactly the information memory of this layout.
    layout.ram_start = 0x1000;
    layout.ram_size = 0x100;
    EXPECT_THROW(new_chip(layout), std::runtime_error);
    // 0x0F00-0x0FFF stays clear of information memory, so only the id bytes from 0x0FF0 on can
    // make this one fail.
    layout.ram_start = 0x0F00;
    layout.ram_size = 0x100;
    // EXPECT_THROW would check only the type of the exception. Catching it by hand lets the test
    // look at the message, which has to name the range that was hit.
    try
    {
        new_chip(layout);
        FAIL() << "RAM over the id bytes was accepted";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_NE(std::string(e.what()).find("0x0FF0-0x0FFF"), std::string::npos) << e.what();
    }
    // A RAM that fits is taken as given, even though the table has only 0x200 bytes for this part:
    // 0x0200 + 0x800 - 1 = 0x09FF is the last RAM address, and 0x0A00 is already outside.
    layout.ram_start = 0x0200;
    layout.ram_size = 0x800;
    const chip_state chip = new_chip(layout);
    EXPECT_TRUE(chip.is_ram(0x09FF));
    EXPECT_FALSE(chip.is_ram(0x0A00));
}

// The number of expected bytes also sets how many are read, starting at the address.
struct IdReadCase
{
    chip_layout layout;
    int32_t address;
    std::vector<uint8_t> bytes;
};

class IdRead : public testing::TestWithParam<IdReadCase>
{
};

// The session has to be initialized, powered at 3000 mV and have a device open before memory is
// read, so each step is an ASSERT: a later one would fail for the wrong reason.
TEST_P(IdRead, TheIdIsReadableWhereTheFamilyKeepsIt)
{
    const IdReadCase& c = GetParam();
    chip_state chip = new_chip(c.layout);
    probe_session probe;
    int32_t version = 0;
    ASSERT_EQ(probe.initialize(chip, "USB", &version), 0);
    ASSERT_EQ(probe.vcc(chip, 3000), 0);
    ASSERT_EQ(probe.open_device(chip, "DEVICE_UNKNOWN", "", 0, 0, 0), 0);
    // The buffer starts as zeros and no expected byte is zero, so a read that reports success
    // without filling it still fails the comparison.
    std::vector<uint8_t> read(c.bytes.size());
    ASSERT_EQ(probe.memory(chip, c.address, reinterpret_cast<char*>(read.data()), int32_t(read.size()),
                           MSP430_MEMORY_READ),
              0);
    EXPECT_EQ(read, c.bytes);
}

// The byte order differs by family: the id 0x2553 is stored as 25 53 at 0x0FF0, while the F5529's
// bytes 55 29 at 0x1A04 form the word 0x2955.
INSTANTIATE_TEST_SUITE_P(Cases, IdRead,
                         testing::Values(IdReadCase{G2553(), 0x0FF0, {0x25, 0x53}},  // high byte first
                                         IdReadCase{F149(), 0x0FF0, {0xF1, 0x49}},
                                         // The table's device id word, low byte first.
                                         IdReadCase{F5529(), 0x1A04, {0x55, 0x29}}));

TEST(IdRead, TheDescriptorsCheckValueCoversItsData)
{
    // The eight bytes are laid out so that bytes 2 and 3 hold the check value and bytes 4 to 7 are
    // what it covers. Byte 4 is address 0x1A04, where the device id starts.
    const id_block block = new_chip(F5529()).identification();
    ASSERT_EQ(block.start, 0x1A00);
    // This must hold before the indexing below, which reads up to byte 7.
    ASSERT_EQ(block.bytes.size(), 8u);
    // CRC-CCITT of the bytes after the check value, computed bit by bit.
    uint16_t crc = 0xFFFF;
    // Bits go in from the highest to the lowest; the other order would give a different check
    // value.
    for (size_t i = 4; i < block.bytes.size(); ++i)
        for (int bit = 7; bit >= 0; --bit)
        {
            // The bit shifted out of the register is compared with the data bit, and the
            // polynomial is applied only where they differ. The first data byte is 0x55, whose top
            // bit is 0: with the register at 0xFFFF the bits differ, so it becomes 0xFFFE ^ 0x1021
            // = 0xEFDF. The next data bit is 1 and equals the register's top bit, so that step
            // only shifts, to 0xDFBE.
            const bool feedback = ((crc >> 15) & 1) != ((block.bytes[i] >> bit) & 1);
            crc = static_cast<uint16_t>((crc << 1) ^ (feedback ? 0x1021 : 0));
        }
    // The check value is stored low byte first. The shift binds tighter than the |, so no brackets
    // are needed.
    EXPECT_EQ(block.bytes[2] | block.bytes[3] << 8, crc);
}

// Reads a little-endian number out of a record: the bytes FF 43 02 00 with a width of 4 give
// 0x243FF. The result has 32 bits, so a width above 4 would lose the upper bytes. at() throws on
// an offset past the end, so a record that is too short fails the test instead of reading stray
// memory.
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
    // The end of main memory is the one address here read as four bytes; the others are 16-bit
    // fields.
    EXPECT_EQ(Field(record, MSP430_DEVICE_MAIN_END, 4), 0xFFFFu);
    EXPECT_EQ(Field(record, MSP430_DEVICE_VCC_MIN), 1800u);
    EXPECT_EQ(Field(record, MSP430_DEVICE_VCC_MAX), 3600u);
    // Only a count above zero is asked for, so the test does not fix the number of breakpoints.
    EXPECT_GT(Field(record, MSP430_DEVICE_BREAKPOINTS), 0u);
    EXPECT_EQ(Field(record, MSP430_DEVICE_BSL_START), 0x0C00u);
    EXPECT_EQ(Field(record, MSP430_DEVICE_BSL_END), 0x0FFFu);
}

// The legacy record holds the end of main memory in eight bytes instead of four. Every field
// behind it therefore sits four bytes later, which is why 4 is added to the offsets of the BSL
// fields when they are read from the legacy record.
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
    // This is the upper half of the widened field. It has to be zero, or a client reading all
    // eight bytes would see a wrong address.
    EXPECT_EQ(Field(legacy, MSP430_DEVICE_MAIN_END + 4, 4), 0u);
    EXPECT_EQ(Field(current, MSP430_DEVICE_BSL_START), 0x1000u);
    EXPECT_EQ(Field(legacy, MSP430_DEVICE_BSL_START + 4), 0x1000u);
    EXPECT_EQ(Field(legacy, MSP430_DEVICE_BSL_END + 4), 0x17FFu);
    EXPECT_EQ(Field(current, MSP430_DEVICE_RAM_START), 0x1C00u);
}

TEST(DeviceRecord, ALongNameIsCutAndEndsInAZero)
{
    chip_layout layout = G2553();
    // The name is longer than the field and belongs to no known part, so the record carries the
    // name itself, cut to fit. A length of one less than the field's size means the last byte is
    // the closing zero.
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
    // The counts cover nothing at all, part of the record, exactly its 184 bytes, and more than it
    // has. With 200 the call still succeeds, and only 184 bytes are copied.
    for (int32_t count : {0, 4, 100, 112, 184, 200})
    {
        // The 0xEE filling makes any write past the expected length visible, because everything
        // behind the copied part must still hold it.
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
    // A negative count and a missing buffer are both refused. The error number is checked for the
    // count only.
    EXPECT_NE(probe.get_found_device(chip, buffer, -1), 0);
    EXPECT_EQ(probe.last_error(), MSP430_ERR_PARAMETER);
    EXPECT_NE(probe.get_found_device(chip, nullptr, 4), 0);
}

TEST(StateFileRam, RamRegistersAndCpuSurviveARoundTrip)
{
    chip_state chip = new_chip(F5529());
    // The saved text is followed by raw memory bytes, so a reader that went on splitting at line
    // ends would break off at this byte. The last RAM byte is set as well, to show that the block
    // is kept to its end.
    chip.ram.front() = 0x0A;  // a line end in the data
    chip.ram.back() = 0x5A;
    // Both register values need more than 16 bits, and 0xFFFFF is the largest 20-bit value, so
    // storing registers as 16-bit words would fail here.
    chip.registers[kPc] = 0x14400;
    chip.registers[15] = 0xFFFFF;
    chip.cpu_running = true;
    const chip_state back = parse_state(format_state(chip));
    EXPECT_EQ(back.ram, chip.ram);
    EXPECT_EQ(back.registers, chip.registers);
    EXPECT_TRUE(back.cpu_running);
    EXPECT_EQ(back.layout.ram_start, 0x1C00);
    // Saving the chip that was read back must give the same text. This also covers the saved
    // fields that have no check of their own above.
    EXPECT_EQ(format_state(back), format_state(chip));
}

// A chip saved by the build before RAM existed keeps its flash and gets its
// default RAM.
TEST(StateFileRam, AFirstVersionStateIsStillRead)
{
    chip_state chip = new_chip(G2553());
    chip.code[0] = 0x12;
    // Index 0x3FFE is address 0xFFFE - 0xC000. The two bytes are low byte first, so 00 C0 means
    // 0xC000.
    chip.code[0x3FFE] = 0x00;  // reset vector 0xC000
    chip.code[0x3FFF] = 0xC0;
    std::string text = "msp430sim state 1\nmodel MSP430G2553\ncode_start C000\ncode_size 4000\n"
                       "info_start 1000\ninfo_size 100\nmain_segment 200\ninfo_segment 40\nsupply ok\n"
                       "probe_vcc 3000\nfirmware current\nfuse intact\nconnection 2 1 1\ntrace on\ndata\n";
    // Code memory comes first and information memory second, directly after the data line and with
    // nothing between them; the reader can split them only by the sizes in the header.
    text.append(chip.code.begin(), chip.code.end());
    text.append(chip.info.begin(), chip.info.end());
    const chip_state back = parse_state(text);
    EXPECT_EQ(back.code, chip.code);
    EXPECT_EQ(back.info, chip.info);
    EXPECT_EQ(back.layout.ram_start, 0x0200);
    EXPECT_EQ(back.ram, std::vector<uint8_t>(0x200, 0x00));
    // The old text has no registers, so the program counter is expected to come from the reset
    // vector set above.
    EXPECT_EQ(back.registers[kPc], 0xC000);
    EXPECT_EQ(back.supply, supply_kind::ok);
    EXPECT_EQ(back.last_connection, (connection_record{true, 2, true, false}));
    EXPECT_TRUE(back.trace);
    // rfind with position 0 finds the text only at the very start, so the result 0 means "begins
    // with". Once saved again, the chip is in the second version's format.
    EXPECT_EQ(format_state(back).rfind("msp430sim state 2\n", 0), 0u);
}

}  // namespace

namespace {

// A fresh chip of a part of the table, made with the given id word (-1: the
// part's first), with a device opened on it as a client opens one.
struct OpenChip
{
    chip_state chip;
    probe_session probe;
    // It stays -1 unless every step up to open_device was reached. Tests must check it before they
    // use the chip, because a constructor cannot contain a fatal ASSERT.
    int32_t status = -1;

    OpenChip(const std::string& model, int32_t idVersion)
    {
        chip_layout layout;
        if (!catalog_layout(model, layout))
            return;
        // The id word has to be in the layout before new_chip builds the chip from it.
        layout.id_version = idVersion;
        chip = new_chip(layout);
        int32_t version = 0;
        // The && stops at the first step that fails, so no device is opened on a session that is
        // not ready.
        if (probe.initialize(chip, "USB", &version) == 0 && probe.vcc(chip, 3000) == 0)
            status = probe.open_device(chip, "DEVICE_UNKNOWN", "", 0, 0, 0);
    }

    std::vector<uint8_t> Record()
    {
        std::vector<uint8_t> record(MSP430_DEVICE_RECORD_SIZE);
        EXPECT_EQ(probe.get_found_device(chip, reinterpret_cast<char*>(record.data()), int32_t(record.size())),
                  0);
        return record;
    }
};

// An area the chip does not have appears in the record as 0, so emptiness is tested before the
// bounds are used. The cast keeps the low 16 bits: 0x14400 would become 0x4400.
uint16_t Low16(const DeviceDbArea& area)
{
    return area.Empty() ? 0 : static_cast<uint16_t>(area.nFirst);
}

uint16_t High16(const DeviceDbArea& area)
{
    return area.Empty() ? 0 : static_cast<uint16_t>(area.nLast);
}

// The record's fields against the entry they come from, as the debug
// library fills them.
void ExpectRecordOfEntry(const std::vector<uint8_t>& record, int index, const std::string& what)
{
    // The result is dereferenced at once, so the index has to be one the database has.
    const DeviceDbEntry& e = *DeviceDbAt(index);
    EXPECT_EQ(Field(record, MSP430_DEVICE_ID), uint32_t(index)) << what;
    EXPECT_STREQ(reinterpret_cast<const char*>(record.data() + MSP430_DEVICE_NAME), e.szDescription) << what;
    EXPECT_EQ(Field(record, MSP430_DEVICE_EMULATION), e.nEmulation) << what;
    // The value 3 in the database appears as 1 in the record; the other values pass through
    // unchanged.
    EXPECT_EQ(Field(record, MSP430_DEVICE_CLOCK_CONTROL), e.nClockControl == 3 ? 1u : e.nClockControl) << what;
    EXPECT_EQ(Field(record, MSP430_DEVICE_VCC_MIN), e.nVccMin) << what;
    EXPECT_EQ(Field(record, MSP430_DEVICE_VCC_MAX), e.nVccMax) << what;
    EXPECT_EQ(Field(record, MSP430_DEVICE_TEST_VPP), uint32_t(e.bTestVpp)) << what;
    EXPECT_EQ(Field(record, MSP430_DEVICE_MAIN_START), Low16(e.main)) << what;
    EXPECT_EQ(Field(record, MSP430_DEVICE_MAIN_END, 4), uint32_t(e.main.nLast)) << what;
    EXPECT_EQ(Field(record, MSP430_DEVICE_INFO_START), Low16(e.info)) << what;
    EXPECT_EQ(Field(record, MSP430_DEVICE_INFO_END), High16(e.info)) << what;
    EXPECT_EQ(Field(record, MSP430_DEVICE_BSL_START), Low16(e.bsl)) << what;
    EXPECT_EQ(Field(record, MSP430_DEVICE_BSL_END), High16(e.bsl)) << what;
    EXPECT_EQ(Field(record, MSP430_DEVICE_RAM2_START), Low16(e.ram2)) << what;
    EXPECT_EQ(Field(record, MSP430_DEVICE_LCD_START), Low16(e.lcd)) << what;
    // USB RAM next to the RAM widens it.
    uint16_t ramStart = Low16(e.ram), ramEnd = High16(e.ram);
    if (!e.usbRam.Empty())
    {
        // The start moves down only for a USB RAM that begins lower and not at 0. For example, RAM
        // at 0x2400-0x43FF with USB RAM at 0x1C00-0x23FF gives one range, 0x1C00-0x43FF.
        ramStart = e.usbRam.nFirst > 0 && Low16(e.usbRam) < ramStart ? Low16(e.usbRam) : ramStart;
        ramEnd = std::max(ramEnd, High16(e.usbRam));
    }
    EXPECT_EQ(Field(record, MSP430_DEVICE_RAM_START), ramStart) << what;
    EXPECT_EQ(Field(record, MSP430_DEVICE_RAM_END), ramEnd) << what;
    EXPECT_EQ(Field(record, 106), uint32_t(e.bFram)) << what;         // has FRAM
    EXPECT_EQ(Field(record, 108, 4), e.nMainSegment) << what;         // main segment size
}

}  // namespace

// Every part of the table the database knows, with each id word it is
// made with: the library's identification lands on the entry the table
// names, and the record is that entry's.
TEST(DeviceRecord, IsTheDatabaseEntryOfEveryPartAndIdWord)
{
    int parts = 0;
    for (const ChipFacts* p = ChipCatalogBegin(); p != ChipCatalogEnd(); ++p)
    {
        const DeviceDbPart* part = FindDeviceDbPart(p->szName);
        ASSERT_NE(part, nullptr) << p->szName;
        for (int i = 0; i < part->nIds; ++i)
        {
            const std::string what = std::string(p->szName) + " with id word " + std::to_string(part->ids[i].nVersion);
            OpenChip open(p->szName, part->ids[i].nVersion);
            ASSERT_EQ(open.status, 0) << what << ": " << open.probe.error_string(open.probe.last_error());
            // The way back is checked here: the id code the finished chip reports must lead to the
            // same entry that its id word was listed with.
            EXPECT_EQ(DeviceDbFind(open.chip.id_code()), part->idEntries[i]) << what;
            EXPECT_TRUE(DeviceDbPartHasEntry(*part, part->idEntries[i])) << what;
            ExpectRecordOfEntry(open.Record(), part->idEntries[i], what);
        }
        // The comparison adds 1 for a part with at least one id word and 0 otherwise, so parts
        // that ran no inner loop are not counted.
        parts += part->nIds > 0;
    }
    // Without this the test would also pass if the table were empty or the parts had no id words.
    EXPECT_GT(parts, 500);
}

// The id bytes where the library reads them: the first families' words at
// 0x0FF0 (version low byte first, revision, fab, self, config at 0x0FFD),
// the descriptor's id, revision and firmware revision at 0x1A04.
TEST(IdRead, TheBytesReadAreTheIdCodeTheDatabaseMatches)
{
    struct Case
    {
        const char* model;
        // With -1 the part's first id word is used; any other value is also expected back in the
        // id code.
        int32_t idVersion;
        const char* description;
    };
    const Case cases[] = {
        {"MSP430F149", -1, "MSP430F149"},     {"MSP430F133", -1, "MSP430F133"},
        {"MSP430F169", 0x69F1, "MSP430F169"}, {"MSP430F169", 0x6CF1, "MSP430F169"},
        {"MSP430F1101A", -1, "MSP430F11x1A"}, {"MSP430F1121", -1, "MSP430F11x1"},
        {"MSP430G2553", -1, "MSP430G2xx3"},   {"MSP430G2231", -1, "F20x2_G2x2x_G2x3x"},
        {"MSP430F2013", -1, "MSP430F20x3"},   {"MSP430F5529", -1, "MSP430F5529"},
        {"MSP430FR5969", -1, "MSP430FR5969"}, {"MSP430FR6047", 0x82EA, "MSP430FR6047"},
        {"MSP430FR5922", 0x8262, "MSP430FR5922"},
    };
    for (const Case& c : cases)
    {
        const std::string what = std::string(c.model) + " " + std::to_string(c.idVersion);
        OpenChip open(c.model, c.idVersion);
        ASSERT_EQ(open.status, 0) << what;
        const DeviceDbId code = open.chip.id_code();
        // Sixteen bytes reach from 0x0FF0 to 0x0FFF, so the config byte at 0x0FFD is bytes[13].
        // The descriptor case fills only the first four.
        uint8_t bytes[16] = {};
        if (open.chip.layout.descriptor)
        {
            ASSERT_EQ(open.probe.memory(open.chip, 0x1A04, reinterpret_cast<char*>(bytes), 4, MSP430_MEMORY_READ), 0);
            EXPECT_EQ(bytes[0] | bytes[1] << 8, code.nVersion) << what;
            EXPECT_EQ(bytes[2], code.nRevision) << what;
            EXPECT_EQ(bytes[3], code.nConfig) << what;
        }
        else
        {
            ASSERT_EQ(open.probe.memory(open.chip, 0x0FF0, reinterpret_cast<char*>(bytes), 16, MSP430_MEMORY_READ), 0);
            EXPECT_EQ(bytes[0] | bytes[1] << 8, code.nVersion) << what;
            EXPECT_EQ(bytes[2], code.nRevision) << what;
            EXPECT_EQ(bytes[3], code.nFab) << what;
            EXPECT_EQ(bytes[4] | bytes[5] << 8, code.nSelf) << what;
            // The top bit of this byte is not part of the config value and is masked off before
            // comparing.
            EXPECT_EQ(bytes[13] & 0x7F, code.nConfig) << what;
        }
        if (c.idVersion >= 0)
            EXPECT_EQ(code.nVersion, c.idVersion) << what;
        const std::vector<uint8_t> record = open.Record();
        EXPECT_STREQ(reinterpret_cast<const char*>(record.data() + MSP430_DEVICE_NAME), c.description) << what;
    }
}

// Parts that share an id word are told apart by the fuses: the F133 and the
// F149 read the same words at 0x0FF0 and are different entries.
TEST(IdRead, SharedIdWordsAreToldApartByTheFuses)
{
    OpenChip f133("MSP430F133", -1), f149("MSP430F149", -1);
    ASSERT_EQ(f133.status, 0);
    ASSERT_EQ(f149.status, 0);
    // The equal id words are checked first, because only then does the difference in the fuses
    // prove anything.
    EXPECT_EQ(f133.chip.id_code().nVersion, f149.chip.id_code().nVersion);
    EXPECT_NE(f133.chip.id_code().nFuses, f149.chip.id_code().nFuses);
    const std::vector<uint8_t> a = f133.Record(), b = f149.Record();
    EXPECT_NE(Field(a, MSP430_DEVICE_ID), Field(b, MSP430_DEVICE_ID));
    EXPECT_EQ(Field(a, MSP430_DEVICE_MAIN_START), 0xE000u);  // 8 KB
    EXPECT_EQ(Field(b, MSP430_DEVICE_MAIN_START), 0x1100u);  // 60 KB
}

TEST(StateFileIdWord, TheOtherIdWordSurvivesAndOldFilesGetThePartsFirst)
{
    chip_layout layout;
    ASSERT_TRUE(catalog_layout("MSP430F169", layout));
    layout.id_version = 0x6CF1;
    const std::string text = format_state(new_chip(layout));
    EXPECT_EQ(parse_state(text).layout.id_version, 0x6CF1);
    EXPECT_EQ(parse_state(text).id_code().nVersion, 0x6CF1);
    // A file written before chips carried their id word.
    std::string old = text;
    const size_t line = old.find("id_word ");
    ASSERT_NE(line, std::string::npos);
    // Removes the whole line with its line end. If the line starts at 100 and its line end is at
    // 113, then 113 + 1 - 100 = 14 characters go, and the next line moves up into its place.
    old.erase(line, old.find('\n', line) + 1 - line);
    // The layout keeps -1 for "not given", while the id code already answers with the part's first
    // word, 0x69F1.
    EXPECT_EQ(parse_state(old).layout.id_version, -1);
    EXPECT_EQ(parse_state(old).id_code().nVersion, 0x69F1);
}
