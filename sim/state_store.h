#pragma once
// Where and how the simulated chip persists between runs: one folder per
// probe, holding
//
//   chip.state    the settings (text): model and layout, registers and CPU,
//                 board and probe supply, firmware, fuse, last reset,
//                 connection, pending failures, trace switch, and which
//                 memory file holds the memories;
//   chip-N.mem    the memories as raw bytes: code, information memory, RAM;
//   chip.journal  only while a change of the memory file is being saved: the
//                 bytes it replaces and the settings before the change;
//   trace.log     the call trace;
//   lock          the folder's lock.
//
// Every access takes the lock, so concurrent runs see each other's changes
// whole or not at all. An access maps the memory file instead of reading it,
// so what it costs grows with the bytes it touches, not with the chip; it
// writes back only what changed, and nothing when nothing did.
//
// A save replaces chip.state by renaming a finished file over it. Memory
// bytes are written in place, after the bytes they replace went into the
// journal; the save is done when the journal is removed. A program killed
// half way through leaves the journal behind, and the next access puts the
// old bytes and settings back before it looks at the chip. A save that
// changes most of the memories (or the layout) writes a new memory file
// instead, which the settings name once they are renamed into place.
//
// The folder is opened once per access and checked, and every file in it
// is opened relative to it without following links (state_files.h), since
// the folder may sit where other users can reach. A library connection
// holds all this open between its calls instead (held_state.h).
//
// State files of the older builds (version 1 and 2: settings and memories in
// one text file, chip.state) are still read; the first save turns them into
// the files above.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "chip_state.h"
#include "state_files.h"

namespace msp430sim {

// The folder named by MSP430SIM_STATE, else msp430sim under
// $XDG_STATE_HOME, else under ~/.local/state.
std::filesystem::path state_folder();

// A state in one self-contained text (version 2: the settings, then the
// memories' bytes), the form older builds kept in chip.state. parse_state
// reads versions 1 and 2 and throws std::runtime_error naming what is wrong.
std::string format_state(const chip_state& chip);
chip_state parse_state(const std::string& text);

// Holds the folder's lock for its lifetime, creating the folder when needed.
// Throws std::runtime_error when the folder or its lock cannot be had, and
// refuses a folder that is not safe to use (state_files.h: state_dir).
class state_lock
{
public:
    explicit state_lock(const std::filesystem::path& folder);
    state_lock(const state_lock&) = delete;
    state_lock& operator=(const state_lock&) = delete;

    // The folder, open; files in it are opened relative to it.
    const state_dir& folder() const { return m_folder; }

private:
    state_dir m_folder;
    file_handle m_lock;  // closing it lets go of the lock
};

// One access to a probe's folder: takes the lock and first undoes a save
// that a killed program left unfinished. A folder without a state holds a
// probe without a chip. Errors throw std::runtime_error; an access that
// throws or is not committed leaves the folder as it found it.
class state_access
{
public:
    explicit state_access(const std::filesystem::path& folder);
    ~state_access();
    state_access(const state_access&) = delete;
    state_access& operator=(const state_access&) = delete;

    // The chip, read on first use. Its memories are windows onto the memory
    // file, valid while the access lasts (a copy of the chip owns its bytes).
    chip_state& chip();
    // Saves what changed in chip() since it was read; once per access. An
    // access that only read commits too: it throws when the memory file was
    // cut short under it (memory_mapping.h), so what it read is not used.
    void commit();
    // Replaces whatever the folder holds, even a damaged state, by this chip.
    void replace(const chip_state& chip);
    // Adds a line to the folder's trace.
    void append_trace(const std::string& line);

    // What the access read (stored_state.h).
    struct stored;

private:
    state_lock m_lock;
    std::unique_ptr<stored> m_stored;
};

// Adds a line to the folder's trace (without taking its lock).
void append_trace(const std::filesystem::path& folder, const std::string& line);
void append_trace(const state_dir& folder, const std::string& line);

// Lock, load, change, save what changed, unlock.
void update_state(const std::filesystem::path& folder, const std::function<void(chip_state&)>& change);
// A copy of the chip that owns its bytes.
chip_state load_state(const std::filesystem::path& folder);

// The call trace of the runs since it was last cleared, one line per call.
std::string read_trace(const std::filesystem::path& folder);
void clear_trace(const std::filesystem::path& folder);

// For the crash-safety tests: called with the name of each step of a save
// as it is reached ("journal", "settings", "memory", "renamed", "journal
// removed"; "memory file" for a save into a new memory file; "undo" while an
// unfinished save is undone), so that a test can end its process there.
// nullptr: none (the default).
void set_save_step_hook(void (*hook)(const char* step));

}  // namespace msp430sim
