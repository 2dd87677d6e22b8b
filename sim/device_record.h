#pragma once
// The device record that MSP430_GetFoundDevice copies out: the chip's id,
// name and memory map in the vendor library's packed layout.

#include <cstdint>
#include <string>
#include <vector>

#include "chip_state.h"

namespace msp430sim {

enum class library_generation
{
    current,  // int32_t integers, 184-byte record (3.15)
    legacy,   // C long integers (3.4): the record's 32-bit field takes 8 bytes, 116 in all
};

// The name the record carries: not the part's but its family's, as the
// vendor's database describes it. Our rule: the digits between the first
// and the last digit of the part number become x (MSP430G2553 ->
// MSP430G2xx3, MSP430F149 -> MSP430F1x9, MSP430F5529 -> MSP430F5xx9); a
// number of fewer than three digits stays. Upper case.
std::string family_description(const std::string& model);

// The record's id: the part's index in the vendor's database, which is no
// device id. Ours is a stable number below 1000 made from the name.
uint16_t database_index(const std::string& model);

// The record of a chip. Fields the simulator does not model are 0 (LCD,
// second RAM) or plausible values (breakpoints, emulation level, clock
// control, Vcc range, boot loader area).
std::vector<uint8_t> device_record(const chip_state& chip, library_generation generation);

}  // namespace msp430sim
