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

// The family name of a part: the digits between the first and the last
// digit of the part number become x (MSP430G2553 -> MSP430G2xx3,
// MSP430F149 -> MSP430F1x9); a number of fewer than three digits stays.
// Upper case.
std::string family_description(const std::string& model);

// The name the record carries: the description of the part's entry in the
// vendor's database. Most parts have an entry of their own, described by
// the part's name (MSP430F5529, MSP430FR5969); the value line (MSP430G2xxN)
// and the i20xx parts share family entries (MSP430G2xx3, MSP430i20xx).
std::string database_description(const std::string& model);

// The record's id: the part's index in the vendor's database, which is no
// device id. Ours is a stable number below 1000 made from the name.
uint16_t database_index(const std::string& model);

// The emulation level of the part's debug logic: 1 (2 breakpoints) on the
// first families, 7 (8 breakpoints) on the 5xx/6xx flash families, 5 (3
// breakpoints) on FRAM.
int emulation_level(const chip_layout& layout);

// The record of a chip, as a call asking for count bytes gets it (the
// record keeps that count in its size field). Fields the simulator does not
// model are 0 (LCD, second RAM) or plausible values (clock control, Vcc
// range, boot loader area).
std::vector<uint8_t> device_record(const chip_state& chip, library_generation generation,
                                   int32_t count = 184);

}  // namespace msp430sim
