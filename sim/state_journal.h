#pragma once
// The journal of a save that changes the memory file in place
// (chip.journal): what the save replaces, written before the memory file is
// touched, so that whoever takes the lock after a killed save can put it
// back.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "state_files.h"

namespace msp430sim {

// Bytes a save puts at offset of the memory file.
struct memory_range
{
    uint64_t offset;
    size_t length;
    const uint8_t* bytes;
};

// The journal of a save of ranges into the memory file of generation
// (open as fd): the settings before the save and the bytes it replaces.
std::string journal_text(int64_t generation, const std::string& settingsBefore,
                         const std::vector<memory_range>& ranges, int fd,
                         const std::filesystem::path& memory);

// Puts back what an unfinished save changed, then removes its journal.
void undo_unfinished_save(const state_dir& folder);

}  // namespace msp430sim
