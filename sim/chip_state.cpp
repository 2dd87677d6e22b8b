#include "chip_state.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "asciicase.h"
#include "locked_segment.h"
#include "msp430_values.h"

namespace msp430sim {

namespace {

bool inside(int64_t first, int64_t length, int64_t areaStart, int64_t areaSize)
{
    return first >= areaStart && first + length <= areaStart + areaSize;
}

bool overlaps(int64_t aStart, int64_t aSize, int64_t bStart, int64_t bSize)
{
    return aStart < bStart + bSize && bStart < aStart + aSize;
}

// The 20-bit address space of the largest chips.
constexpr int64_t kAddressSpace = 0x100000;

// Where a layout's identification bytes belong, whether or not something
// else takes the place.
struct id_place
{
    int32_t start;
    int32_t size;
};

id_place identification_place(const chip_layout& layout)
{
    if (layout.info_start >= MSP430_DESCRIPTOR_INFO_START)
        return {MSP430_DESCRIPTOR, 8};      // the start of the device descriptor
    return {MSP430_FIRST_FAMILIES_ID, 16};  // the top of the first families' boot ROM
}

// CRC-CCITT (polynomial 0x1021, start 0xFFFF), as the device descriptor's
// check value.
uint16_t crc_ccitt(const uint8_t* bytes, size_t count)
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < count; ++i)
    {
        crc ^= static_cast<uint16_t>(bytes[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

}  // namespace

int32_t chip_state::locked_size() const
{
    return layout.info_segment < layout.info_size ? layout.info_segment : layout.info_size;
}

bool chip_state::is_flash(int64_t address, int64_t length) const
{
    if (!has_chip || length < 0)
        return false;
    return inside(address, length, layout.code_start, layout.code_size) ||
           inside(address, length, layout.info_start, layout.info_size);
}

uint8_t& chip_state::at(int32_t address)
{
    if (address >= layout.code_start && address - layout.code_start < layout.code_size)
        return code[static_cast<size_t>(address - layout.code_start)];
    return info[static_cast<size_t>(address - layout.info_start)];
}

uint8_t chip_state::at(int32_t address) const
{
    if (address >= layout.code_start && address - layout.code_start < layout.code_size)
        return code[static_cast<size_t>(address - layout.code_start)];
    return info[static_cast<size_t>(address - layout.info_start)];
}

bool chip_state::is_ram(int64_t address) const
{
    return has_chip && inside(address, 1, layout.ram_start, layout.ram_size);
}

uint16_t chip_state::device_id() const
{
    return model_device_id(layout.model);
}

id_block chip_state::identification() const
{
    const id_place place = identification_place(layout);
    id_block block{place.start, {}};
    if (!has_chip || overlaps(place.start, place.size, layout.code_start, layout.code_size) ||
        overlaps(place.start, place.size, layout.info_start, layout.info_size) ||
        overlaps(place.start, place.size, layout.ram_start, layout.ram_size))
        return block;
    const uint16_t id = device_id();
    const uint8_t high = static_cast<uint8_t>(id >> 8), low = static_cast<uint8_t>(id & 0xFF);
    if (place.start == MSP430_DESCRIPTOR)
    {
        // Descriptor: info length, CRC length, CRC, id (low byte first),
        // hardware and firmware revision.
        block.bytes = {0x06, 0x06, 0x00, 0x00, low, high, 0x10, 0x10};
        const uint16_t crc = crc_ccitt(block.bytes.data() + 4, 4);
        block.bytes[2] = static_cast<uint8_t>(crc & 0xFF);
        block.bytes[3] = static_cast<uint8_t>(crc >> 8);
    }
    else
    {
        block.bytes.assign(static_cast<size_t>(place.size), 0xFF);
        block.bytes[0] = high;
        block.bytes[1] = low;
    }
    return block;
}

bool chip_state::read(int64_t address, uint8_t& value) const
{
    if (!has_chip)
        return false;
    if (is_flash(address, 1))
    {
        value = at(static_cast<int32_t>(address));
        return true;
    }
    if (is_ram(address))
    {
        value = ram[static_cast<size_t>(address - layout.ram_start)];
        return true;
    }
    const id_block id = identification();
    if (inside(address, 1, id.start, static_cast<int64_t>(id.bytes.size())))
    {
        value = id.bytes[static_cast<size_t>(address - id.start)];
        return true;
    }
    return false;
}

uint8_t* chip_state::cell(int64_t address)
{
    if (is_flash(address, 1))
        return &at(static_cast<int32_t>(address));
    if (is_ram(address))
        return &ram[static_cast<size_t>(address - layout.ram_start)];
    return nullptr;
}

namespace {

enum class region
{
    none,
    code,
    info,
    ram,
    id
};

// Walks [address, address + length) in pieces that each lie in one region
// (or in none), calling visit(region, offset in the region, offset in the
// range, bytes) until it returns false; returns whether every piece was
// visited. The identification bytes are worked out only when a piece is
// neither flash nor RAM.
template <typename Visit>
bool walk(const chip_state& chip, int64_t address, int64_t length, Visit&& visit)
{
    const chip_layout& l = chip.layout;
    id_block id;
    bool haveId = false;
    const int64_t end = address + length;
    for (int64_t a = address; a < end;)
    {
        region where = region::none;
        int64_t start = 0, size = 0;
        if (chip.has_chip && inside(a, 1, l.code_start, l.code_size))
            where = region::code, start = l.code_start, size = l.code_size;
        else if (chip.has_chip && inside(a, 1, l.info_start, l.info_size))
            where = region::info, start = l.info_start, size = l.info_size;
        else if (chip.has_chip && inside(a, 1, l.ram_start, l.ram_size))
            where = region::ram, start = l.ram_start, size = l.ram_size;
        else
        {
            if (!haveId)
                id = chip.identification(), haveId = true;
            if (!id.bytes.empty() && inside(a, 1, id.start, static_cast<int64_t>(id.bytes.size())))
                where = region::id, start = id.start, size = static_cast<int64_t>(id.bytes.size());
        }
        // A piece of no region ends where the next region starts.
        int64_t n = 1;
        if (where != region::none)
            n = std::min(end, start + size) - a;
        if (!visit(where, a - start, a - address, n, id))
            return false;
        a += n;
    }
    return true;
}

}  // namespace

bool chip_state::readable(int64_t address, int64_t length) const
{
    return walk(*this, address, length, [](region where, int64_t, int64_t, int64_t, const id_block&) {
        return where != region::none;
    });
}

bool chip_state::writable(int64_t address, int64_t length) const
{
    return walk(*this, address, length, [](region where, int64_t, int64_t, int64_t, const id_block&) {
        return where == region::code || where == region::info || where == region::ram;
    });
}

bool chip_state::read(int64_t address, uint8_t* out, int64_t length) const
{
    if (!readable(address, length))
        return false;
    walk(*this, address, length, [&](region where, int64_t from, int64_t to, int64_t n, const id_block& id) {
        const uint8_t* source = where == region::code   ? code.data()
                                : where == region::info ? info.data()
                                : where == region::ram  ? ram.data()
                                                        : id.bytes.data();
        std::memcpy(out + to, source + from, static_cast<size_t>(n));
        return true;
    });
    return true;
}

bool chip_state::blank(int64_t address, int64_t length) const
{
    return walk(*this, address, length,
                [&](region where, int64_t from, int64_t, int64_t n, const id_block& id) {
                    const uint8_t* source = where == region::code   ? code.data()
                                            : where == region::info ? info.data()
                                            : where == region::ram  ? ram.data()
                                                                    : id.bytes.data();
                    static const std::vector<uint8_t> erased(4096, 0xFF);
                    for (int64_t done = 0; done < n;)
                    {
                        const size_t piece = static_cast<size_t>(std::min<int64_t>(n - done, 4096));
                        if (std::memcmp(source + from + done, erased.data(), piece) != 0)
                            return false;
                        done += static_cast<int64_t>(piece);
                    }
                    return true;
                });
}

void chip_state::program(int64_t address, const uint8_t* bytes, int64_t length)
{
    walk(*this, address, length, [&](region where, int64_t from, int64_t to, int64_t n, const id_block&) {
        const size_t at = static_cast<size_t>(from), count = static_cast<size_t>(n);
        if (where == region::code)
            code.store_and(at, bytes + to, count);
        else if (where == region::info)
            info.store_and(at, bytes + to, count);
        else if (where == region::ram)
            ram.store(at, bytes + to, count);
        return true;
    });
}

void chip_state::fill_flash(int64_t address, int64_t length, uint8_t value)
{
    walk(*this, address, length, [&](region where, int64_t from, int64_t, int64_t n, const id_block&) {
        if (where == region::code)
            code.fill(static_cast<size_t>(from), static_cast<size_t>(n), value);
        else if (where == region::info)
            info.fill(static_cast<size_t>(from), static_cast<size_t>(n), value);
        return true;
    });
}

void chip_state::reset_registers()
{
    registers.fill(0);
    uint8_t low = 0, high = 0;
    if (read(MSP430_RESET_VECTOR, low) && read(MSP430_RESET_VECTOR + 1, high))
        registers[kPc] = low | high << 8;
    registers[kSp] = (layout.ram_start + layout.ram_size) & 0xFFFFE;
}

int32_t default_info_segment(const std::string& model, int32_t info_size)
{
    return InfoSegmentSize(model, info_size);
}

uint16_t model_device_id(const std::string& model)
{
    const std::string upper = ToUpperAscii(model);
    // The family prefixes end in digits that are no part of the number.
    size_t pos = 0;
    for (const std::string family : {"MSP430", "CC430"})
        if (upper.rfind(family, 0) == 0)
            pos = family.size();
    while (pos < upper.size() && !std::isdigit(static_cast<unsigned char>(upper[pos])))
        ++pos;
    std::string digits;
    while (pos < upper.size() && std::isdigit(static_cast<unsigned char>(upper[pos])) && digits.size() < 4)
        digits += upper[pos++];
    if (digits.empty())
        return 0xFFFF;
    while (digits.size() < 4)
        digits.insert(digits.begin(), 'F');
    return static_cast<uint16_t>(std::stoul(digits, nullptr, 16));
}

chip_layout default_ram(chip_layout layout)
{
    const int64_t start = layout.info_start >= MSP430_DESCRIPTOR_INFO_START ? MSP430_DESCRIPTOR_FAMILIES_RAM
                                                                            : MSP430_FIRST_FAMILIES_RAM;
    const int64_t blocks = (layout.code_size / 32 + 255) / 256;  // whole 256-byte blocks, rounded up
    int64_t end = start + std::clamp<int64_t>(blocks * 256, 256, 4096);
    const id_place id = identification_place(layout);
    // Cut short before whatever lies above the start.
    for (auto [areaStart, areaSize] : {std::pair<int64_t, int64_t>{layout.code_start, layout.code_size},
                                       {layout.info_start, layout.info_size},
                                       {id.start, id.size}})
    {
        if (areaStart + areaSize > start && areaStart < end)
            end = std::max(start, areaStart);
    }
    layout.ram_start = static_cast<int32_t>(start);
    layout.ram_size = static_cast<int32_t>(end - start);
    return layout;
}

chip_layout checked_layout(const chip_layout& given)
{
    auto area_ok = [](int64_t start, int64_t size) {
        return start >= 0 && size > 0 && start + size <= kAddressSpace;
    };
    if (given.model.empty())
        throw std::runtime_error("The chip model has no name");
    for (char c : given.model)
        if (std::isspace(static_cast<unsigned char>(c)) || std::iscntrl(static_cast<unsigned char>(c)))
            throw std::runtime_error("A chip model name has no blanks or control characters");
    if (!area_ok(given.code_start, given.code_size))
        throw std::runtime_error("The code memory of " + given.model +
                                 " does not lie within the 1 MiB address space");
    if (!area_ok(given.info_start, given.info_size))
        throw std::runtime_error("The information memory of " + given.model +
                                 " does not lie within the 1 MiB address space");
    if (overlaps(given.code_start, given.code_size, given.info_start, given.info_size))
        throw std::runtime_error("The code and information memories of " + given.model + " overlap");
    if (given.main_segment <= 0 || given.info_segment <= 0)
        throw std::runtime_error("Flash segments must have a positive size");
    const chip_layout layout = given.ram_start < 0 ? default_ram(given) : given;
    if (layout.ram_size < 0 || (layout.ram_size > 0 && !area_ok(layout.ram_start, layout.ram_size)))
        throw std::runtime_error("The RAM of " + given.model +
                                 " does not lie within the 1 MiB address space");
    if (overlaps(layout.ram_start, layout.ram_size, layout.code_start, layout.code_size) ||
        overlaps(layout.ram_start, layout.ram_size, layout.info_start, layout.info_size))
        throw std::runtime_error("The RAM of " + given.model + " overlaps its flash");
    const id_place id = identification_place(layout);
    if (overlaps(layout.ram_start, layout.ram_size, id.start, id.size))
    {
        char where[48];
        std::snprintf(where, sizeof where, "0x%04X-0x%04X", id.start, id.start + id.size - 1);
        throw std::runtime_error("The RAM of " + given.model + " overlaps its identification bytes at " +
                                 where);
    }
    return layout;
}

chip_state new_chip(const chip_layout& given)
{
    const chip_layout layout = checked_layout(given);
    chip_state chip;
    chip.has_chip = true;
    chip.layout = layout;
    chip.code.assign(static_cast<size_t>(layout.code_size), 0xFF);
    chip.info.assign(static_cast<size_t>(layout.info_size), 0xFF);
    chip.ram.assign(static_cast<size_t>(layout.ram_size), 0x00);
    // Factory calibration: any bytes but blank ones, the same on every
    // fresh chip so tests can compare them.
    const int32_t first = chip.locked_first() - layout.info_start;
    for (int32_t i = 0; i < chip.locked_size(); ++i)
    {
        uint8_t value = static_cast<uint8_t>(0x5A + 37 * i);
        chip.info[static_cast<size_t>(first + i)] = value == 0xFF ? 0x00 : value;
    }
    chip.reset_registers();
    return chip;
}

int32_t supply_voltage(supply_kind kind)
{
    switch (kind)
    {
    case supply_kind::none: return 0;
    case supply_kind::low: return 1500;
    case supply_kind::ok: return 3300;
    case supply_kind::high: return 4100;
    }
    return 0;
}

int32_t supply_state_code(supply_kind kind)
{
    switch (kind)
    {
    case supply_kind::none: return MSP430_SUPPLY_NONE;
    case supply_kind::low: return MSP430_SUPPLY_LOW;
    case supply_kind::ok: return MSP430_SUPPLY_OK;
    case supply_kind::high: return MSP430_SUPPLY_HIGH;
    }
    return MSP430_SUPPLY_NONE;
}

bool parse_supply_name(const std::string& name, supply_kind& kind)
{
    for (supply_kind k : {supply_kind::none, supply_kind::low, supply_kind::ok, supply_kind::high})
    {
        if (name == supply_name(k))
        {
            kind = k;
            return true;
        }
    }
    return false;
}

const char* supply_name(supply_kind kind)
{
    switch (kind)
    {
    case supply_kind::none: return "none";
    case supply_kind::low: return "low";
    case supply_kind::ok: return "ok";
    case supply_kind::high: return "high";
    }
    return "none";
}

const char* probe_kind_name(probe_kind kind)
{
    return kind == probe_kind::ez_fet ? "ez-fet" : "msp-fet";
}

bool parse_probe_kind(const std::string& name, probe_kind& kind)
{
    for (probe_kind k : {probe_kind::msp_fet, probe_kind::ez_fet})
        if (name == probe_kind_name(k))
        {
            kind = k;
            return true;
        }
    return false;
}

}  // namespace msp430sim
