#pragma once
// The settings as text: chip.state of today (version 3, the settings
// alone, naming the memory file) and the one-file states of older builds
// (versions 1 and 2, settings followed by the memories' bytes), which
// format_state and parse_state in state_store.h write and read.

#include <cstddef>
#include <cstdint>
#include <string>

#include "chip_state.h"

namespace msp430sim {

// What the settings lines of a state say; the memories come separately.
struct settings
{
    int version = 0;
    chip_state chip;  // its layout as written, no memories
    bool have_registers = false;
    int64_t generation = -1;  // version 3: the memory file
    size_t data = 0;          // versions 1 and 2: where the memories' bytes start
};

// The settings file of version 3; generation names the memory file.
std::string format_settings(const chip_state& chip, int64_t generation);
// Reads the settings of any version; throws std::runtime_error naming what
// is wrong.
settings parse_settings(const std::string& text);
// Everything of the settings but the layout and the memories.
void take_settings(chip_state& chip, const settings& s);

}  // namespace msp430sim
