#include "held_state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "state_files.h"
#include "state_journal.h"
#include "state_text.h"
#include "stored_state.h"

namespace msp430sim {

namespace fs = std::filesystem;

namespace {

// What tells one file from another, and one content of a file from the
// next: chip.state is replaced, never written in place, by every program
// that keeps the lock; size and time catch a hand that writes it in place.
struct file_id
{
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    timespec mtime{};

    explicit file_id(const struct stat& st = {})
        : dev(st.st_dev), ino(st.st_ino), size(st.st_size), mtime(st.st_mtim)
    {
    }
    bool operator==(const file_id& o) const
    {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

file_id identify(int fd, const fs::path& path)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        throw std::runtime_error(system_error_text("Cannot read", path));
    return file_id(st);
}

// The name in the folder, as lstat sees it; false when there is none.
bool look_up(const state_dir& folder, const char* name, struct stat& st)
{
    if (::fstatat(folder.fd(), name, &st, AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    if (errno == ENOENT)
        return false;
    throw std::runtime_error(system_error_text("Cannot read", folder / name));
}

}  // namespace

// The chip as read from the folder, with what tells whether it still is.
struct held_chip
{
    file_handle file;      // chip.state as last read or written
    file_id id;            // and what it was then
    std::string settings;  // the chip's settings then, in today's form
    int64_t generation = 0;
    memory_mapping map;  // the memory file, shared
    chip_state state;
};

// The folder, checked when opened, and its lock.
struct held_folder
{
    explicit held_folder(const fs::path& p) : path(p), dir(p), user(::geteuid())
    {
        lock = open_in(dir, kLockFile, O_RDWR | O_CREAT);
        if (!lock.is_open())
            throw std::runtime_error(system_error_text("Cannot open the lock file", dir / kLockFile));
        id = identify(dir.fd(), p);
    }

    // Still the folder opened, and still only its owner's: one that was
    // replaced or opened to others is opened (and checked) again.
    bool unchanged() const
    {
        struct stat st;
        return ::fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
               st.st_dev == id.dev && st.st_ino == id.ino && st.st_uid == user &&
               (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    }

    fs::path path;
    state_dir dir;
    uid_t user;
    file_id id;
    file_handle lock;
    bool locked = false;
    std::unique_ptr<held_chip> held;  // nullptr: to be read
};

namespace {

// The chip as chip.state and the memory file hold it now; nullptr when
// there is none, or it cannot be held.
std::unique_ptr<held_chip> read_held(const state_dir& dir)
{
    auto c = std::make_unique<held_chip>();
    c->file = open_in(dir, kStateFile, O_RDONLY);
    if (!c->file.is_open())
    {
        if (errno == ENOENT)
            return nullptr;
        throw std::runtime_error(system_error_text("Cannot open", dir / kStateFile));
    }
    std::string text;
    read_rest(c->file.get(), text, dir / kStateFile);
    c->id = identify(c->file.get(), dir / kStateFile);
    try
    {
        if (read_chip(dir, text, c->map, true, c->state, c->generation) < 3 || !c->state.has_chip)
            return nullptr;
    }
    catch (const not_writable&)
    {
        return nullptr;
    }
    c->settings = format_settings(c->state, 0);
    return c;
}

}  // namespace

held_state::held_state() = default;
held_state::~held_state() = default;

void held_state::release()
{
    m_folder.reset();
}

chip_state* held_state::begin(const fs::path& path)
{
    if (m_folder && (m_folder->path != path || !m_folder->unchanged()))
        release();
    if (!m_folder)
        m_folder = std::make_unique<held_folder>(path);
    held_folder& f = *m_folder;
    try
    {
        while (::flock(f.lock.get(), LOCK_EX) != 0)
        {
            if (errno != EINTR)
                throw std::runtime_error(system_error_text("Cannot lock", f.dir / kLockFile));
        }
        f.locked = true;
        // A save that a killed program left unfinished is undone first, and
        // whatever it touched read again.
        struct stat st;
        if (look_up(f.dir, kJournalFile, st))
        {
            undo_unfinished_save(f.dir);
            f.held.reset();
        }
        if (f.held && !(look_up(f.dir, kStateFile, st) && file_id(st) == f.held->id))
            f.held.reset();
        if (!f.held)
            f.held = read_held(f.dir);
    }
    catch (...)
    {
        release();
        throw;
    }
    if (!f.held)
    {
        release();
        return nullptr;
    }
    return &f.held->state;
}

void held_state::commit()
{
    held_folder& f = *m_folder;
    held_chip& c = *f.held;
    if (c.map.cut_short())
        throw cut_short(f.dir / memory_name(c.generation));
    const chip_state& state = c.state;
    const chip_layout& l = state.layout;
    const uint8_t* base = c.map.base();
    const bool sameMemories = state.has_chip && state.code.is_window() && state.info.is_window() &&
                              state.ram.is_window() && state.code.data() == base &&
                              state.info.data() == base + l.code_size &&
                              state.ram.data() == base + l.code_size + l.info_size &&
                              state.code.size() + state.info.size() + state.ram.size() == c.map.size();
    if (!sameMemories)
    {
        // A chip replaced by another: it goes into files of its own, read
        // again by the next call.
        save_whole(f.dir, state);
        f.held.reset();
        return;
    }
    std::string settings = format_settings(state, 0);
    if (settings == c.settings)
        return;
    file_handle written;
    save_settings(f.dir, format_settings(state, c.generation), &written);
    c.id = identify(written.get(), f.dir / kStateFile);
    c.file = std::move(written);
    c.settings = std::move(settings);
}

void held_state::append_trace(const std::string& line)
{
    msp430sim::append_trace(m_folder->dir, line);
}

void held_state::end()
{
    if (m_folder && m_folder->locked)
    {
        ::flock(m_folder->lock.get(), LOCK_UN);
        m_folder->locked = false;
    }
}

call_access::call_access(const fs::path& folder, held_state* held)
{
    if (held != nullptr)
        m_chip = held->begin(folder);
    if (m_chip != nullptr)
        m_held = held;
    else
        m_chip = &m_access.emplace(folder).chip();
}

call_access::~call_access()
{
    if (m_held == nullptr)
        return;
    if (m_committed)
        m_held->end();
    else
        m_held->release();
}

void call_access::commit()
{
    if (m_held != nullptr)
        m_held->commit();
    else
        m_access->commit();
    m_committed = true;
}

void call_access::append_trace(const std::string& line)
{
    if (m_held != nullptr)
        m_held->append_trace(line);
    else
        m_access->append_trace(line);
}

}  // namespace msp430sim
