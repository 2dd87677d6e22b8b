#pragma once
// The device record that MSP430_GetFoundDevice copies out: the chip's id,
// name and memory map in the vendor library's packed layout.

#include <cstdint>
#include <string>
#include <vector>

#include "chip_state.h"
#include "devicedb.h"

namespace msp430sim {

enum class library_generation
{
    current,  // int32_t integers, 184-byte record (3.15)
    legacy,   // C long integers (3.4): the record's 32-bit field takes 8 bytes, 116 in all
};

// The device database's entry the library identifies the chip as (by the
// id code it reads, chip_state::id_code); nullptr: none, or a chip the
// database does not know (a user's own layout).
const DeviceDbEntry* found_entry(const chip_state& chip, int* index = nullptr);

// The position of a part's entry in the database (the record's id) and its
// description (the record's name), for a fresh chip of the part; -1 and ""
// for a part the database does not know.
int database_index(const std::string& model);
std::string database_description(const std::string& model);

// The record of a chip, as a call asking for count bytes gets it (the
// record keeps that count in its size field), filled from the database entry
// the chip is identified as, field by field as the library fills it. A chip
// the database does not know gets its own layout's areas under its own name.
std::vector<uint8_t> device_record(const chip_state& chip, library_generation generation,
                                   int32_t count = 184);

}  // namespace msp430sim
