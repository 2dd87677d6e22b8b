#include "device_record.h"

#include <algorithm>
#include <cctype>

#include "asciicase.h"
#include "msp430_values.h"

namespace msp430sim {

namespace {

void put(std::vector<uint8_t>& record, size_t offset, uint64_t value, size_t width)
{
    for (size_t i = 0; i < width; ++i)
        record[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

std::string family_description(const std::string& model)
{
    std::string name = ToUpperAscii(model);
    size_t first = 0;
    for (const char* prefix : {"MSP430", "CC430", "RF430"})
        if (name.rfind(prefix, 0) == 0)
        {
            first = std::char_traits<char>::length(prefix);
            break;
        }
    const auto digit = [&](size_t i) { return std::isdigit(static_cast<unsigned char>(name[i])) != 0; };
    while (first < name.size() && !digit(first))
        ++first;
    size_t end = first;
    while (end < name.size() && digit(end))
        ++end;
    for (size_t i = first + 1; end - first >= 3 && i + 1 < end; ++i)
        name[i] = 'x';
    return name;
}

std::string database_description(const std::string& model)
{
    const std::string name = ToUpperAscii(model);
    if (name.rfind("MSP430G2", 0) == 0)
        return family_description(name);
    if (name.rfind("MSP430I20", 0) == 0)
        return "MSP430i20xx";
    return name;
}

int emulation_level(const chip_layout& layout)
{
    if (!layout.descriptor)
        return 1;
    return layout.fram ? 5 : 7;
}

uint16_t database_index(const std::string& model)
{
    // FNV-1a over the upper-cased name: the same part always gets the same
    // number, in the range of the vendor database's several hundred entries.
    uint32_t hash = 2166136261u;
    for (char c : ToUpperAscii(model))
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return static_cast<uint16_t>(hash % 1000u);
}

namespace {

// What the debug logic of each emulation level offers, as the record lists
// it: breakpoints, register triggers, combinations, breakpoint options,
// read/write and DMA breakpoints, trigger mask, register trigger
// operations, state storage, cycle counters and their operations,
// sequencer.
struct emulation_facts
{
    uint16_t breakpoints, reg_triggers, combinations, options, read_write, dma, mask, reg_operations,
        state_storage, cycle_counters, cycle_operations, sequencer;
};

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
    kInfo32Start = 116,
    kInfo32End = 120,
    kRam32Start = 124,
    kRam32End = 128,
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
    const bool descriptorFamily = l.info_start >= MSP430_DESCRIPTOR_INFO_START;
    auto u16 = [&](size_t offset, int64_t value) { put(record, offset, static_cast<uint64_t>(value), 2); };
    // Fields behind the widened one, at their place in either generation.
    auto after = [&](size_t offset, int64_t value, size_t width = 2) {
        if (offset + widening + width <= record.size())
            put(record, offset + widening, static_cast<uint64_t>(value), width);
    };

    const int level = emulation_level(l);
    const emulation_facts& eem = kEmulation[level];
    const int64_t ramStart = l.ram_size > 0 ? l.ram_start : 0;
    const int64_t ramEnd = l.ram_size > 0 ? l.ram_start + l.ram_size - 1 : 0;
    const int64_t mainEnd = l.code_start + l.code_size - 1;
    const int64_t infoEnd = l.info_size > 0 ? l.info_start + l.info_size - 1 : 0;
    const int64_t bslStart =
        descriptorFamily ? MSP430_DESCRIPTOR_FAMILIES_BSL_START : MSP430_FIRST_FAMILIES_BSL_START;
    const int64_t bslEnd =
        descriptorFamily ? MSP430_DESCRIPTOR_FAMILIES_BSL_END : MSP430_FIRST_FAMILIES_BSL_END;

    u16(0, MSP430_DEVICE_RECORD_MAGIC);
    u16(MSP430_DEVICE_ID, database_index(l.model));
    const std::string description = database_description(l.model);
    const size_t nameLength = std::min<size_t>(description.size(), MSP430_DEVICE_NAME_SIZE - 1);
    std::copy_n(description.begin(), nameLength, record.begin() + MSP430_DEVICE_NAME);
    u16(MSP430_DEVICE_MAIN_START, l.code_start);
    u16(MSP430_DEVICE_INFO_START, l.info_start);
    u16(MSP430_DEVICE_RAM_END, ramEnd);
    u16(MSP430_DEVICE_BREAKPOINTS, eem.breakpoints);
    u16(MSP430_DEVICE_EMULATION, level);
    u16(MSP430_DEVICE_CLOCK_CONTROL, descriptorFamily ? 2 : 1);
    u16(MSP430_DEVICE_VCC_MIN, 1800);
    u16(MSP430_DEVICE_VCC_MAX, 3600);
    // Only the first families' 4-wire parts have a TEST/VPP pin of its own.
    const std::string upper = ToUpperAscii(l.model);
    u16(MSP430_DEVICE_TEST_VPP, upper.rfind("MSP430F1", 0) == 0 || upper.rfind("MSP430F4", 0) == 0);
    u16(MSP430_DEVICE_RAM_START, ramStart);
    u16(MSP430_DEVICE_INFO_END, infoEnd);
    put(record, MSP430_DEVICE_MAIN_END, static_cast<uint64_t>(mainEnd), 4 + widening);
    after(MSP430_DEVICE_BSL_START, bslStart);
    after(MSP430_DEVICE_BSL_END, bslEnd);

    after(kRegTriggers, eem.reg_triggers);
    after(kCombinations, eem.combinations);
    after(kCpuArch,
          descriptorFamily ? kCpuXv2 : (l.code_start + l.code_size > 0x10000 ? kCpuX : kCpuOriginal), 1);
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
    after(kHasFram, l.fram ? 1 : 0);
    after(kMainSegment, l.main_segment);
    if (generation == library_generation::current)
    {
        put(record, kStructSize, static_cast<uint64_t>(std::clamp<int32_t>(count, 0, int32_t(size))), 4);
        put(record, kInfo32Start, static_cast<uint64_t>(l.info_size > 0 ? l.info_start : 0), 4);
        put(record, kInfo32End, static_cast<uint64_t>(infoEnd), 4);
        put(record, kRam32Start, static_cast<uint64_t>(ramStart), 4);
        put(record, kRam32End, static_cast<uint64_t>(ramEnd), 4);
        put(record, kMain32Start, static_cast<uint64_t>(l.code_start), 4);
        put(record, kMain32End, static_cast<uint64_t>(mainEnd), 4);
        put(record, kBsl32Start, static_cast<uint64_t>(bslStart), 4);
        put(record, kBsl32End, static_cast<uint64_t>(bslEnd), 4);
        // The watchpoints share the breakpoints' hardware.
        put(record, kDataWatchpoints, static_cast<uint64_t>(-1), 4);
        put(record, kValueWatchpoints, static_cast<uint64_t>(-1), 4);
        put(record, kInfo32Segment, static_cast<uint64_t>(l.info_size > 0 ? l.info_segment : 0), 4);
    }
    return record;
}

}  // namespace msp430sim
