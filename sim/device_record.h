#pragma once
// The device record that MSP430_GetFoundDevice copies out: the chip's id,
// name and memory map in the vendor library's packed layout.

#include <cstdint>
#include <vector>

#include "chip_state.h"

namespace msp430sim {

enum class library_generation
{
    current,  // int32_t integers, 112-byte record
    legacy,   // C long integers: the record's 32-bit fields take 8 bytes
};

// The record of a chip. Fields the simulator does not model are 0 (LCD,
// second RAM) or plausible values (breakpoints, emulation level, clock
// control, Vcc range, boot loader area).
std::vector<uint8_t> device_record(const chip_state& chip, library_generation generation);

}  // namespace msp430sim
