#pragma once
// What one state_access read, shared by its reading (state_store.cpp) and
// its saving (state_save.cpp).

#include <cstddef>
#include <cstdint>
#include <string>

#include "chip_state.h"
#include "memory_mapping.h"
#include "state_store.h"

namespace msp430sim {

// The chip as read, and what is needed to tell what changed in it.
struct state_access::stored
{
    bool loaded = false;
    bool committed = false;
    int version = 0;                  // of chip.state; 0: there is none
    std::string text;                 // chip.state as read
    int64_t generation = 0;           // version 3: the memory file
    memory_mapping map;               // version 3 with a chip: the memory file
    std::string settings;             // the chip's settings as read, in today's form
    const uint8_t* original[3] = {};  // where the memories were when read
    size_t sizes[3] = {};
    chip_state chip;
};

}  // namespace msp430sim
