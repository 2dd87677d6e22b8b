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

uint16_t database_index(const std::string& model)
{
    // FNV-1a over the upper-cased name: the same part always gets the same
    // number, in the range of the vendor database's several hundred entries.
    uint32_t hash = 2166136261u;
    for (char c : ToUpperAscii(model))
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return static_cast<uint16_t>(hash % 1000u);
}

std::vector<uint8_t> device_record(const chip_state& chip, library_generation generation)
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

    u16(0, MSP430_DEVICE_RECORD_MAGIC);
    u16(MSP430_DEVICE_ID, database_index(l.model));
    const std::string family = family_description(l.model);
    const size_t nameLength = std::min<size_t>(family.size(), MSP430_DEVICE_NAME_SIZE - 1);
    std::copy_n(family.begin(), nameLength, record.begin() + MSP430_DEVICE_NAME);
    u16(MSP430_DEVICE_MAIN_START, l.code_start);
    u16(MSP430_DEVICE_INFO_START, l.info_start);
    u16(MSP430_DEVICE_RAM_END, l.ram_size > 0 ? l.ram_start + l.ram_size - 1 : 0);
    u16(MSP430_DEVICE_BREAKPOINTS, descriptorFamily ? 8 : 2);
    u16(MSP430_DEVICE_EMULATION, descriptorFamily ? 3 : 1);
    u16(MSP430_DEVICE_CLOCK_CONTROL, descriptorFamily ? 2 : 1);
    u16(MSP430_DEVICE_VCC_MIN, 1800);
    u16(MSP430_DEVICE_VCC_MAX, 3600);
    u16(MSP430_DEVICE_RAM_START, l.ram_size > 0 ? l.ram_start : 0);
    u16(MSP430_DEVICE_INFO_END, l.info_start + l.info_size - 1);
    put(record, MSP430_DEVICE_MAIN_END, static_cast<uint64_t>(l.code_start + l.code_size - 1), 4 + widening);
    u16(MSP430_DEVICE_BSL_START + widening,
        descriptorFamily ? MSP430_DESCRIPTOR_FAMILIES_BSL_START : MSP430_FIRST_FAMILIES_BSL_START);
    u16(MSP430_DEVICE_BSL_END + widening,
        descriptorFamily ? MSP430_DESCRIPTOR_FAMILIES_BSL_END : MSP430_FIRST_FAMILIES_BSL_END);
    return record;
}

}  // namespace msp430sim
