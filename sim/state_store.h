#pragma once
// Where and how the simulated chip persists between runs: one folder holding
// the state file, the call trace and a lock file. Every access takes the
// lock, so concurrent runs see each other's changes whole or not at all.

#include <filesystem>
#include <functional>
#include <string>

#include "chip_state.h"

namespace msp430sim {

// The folder named by MSP430SIM_STATE, else msp430sim under
// $XDG_STATE_HOME, else under ~/.local/state.
std::filesystem::path state_folder();

// The state in its file form and back. parse_state throws
// std::runtime_error naming what is wrong.
std::string format_state(const chip_state& chip);
chip_state parse_state(const std::string& text);

// Holds the folder's lock for its lifetime, creating the folder when needed.
// Throws std::runtime_error when the folder or its lock cannot be had.
class state_lock
{
public:
    explicit state_lock(const std::filesystem::path& folder);
    ~state_lock();
    state_lock(const state_lock&) = delete;
    state_lock& operator=(const state_lock&) = delete;

private:
    int m_fd = -1;
};

// These expect the caller to hold the folder's lock. A folder without a
// state file holds a probe without a chip. Errors throw std::runtime_error.
chip_state read_state(const std::filesystem::path& folder);
// Writes a temporary file and renames it over the state file, so that a
// crash never leaves half a state behind. Skips the write when the file
// already holds exactly this state.
void write_state(const std::filesystem::path& folder, const chip_state& chip);
void append_trace(const std::filesystem::path& folder, const std::string& line);

// Lock, load, change, save, unlock.
void update_state(const std::filesystem::path& folder, const std::function<void(chip_state&)>& change);
chip_state load_state(const std::filesystem::path& folder);

// The call trace of the runs since it was last cleared, one line per call.
std::string read_trace(const std::filesystem::path& folder);
void clear_trace(const std::filesystem::path& folder);

}  // namespace msp430sim
