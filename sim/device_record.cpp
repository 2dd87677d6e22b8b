/*
 * Describes the simulated chip as packed little-endian bytes, drawing on the device database's
 * entry where the chip is identified and on its own layout with generic defaults where it is not.
 * The record builder first settles the bounds of each memory area, lets a found entry overwrite
 * them, and only then writes fields into a zero-filled buffer, so a field that is not set reads 0.
 * Up to the end of main memory both generations share offsets; later fields move by four bytes in
 * the legacy one. The lookups by model name need no chip and give what a fresh part would report.
 */
#include "device_record.h"

#include <algorithm>

#include "asciicase.h"
#include "msp430_values.h"

namespace msp430sim {

namespace {

// Stores the low width bytes of value, lowest first, whatever the host's byte order: 0x1A04 in two
// bytes becomes 04 1A, and -1 cast to unsigned fills the field with 0xFF. Higher bits are dropped
// silently. There is no bounds check, so offset + width must lie within the record, and width must
// not exceed 8.
void put(std::vector<uint8_t>& record, size_t offset, uint64_t value, size_t width)
{
    for (size_t i = 0; i < width; ++i)
        record[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

const DeviceDbEntry* found_entry(const chip_state& chip, int* index)
{
    const DeviceDbPart* part = FindDeviceDbPart(chip.layout.model);
    // The model name only decides whether to search; the entry itself comes from the id code the
    // chip reports. A chip carrying a later id version of its part can thus be found under another
    // entry than database_index gives. A user's own model stays unidentified even if its id
    // matches some real part.
    const int found = part != nullptr && part->nIds > 0 ? DeviceDbFind(chip.id_code()) : -1;
    if (index != nullptr)
        *index = found;
    return DeviceDbAt(found);
}

int database_index(const std::string& model)
{
    // The first id listed stands for the part, as no chip is at hand to read an id code from.
    const DeviceDbPart* part = FindDeviceDbPart(model);
    return part != nullptr && part->nIds > 0 ? part->idEntries[0] : -1;
}

std::string database_description(const std::string& model)
{
    const DeviceDbEntry* entry = DeviceDbAt(database_index(model));
    return entry != nullptr ? entry->szDescription : "";
}

namespace {

// What the debug logic of each emulation level offers, as the record lists
// it: breakpoints, register triggers, combinations, breakpoint options,
// read/write and DMA breakpoints, trigger mask, register trigger
// operations, state storage, cycle counters and their operations,
// sequencer.
struct emulation_facts
{
    // The rows of kEmulation are filled by position, so the order of these members must match the
    // order of the numbers there.
    uint16_t breakpoints, reg_triggers, combinations, options, read_write, dma, mask, reg_operations,
        state_storage, cycle_counters, cycle_operations, sequencer;
};

// Indexed by emulation level, 0 to 8. Row 0, all zeros, also serves levels beyond the table.
constexpr emulation_facts kEmulation[] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {3, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {8, 2, 8, 1, 1, 1, 1, 1, 8, 0, 0, 1},
    {2, 0, 2, 1, 1, 1, 0, 0, 0, 1, 0, 0}, {3, 1, 4, 1, 1, 1, 0, 1, 0, 1, 0, 0},
    {5, 1, 6, 1, 1, 1, 0, 1, 0, 1, 0, 1}, {8, 2, 1, 1, 1, 1, 1, 1, 8, 2, 1, 3},
    {6, 0, 0, 0, 2, 0, 0, 1, 0, 1, 1, 0},
};

// The JTAG ids and CPU architectures the record reports.
constexpr uint8_t kJtagIdFirstFamilies = 0x89;
constexpr uint8_t kJtagIdXv2 = 0x91;
enum : uint8_t
{
    kCpuOriginal = 0,
    kCpuX = 1,
    kCpuXv2 = 2
};

// Where the fields after the boot loader's end lie in today's record.
enum : size_t
{
    kRegTriggers = 74,
    kCombinations = 76,
    // This field and the next are single bytes side by side, so both must be written with width 1.
    kCpuArch = 78,
    kJtagId = 79,
    kDeviceIdPointer = 82,  // u32
    kOptions = 88,
    kReadWrite = 90,
    kDma = 92,
    kMask = 94,
    kRegOperations = 96,
    kStateStorage = 98,
    kCycleCounters = 100,
    kCycleOperations = 102,
    kSequencer = 104,
    kHasFram = 106,
    kMainSegment = 108,
    // Only in the 184-byte record: the size asked for and 32-bit copies.
    kStructSize = 112,
    // From here on the offsets are used unshifted, and only for the current generation: the legacy
    // record's 116 bytes end before them.
    kInfo32Start = 116,
    kInfo32End = 120,
    kRam32Start = 124,
    kRam32End = 128,
    kRam2_32Start = 132,
    kRam2_32End = 136,
    kMain32Start = 140,
    kMain32End = 144,
    kBsl32Start = 156,
    kBsl32End = 160,
    kDataWatchpoints = 164,
    kValueWatchpoints = 168,
    kInfo32Segment = 180,
};

}  // namespace

std::vector<uint8_t> device_record(const chip_state& chip, library_generation generation, int32_t count)
{
    // The old generation widens the one 32-bit field, moving what follows;
    // its record ends where 3.5's did, four bytes later.
    const size_t widening = generation == library_generation::legacy ? 4 : 0;
    const size_t size = generation == library_generation::legacy ? MSP430_DEVICE_RECORD_SIZE_3_5 + 4
                                                                 : MSP430_DEVICE_RECORD_SIZE;
    std::vector<uint8_t> record(size, 0);
    const chip_layout& l = chip.layout;
    // Judged by where information memory starts, not by the database, so the CPU architecture,
    // JTAG id and id pointer below are chosen the same way with or without an entry.
    const bool descriptorFamily = l.info_start >= MSP430_DESCRIPTOR_INFO_START;
    auto u16 = [&](size_t offset, int64_t value) { put(record, offset, static_cast<uint64_t>(value), 2); };
    // Fields behind the widened one, at their place in either generation.
    auto after = [&](size_t offset, int64_t value, size_t width = 2) {
        // Drops a field that would run past the end. The legacy shift makes this tighter: a
        // two-byte field at offset 112 would end at 118, beyond its 116 bytes.
        if (offset + widening + width <= record.size())
            put(record, offset + widening, static_cast<uint64_t>(value), width);
    };

    int index = -1;
    const DeviceDbEntry* entry = found_entry(chip, &index);
    // A chip the database does not know: its own layout's areas and the
    // emulation of its kind of chip.
    const int level = entry != nullptr ? entry->nEmulation : (!l.descriptor ? 1 : (l.fram ? 5 : 7));
    // An unknown flash chip with a descriptor gets level 7, hence 8 breakpoints and 2 cycle
    // counters. The record's emulation field receives the level itself, even where row 0 supplies
    // the facts.
    const emulation_facts& eem = kEmulation[level < 9 ? level : 0];
    const auto first = [](const DeviceDbArea& a) -> int64_t { return a.Empty() ? 0 : a.nFirst; };
    const auto last = [](const DeviceDbArea& a) -> int64_t { return a.Empty() ? 0 : a.nLast; };
    // Ends are inclusive: 0x200 bytes from 0x0200 end at 0x03FF. An absent area is reported as 0
    // to 0, as first and last do for an empty database area.
    int64_t ramStart = l.ram_size > 0 ? l.ram_start : 0;
    int64_t ramEnd = l.ram_size > 0 ? l.ram_start + l.ram_size - 1 : 0;
    int64_t mainStart = l.code_start;
    int64_t mainEnd = l.code_start + l.code_size - 1;
    int64_t infoStart = l.info_size > 0 ? l.info_start : 0;
    int64_t infoEnd = l.info_size > 0 ? l.info_start + l.info_size - 1 : 0;
    int64_t bslStart =
        descriptorFamily ? MSP430_DESCRIPTOR_FAMILIES_BSL_START : MSP430_FIRST_FAMILIES_BSL_START;
    int64_t bslEnd = descriptorFamily ? MSP430_DESCRIPTOR_FAMILIES_BSL_END : MSP430_FIRST_FAMILIES_BSL_END;
    int64_t mainSegment = l.main_segment;
    std::string description = l.model;
    if (entry != nullptr)
    {
        description = entry->szDescription;
        ramStart = first(entry->ram);
        ramEnd = last(entry->ram);
        // USB RAM widens the RAM the record reports.
        if (!entry->usbRam.Empty() && entry->usbRam.nFirst > 0 && uint16_t(entry->usbRam.nFirst) < uint16_t(ramStart))
            ramStart = entry->usbRam.nFirst;
        // Addresses are compared as unsigned 16-bit values. With RAM at 0x2400-0x43FF and USB RAM
        // at 0x1C00-0x23FF, the start moves down to 0x1C00 and the end stays at 0x43FF.
        if (!entry->usbRam.Empty() && uint16_t(entry->usbRam.nLast) > uint16_t(ramEnd))
            ramEnd = entry->usbRam.nLast;
        mainStart = first(entry->main);
        mainEnd = last(entry->main);
        infoStart = first(entry->info);
        infoEnd = last(entry->info);
        bslStart = first(entry->bsl);
        bslEnd = last(entry->bsl);
        mainSegment = entry->nMainSegment;
    }

    u16(0, MSP430_DEVICE_RECORD_MAGIC);
    // An unidentified chip reports the database's size, not the -1 of found_entry, which would be
    // stored as 0xFFFF.
    u16(MSP430_DEVICE_ID, entry != nullptr ? index : DeviceDbSize());
    // One byte is held back so that a long name still ends in a zero, which the zero-filled buffer
    // supplies.
    const size_t nameLength = std::min<size_t>(description.size(), MSP430_DEVICE_NAME_SIZE - 1);
    std::copy_n(description.begin(), nameLength, record.begin() + MSP430_DEVICE_NAME);
    u16(MSP430_DEVICE_MAIN_START, mainStart);
    u16(MSP430_DEVICE_INFO_START, infoStart);
    u16(MSP430_DEVICE_RAM_END, ramEnd);
    u16(MSP430_DEVICE_BREAKPOINTS, eem.breakpoints);
    u16(MSP430_DEVICE_EMULATION, level);
    // The library reports its "standard, (I)" clock control as standard.
    const int clock = entry != nullptr ? entry->nClockControl : (descriptorFamily ? 2 : 1);
    u16(MSP430_DEVICE_CLOCK_CONTROL, clock == 3 ? 1 : clock);
    if (entry != nullptr)
    {
        u16(MSP430_DEVICE_LCD_START, first(entry->lcd));
        u16(MSP430_DEVICE_LCD_END, last(entry->lcd));
        u16(MSP430_DEVICE_RAM2_START, first(entry->ram2));
        u16(MSP430_DEVICE_RAM2_END, last(entry->ram2));
    }
    u16(MSP430_DEVICE_VCC_MIN, entry != nullptr ? entry->nVccMin : 1800);
    u16(MSP430_DEVICE_VCC_MAX, entry != nullptr ? entry->nVccMax : 3600);
    u16(MSP430_DEVICE_TEST_VPP, entry != nullptr && entry->bTestVpp);
    u16(MSP430_DEVICE_RAM_START, ramStart);
    u16(MSP430_DEVICE_INFO_END, infoEnd);
    // The one field whose width differs: 4 bytes, or 8 in the legacy record. Everything behind it
    // must therefore go through after.
    put(record, MSP430_DEVICE_MAIN_END, static_cast<uint64_t>(mainEnd), 4 + widening);
    after(MSP430_DEVICE_BSL_START, bslStart);
    after(MSP430_DEVICE_BSL_END, bslEnd);

    after(kRegTriggers, eem.reg_triggers);
    after(kCombinations, eem.combinations);
    // Without an entry, code reaching past 0x10000 implies the wider CPU. Code of 0xCF00 bytes
    // from 0x3100 ends exactly there and still counts as original.
    const bool bits20 = entry != nullptr ? entry->nBits == 20 : l.code_start + l.code_size > 0x10000;
    after(kCpuArch, descriptorFamily ? kCpuXv2 : (bits20 ? kCpuX : kCpuOriginal), 1);
    after(kJtagId, descriptorFamily ? kJtagIdXv2 : kJtagIdFirstFamilies, 1);
    after(kDeviceIdPointer, descriptorFamily ? MSP430_DESCRIPTOR + 4 : MSP430_FIRST_FAMILIES_ID, 4);
    after(kOptions, eem.options);
    after(kReadWrite, eem.read_write);
    after(kDma, eem.dma);
    after(kMask, eem.mask);
    after(kRegOperations, eem.reg_operations);
    after(kStateStorage, eem.state_storage);
    after(kCycleCounters, eem.cycle_counters);
    after(kCycleOperations, eem.cycle_operations);
    after(kSequencer, eem.sequencer);
    after(kHasFram, entry != nullptr ? entry->bFram : l.fram);
    after(kMainSegment, mainSegment);
    if (generation == library_generation::current)
    {
        // Only the stored number is clamped, to between 0 and 184; the returned record keeps its
        // full length whatever count says.
        put(record, kStructSize, static_cast<uint64_t>(std::clamp<int32_t>(count, 0, int32_t(size))), 4);
        put(record, kInfo32Start, static_cast<uint64_t>(infoStart), 4);
        put(record, kInfo32End, static_cast<uint64_t>(infoEnd), 4);
        // Takes the entry's RAM afresh because ramStart and ramEnd may have been widened by USB
        // RAM; the 32-bit copy can so differ from the 16-bit field.
        put(record, kRam32Start, static_cast<uint64_t>(entry != nullptr ? first(entry->ram) : ramStart), 4);
        put(record, kRam32End, static_cast<uint64_t>(entry != nullptr ? last(entry->ram) : ramEnd), 4);
        if (entry != nullptr)
        {
            put(record, kRam2_32Start, static_cast<uint64_t>(first(entry->ram2)), 4);
            put(record, kRam2_32End, static_cast<uint64_t>(last(entry->ram2)), 4);
        }
        put(record, kMain32Start, static_cast<uint64_t>(mainStart), 4);
        put(record, kMain32End, static_cast<uint64_t>(mainEnd), 4);
        put(record, kBsl32Start, static_cast<uint64_t>(bslStart), 4);
        put(record, kBsl32End, static_cast<uint64_t>(bslEnd), 4);
        // The watchpoints share the breakpoints' hardware.
        put(record, kDataWatchpoints, static_cast<uint64_t>(-1), 4);
        put(record, kValueWatchpoints, static_cast<uint64_t>(-1), 4);
        // Comes from the layout even for an identified chip, unlike the main segment size, which
        // the entry overrides.
        put(record, kInfo32Segment, static_cast<uint64_t>(l.info_size > 0 ? l.info_segment : 0), 4);
    }
    return record;
}

}  // namespace msp430sim
