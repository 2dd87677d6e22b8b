#pragma once
// What one state_access read, shared by its reading (state_store.cpp) and
// its saving (state_save.cpp), and the reading and saving that the state
// a connection holds (held_state.cpp) does the same way.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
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

// A memory file that this user may not write, where a shared mapping
// needs to.
struct not_writable : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Reads into chip (as constructed) the chip that chip.state's text
// describes: its settings and, from version 3 on, its memories as windows
// onto the memory file, mapped into map; shared, changes made through the
// windows go to the file as they are made (or not_writable is thrown).
// Returns the text's version and sets generation to its memory file's.
// Throws naming chip.state when the state is damaged.
int read_chip(const state_dir& folder, const std::string& text, memory_mapping& map, bool shared,
              chip_state& chip, int64_t& generation);

// Replaces chip.state by the settings text, written aside first; kept, when
// given, receives the new chip.state still open.
void save_settings(const state_dir& folder, const std::string& text, file_handle* kept = nullptr);

// The error of an access whose memory file was cut short under it.
std::runtime_error cut_short(const std::filesystem::path& memory);

// Writes the chip's memories into a new memory file, then renames settings
// that name it over chip.state; the older memory files go after that.
void save_whole(const state_dir& folder, const chip_state& chip);

}  // namespace msp430sim
