#pragma once
// A probe's state as the connection that owns the probe holds it, from
// Initialize to Close, so that a library call costs what it touches instead
// of a whole access (state_store.h) each time.
//
// Held between calls: the folder, open and checked; its lock file, open;
// the memory file, mapped shared, so that a change of the chip's memories
// goes to the file as it is made and a program killed between two calls
// leaves the chip as the last call left it; and the settings as last read
// or written. Each call still takes the folder's lock, and under it makes
// sure that what is held is what the folder holds: the same folder, still
// safe to use, no save left unfinished by a killed program, and chip.state
// the very file last read or written (kept open, so that its number is not
// given to another file meanwhile). What another program changed since the
// last call (msp430sim, a test) is read again; its changes of the memory
// file in place are seen through the mapping anyway. The settings are
// written only when a call changed them, the memory file never as a whole.
//
// Unlike an access, a call that fails once it has changed the memories
// leaves them changed, as a chip keeps what was written before its probe
// failed; the settings it changed are forgotten.
//
// A state this cannot serve (no chip, an older build's one-file state, a
// memory file its user may not write) goes through an access per call, as
// calls without a connection do.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "chip_state.h"
#include "state_store.h"

namespace msp430sim {

struct held_folder;

class held_state
{
public:
    held_state();
    ~held_state();
    held_state(const held_state&) = delete;
    held_state& operator=(const held_state&) = delete;

    // Lets go of everything held (and of the lock); the next call opens the
    // folder afresh.
    void release();

private:
    friend class call_access;

    // Takes the lock of the folder at path and brings what is held up to
    // date; nullptr, with nothing held, when the state cannot be held.
    chip_state* begin(const std::filesystem::path& path);
    // Writes the settings when the call changed them.
    void commit();
    void append_trace(const std::string& line);
    // Lets go of the lock, keeping the rest.
    void end();

    std::unique_ptr<held_folder> m_folder;
};

// One library call's access to a probe's state: through the held state when
// there is one (held) and it can serve the folder, else through an access
// of its own. Errors throw std::runtime_error; a call that throws or is not
// committed lets go of the held state.
class call_access
{
public:
    call_access(const std::filesystem::path& folder, held_state* held);
    ~call_access();
    call_access(const call_access&) = delete;
    call_access& operator=(const call_access&) = delete;

    chip_state& chip() { return *m_chip; }
    void commit();
    void append_trace(const std::string& line);

private:
    held_state* m_held = nullptr;
    std::optional<state_access> m_access;
    chip_state* m_chip = nullptr;
    bool m_committed = false;
};

}  // namespace msp430sim
