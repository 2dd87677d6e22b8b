#include "chip_state.h"

#include <cctype>
#include <stdexcept>

namespace msp430sim {

namespace {

bool inside(int64_t first, int64_t length, int64_t areaStart, int64_t areaSize)
{
    return first >= areaStart && first + length <= areaStart + areaSize;
}

// The 20-bit address space of the largest chips.
constexpr int64_t kAddressSpace = 0x100000;

}  // namespace

int32_t chip_state::locked_size() const
{
    return layout.info_segment < layout.info_size ? layout.info_segment : layout.info_size;
}

bool chip_state::is_flash(int32_t address, int32_t length) const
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
    return const_cast<chip_state*>(this)->at(address);
}

int32_t default_info_segment(const std::string& model, int32_t info_size)
{
    std::string upper;
    for (char c : model)
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (info_size == 512 || upper.rfind("MSP430F1", 0) == 0 || upper.rfind("MSP430F4", 0) == 0)
        return 128;
    return 64;
}

chip_state new_chip(const chip_layout& layout)
{
    auto area_ok = [](int64_t start, int64_t size) {
        return start >= 0 && size > 0 && start + size <= kAddressSpace;
    };
    if (layout.model.empty())
        throw std::runtime_error("The chip model has no name");
    for (char c : layout.model)
        if (std::isspace(static_cast<unsigned char>(c)) || std::iscntrl(static_cast<unsigned char>(c)))
            throw std::runtime_error("A chip model name has no blanks or control characters");
    if (!area_ok(layout.code_start, layout.code_size))
        throw std::runtime_error("The code memory of " + layout.model +
                                 " does not lie within the 1 MiB address space");
    if (!area_ok(layout.info_start, layout.info_size))
        throw std::runtime_error("The information memory of " + layout.model +
                                 " does not lie within the 1 MiB address space");
    if (int64_t(layout.code_start) < int64_t(layout.info_start) + layout.info_size &&
        int64_t(layout.info_start) < int64_t(layout.code_start) + layout.code_size)
        throw std::runtime_error("The code and information memories of " + layout.model + " overlap");
    if (layout.main_segment <= 0 || layout.info_segment <= 0)
        throw std::runtime_error("Flash segments must have a positive size");

    chip_state chip;
    chip.has_chip = true;
    chip.layout = layout;
    chip.code.assign(static_cast<size_t>(layout.code_size), 0xFF);
    chip.info.assign(static_cast<size_t>(layout.info_size), 0xFF);
    // Factory calibration: any bytes but blank ones, the same on every
    // fresh chip so tests can compare them.
    const int32_t first = chip.locked_first() - layout.info_start;
    for (int32_t i = 0; i < chip.locked_size(); ++i)
    {
        uint8_t value = static_cast<uint8_t>(0x5A + 37 * i);
        chip.info[static_cast<size_t>(first + i)] = value == 0xFF ? 0x00 : value;
    }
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
    case supply_kind::none: return 36;
    case supply_kind::low: return 37;
    case supply_kind::ok: return 38;
    case supply_kind::high: return 39;
    }
    return 36;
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

}  // namespace msp430sim
