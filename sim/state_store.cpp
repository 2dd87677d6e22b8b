// The lock of a probe's folder, one access to it (reading the chip; its
// saving is in state_save.cpp) and the call trace.

#include "state_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "state_files.h"
#include "state_journal.h"
#include "state_text.h"
#include "stored_state.h"

namespace msp430sim {

namespace fs = std::filesystem;

// The first usable variable wins, and nothing is created here. An empty variable counts as unset,
// and a relative XDG_STATE_HOME is passed over: with HOME=/home/u and XDG_STATE_HOME=state the
// result is /home/u/.local/state/msp430sim.
fs::path state_folder()
{
    if (const char* chosen = std::getenv("MSP430SIM_STATE"); chosen != nullptr && *chosen != '\0')
        return chosen;
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && *xdg == '/')
        return fs::path(xdg) / "msp430sim";
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return fs::path(home) / ".local" / "state" / "msp430sim";
    throw std::runtime_error("No folder for the simulator's state: set MSP430SIM_STATE or HOME");
}

// m_folder is declared before m_lock, so the folder is made and checked before the lock file is
// opened relative to it.
state_lock::state_lock(const fs::path& folder) : m_folder(folder)
{
    m_lock = open_in(m_folder, kLockFile, O_RDWR | O_CREAT);
    if (!m_lock.is_open())
        throw std::runtime_error(system_error_text("Cannot open the lock file", m_folder / kLockFile));
    // Waits until the present holder lets go; a signal only restarts the wait. The lock belongs to
    // this open of the file, so a second state_lock on the same folder blocks even within one
    // process.
    while (::flock(m_lock.get(), LOCK_EX) != 0)
    {
        if (errno != EINTR)
            throw std::runtime_error(system_error_text("Cannot lock", m_folder / kLockFile));
    }
}

state_access::state_access(const fs::path& folder) : m_lock(folder), m_stored(std::make_unique<stored>())
{
    // Must run under the lock and before chip() reads anything, or a half-written memory file
    // could be taken for the saved one.
    undo_unfinished_save(m_lock.folder());
}

// Defined here because unique_ptr needs the complete type stored, which the header only declares.
state_access::~state_access() = default;

// Returns the version of the text. Versions 1 and 2 carry their memories in the text; version 3
// gets windows into map, so map must outlive their use. generation is set only for a version 3
// state with a chip.
int read_chip(const state_dir& folder, const std::string& text, memory_mapping& map, bool shared,
              chip_state& chip, int64_t& generation)
{
    const fs::path path = folder / kStateFile;
    settings parsed;
    try
    {
        parsed = parse_settings(text);
        if (parsed.version < 3)
            chip = parse_state(text);
        else if (parsed.chip.has_chip)
        {
            if (parsed.chip.layout.ram_start < 0)
                throw std::runtime_error("the chip has no RAM entries");
            if (parsed.generation < 0)
                throw std::runtime_error("the chip has no memory entry");
            chip.layout = checked_layout(parsed.chip.layout);
        }
        else if (parsed.generation >= 0)
            throw std::runtime_error("memory without a chip");
    }
    catch (const std::exception& e)
    {
        throw damaged(path, e.what());
    }
    if (parsed.version < 3)
        return parsed.version;
    if (!parsed.chip.has_chip)
    {
        chip = parsed.chip;
        return parsed.version;
    }
    generation = parsed.generation;
    const chip_layout& l = chip.layout;
    // Each size is widened before adding, so the sum is not formed in a narrower type.
    const size_t size = size_t(l.code_size) + size_t(l.info_size) + size_t(l.ram_size);
    const std::string name = memory_name(generation);
    const file_handle fd = open_in(folder, name, shared ? O_RDWR : O_RDONLY);
    if (!fd.is_open())
    {
        if (errno == ENOENT)
            throw damaged(path, "its memory file " + name + " is missing");
        // Only a shared mapping needs write access, so only then does a refusal get an error type
        // of its own.
        if (shared && (errno == EACCES || errno == EPERM || errno == EROFS))
            throw not_writable(system_error_text("Cannot open", folder / name));
        throw std::runtime_error(system_error_text("Cannot open", folder / name));
    }
    // The size as mapped, under the lock: a file cut short before now is
    // refused here, one cut short later is caught by the mapping.
    map.map(fd.get(), size, folder / name, shared);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        throw std::runtime_error(system_error_text("Cannot read", folder / name));
    if (static_cast<uint64_t>(st.st_size) != size)
        throw damaged(path, "its memory file " + name + " holds " + std::to_string(st.st_size) +
                                " bytes, not " + std::to_string(size));
    uint8_t* base = map.base();
    chip.has_chip = true;
    // The order must match write_memory_file: code, information memory, RAM. With sizes 1000, 200
    // and 100 the windows start at 0, 1000 and 1200.
    memory_block windows[3] = {memory_block::window(base, size_t(l.code_size)),
                               memory_block::window(base + l.code_size, size_t(l.info_size)),
                               memory_block::window(base + l.code_size + l.info_size, size_t(l.ram_size))};
    chip.code.swap(windows[0]);
    chip.info.swap(windows[1]);
    chip.ram.swap(windows[2]);
    take_settings(chip, parsed);
    return parsed.version;
}

