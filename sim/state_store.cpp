// The lock of a probe's folder, one access to it (reading the chip; its
// saving is in state_save.cpp) and the call trace.

#include "state_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "state_files.h"
#include "state_journal.h"
#include "state_text.h"
#include "stored_state.h"

namespace msp430sim {

namespace fs = std::filesystem;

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

state_lock::state_lock(const fs::path& folder)
{
    const fs::path path = folder / kLockFile;
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0 && (errno == ENOENT || errno == ENOTDIR))
    {
        // The first access to this folder makes it.
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec)
            throw std::runtime_error("Cannot create the folder \"" + folder.string() + "\": " + ec.message());
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    }
    if (m_fd < 0)
        throw std::runtime_error(system_error_text("Cannot open the lock file", path));
    while (::flock(m_fd, LOCK_EX) != 0)
    {
        if (errno != EINTR)
        {
            std::string why = system_error_text("Cannot lock", path);
            ::close(m_fd);
            throw std::runtime_error(why);
        }
    }
}

state_lock::~state_lock()
{
    if (m_fd >= 0)
        ::close(m_fd);  // closing releases the lock
}

state_access::state_access(const fs::path& folder)
    : m_folder(folder), m_lock(folder), m_stored(std::make_unique<stored>())
{
    undo_unfinished_save(folder);
}

state_access::~state_access() = default;

chip_state& state_access::chip()
{
    stored& s = *m_stored;
    if (s.loaded)
        return s.chip;
    const fs::path path = m_folder / kStateFile;
    if (read_file(path, s.text))
    {
        settings parsed;
        try
        {
            parsed = parse_settings(s.text);
            s.version = parsed.version;
            if (s.version < 3)
                s.chip = parse_state(s.text);
            else if (parsed.chip.has_chip)
            {
                if (parsed.chip.layout.ram_start < 0)
                    throw std::runtime_error("the chip has no RAM entries");
                if (parsed.generation < 0)
                    throw std::runtime_error("the chip has no memory entry");
                s.chip.layout = checked_layout(parsed.chip.layout);
            }
            else if (parsed.generation >= 0)
                throw std::runtime_error("memory without a chip");
        }
        catch (const std::exception& e)
        {
            throw damaged(path, e.what());
        }
        if (s.version == 3 && parsed.chip.has_chip)
        {
            s.generation = parsed.generation;
            const chip_layout& l = s.chip.layout;
            const size_t size = size_t(l.code_size) + size_t(l.info_size) + size_t(l.ram_size);
            const fs::path memory = memory_path(m_folder, s.generation);
            file_handle fd(::open(memory.c_str(), O_RDONLY | O_CLOEXEC));
            if (!fd.is_open())
            {
                if (errno == ENOENT)
                    throw damaged(path, "its memory file " + memory.filename().string() + " is missing");
                throw std::runtime_error(system_error_text("Cannot open", memory));
            }
            struct stat st;
            if (::fstat(fd.get(), &st) != 0)
                throw std::runtime_error(system_error_text("Cannot read", memory));
            if (static_cast<uint64_t>(st.st_size) != size)
                throw damaged(path, "its memory file " + memory.filename().string() + " holds " +
                                        std::to_string(st.st_size) + " bytes, not " + std::to_string(size));
            s.map.map(fd.get(), size, memory);
            uint8_t* base = s.map.base();
            s.chip.has_chip = true;
            memory_block windows[3] = {
                memory_block::window(base, size_t(l.code_size)),
                memory_block::window(base + l.code_size, size_t(l.info_size)),
                memory_block::window(base + l.code_size + l.info_size, size_t(l.ram_size))};
            s.chip.code.swap(windows[0]);
            s.chip.info.swap(windows[1]);
            s.chip.ram.swap(windows[2]);
            take_settings(s.chip, parsed);
        }
        else if (s.version == 3)
            s.chip = parsed.chip;
    }
    memory_block* blocks[3] = {&s.chip.code, &s.chip.info, &s.chip.ram};
    for (int i = 0; i < 3; ++i)
    {
        blocks[i]->forget_changes();
        s.original[i] = std::as_const(*blocks[i]).data();
        s.sizes[i] = blocks[i]->size();
    }
    s.settings = format_settings(s.chip, 0);
    s.loaded = true;
    return s.chip;
}

void append_trace(const fs::path& folder, const std::string& line)
{
    const fs::path path = folder / kTraceFile;
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << line << '\n';
    out.close();
    if (!out)
        throw std::runtime_error(system_error_text("Cannot write", path));
}

void update_state(const fs::path& folder, const std::function<void(chip_state&)>& change)
{
    state_access access(folder);
    change(access.chip());
    access.commit();
}

chip_state load_state(const fs::path& folder)
{
    state_access access(folder);
    return access.chip();
}

std::string read_trace(const fs::path& folder)
{
    state_lock lock(folder);
    const fs::path path = folder / kTraceFile;
    std::string text;
    read_file(path, text);
    return text;
}

void clear_trace(const fs::path& folder)
{
    state_lock lock(folder);
    std::error_code ec;
    fs::remove(folder / kTraceFile, ec);
    if (ec)
        throw std::runtime_error("Cannot clear the trace \"" + (folder / kTraceFile).string() +
                                 "\": " + ec.message());
}

}  // namespace msp430sim