chip_state& state_access::chip()
{
    stored& s = *m_stored;
    if (s.loaded)
        return s.chip;
    const state_dir& folder = m_lock.folder();
    // Not shared: the file is opened read-only, and changes reach it only through commit().
    if (read_file(folder, kStateFile, s.text))
        s.version = read_chip(folder, s.text, s.map, false, s.chip, s.generation);
    memory_block* blocks[3] = {&s.chip.code, &s.chip.info, &s.chip.ram};
    for (int i = 0; i < 3; ++i)
    {
        // From here on the blocks count as unchanged, so commit() sees just what the caller
        // alters.
        blocks[i]->forget_changes();
        // what_changed compares this pointer and size with the block's later ones; a difference
        // means the memory was exchanged, which rules out a save in place.
        s.original[i] = std::as_const(*blocks[i]).data();
        s.sizes[i] = blocks[i]->size();
    }
    // Generation 0 stands in here and in what_changed alike, so the memory file's number never
    // counts as a change.
    s.settings = format_settings(s.chip, 0);
    s.loaded = true;
    return s.chip;
}

namespace {

void append_trace_line(const state_dir& folder, const std::string& line)
{
    const file_handle out = open_in(folder, kTraceFile, O_WRONLY | O_APPEND | O_CREAT, 0666);
    if (!out.is_open())
        throw std::runtime_error(system_error_text("Cannot write", folder / kTraceFile));
    // Line and newline go out in one buffer, because writers without the lock may append at the
    // same time.
    const std::string text = line + '\n';
    write_all(out.get(), text.data(), text.size(), folder / kTraceFile);
}

}  // namespace

void state_access::append_trace(const std::string& line)
{
    append_trace_line(m_lock.folder(), line);
}

void append_trace(const fs::path& folder, const std::string& line)
{
    append_trace_line(state_dir(folder), line);
}

void append_trace(const state_dir& folder, const std::string& line)
{
    append_trace_line(folder, line);
}

// If change throws, commit() is skipped and nothing is saved. The lock is held while change runs,
// so it must not open the same folder through another state_access.
void update_state(const fs::path& folder, const std::function<void(chip_state&)>& change)
{
    state_access access(folder);
    change(access.chip());
    access.commit();
}

chip_state load_state(const fs::path& folder)
{
    state_access access(folder);
    // Copied before the commit, whose check for a cut-short file then covers the bytes just
    // copied.
    chip_state copy = access.chip();
    access.commit();
    return copy;
}

std::string read_trace(const fs::path& folder)
{
    state_lock lock(folder);
    std::string text;
    read_file(lock.folder(), kTraceFile, text);
    return text;
}

void clear_trace(const fs::path& folder)
{
    state_lock lock(folder);
    remove_in(lock.folder(), kTraceFile);
}

}  // namespace msp430sim
