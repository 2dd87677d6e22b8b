/*
 * Creates, reads, lists, replaces and removes the files of one state folder. A state_dir opens and
 * checks the folder once, and names are then resolved against its descriptor, so later changes to
 * the path do not lead elsewhere. A replacement is first written whole under a random temporary
 * name and then swapped in, which keeps a reader from finding half a file. Failures become
 * std::runtime_error with the reason taken from errno, so errno must survive until the text is
 * built.
 */
#include "state_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "state_store.h"

namespace msp430sim {

namespace fs = std::filesystem;

namespace {

void (*g_stepHook)(const char*) = nullptr;

// Writes all parts into the new file name, open as fd; on failure removes it.
void write_parts(const state_dir& dir, const std::string& name, int fd, const file_parts& parts)
{
    try
    {
        for (const auto& [data, count] : parts)
            write_all(fd, data, count, dir / name);
    }
    catch (...)
    {
        ::unlinkat(dir.fd(), name.c_str(), 0);
        throw;
    }
}

// Sixteen hexadecimal digits from the kernel's random source; should that
// fail, from the clock and the process, which an exclusive create still
// makes safe, only guessable.
std::string random_suffix()
{
    uint64_t value = 0;
    // GRND_NONBLOCK makes the call fail rather than wait while the kernel's random source is not
    // ready.
    if (::getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value))
    {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        static uint64_t counter = 0;
        value =
            (uint64_t(now.tv_nsec) << 20) ^ uint64_t(now.tv_sec) ^ (uint64_t(::getpid()) << 40) ^ ++counter;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// Repeats pread or pwrite until count bytes are through, leaving the descriptor's own position
// alone. If 60 of 100 bytes at offset 50 are done, the next round asks for 40 at offset 110.
template <typename Buffer, typename Transfer>
void transfer_all(Transfer transfer, int fd, Buffer* p, size_t count, uint64_t offset, const char* what,
                  const fs::path& path)
{
    while (count > 0)
    {
        const ssize_t done = transfer(fd, p, count, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
        {
            // A return of 0, for pread the end of the file, sets no errno, so one is supplied for
            // the message.
            if (done == 0)
                errno = EIO;
            throw std::runtime_error(system_error_text(what, path));
        }
        p += done;
        count -= static_cast<size_t>(done);
        offset += static_cast<uint64_t>(done);
    }
}

}  // namespace

file_handle::~file_handle()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

state_dir::state_dir(const fs::path& path) : m_path(path)
{
    // O_NOFOLLOW concerns only the last part of the path; links in the folders above it are still
    // followed.
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(path.c_str(), flags);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR || errno == ELOOP))
    {
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            throw std::runtime_error("The state folder \"" + path.string() +
                                     "\" is a symbolic link; the simulator follows no links in its state "
                                     "(name the folder it points to)");
        // A plain file at the path also gets here: mkdir answers EEXIST, the second open fails
        // again and its error is reported below.
        if (errno == ENOENT || errno == ENOTDIR)
        {
            // The first access to this folder makes it; others cannot write it.
            std::error_code ec;
            if (path.has_parent_path())
                fs::create_directories(path.parent_path(), ec);
            if (ec)
                throw std::runtime_error("Cannot create the folder \"" + path.string() +
                                         "\": " + ec.message());
            // EEXIST is accepted because another process may have made the folder since the first
            // open; the checks below apply to that folder too.
            if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
                throw std::runtime_error(system_error_text("Cannot create the folder", path));
            fd = ::open(path.c_str(), flags);
        }
    }
    if (fd < 0)
        throw std::runtime_error(system_error_text("Cannot open the folder", path));
    // The handle owns the descriptor from here on, so the exceptions below close it.
    m_fd = file_handle(fd);
    // Asking the descriptor, not the path, checks the very folder that later calls use.
    struct stat st;
    if (::fstat(fd, &st) != 0)
        throw std::runtime_error(system_error_text("Cannot open the folder", path));
    // Whoever else can write here could plant links or files for this user's
    // programs to write through; the sticky bit does not stop new names.
    if (st.st_uid != ::geteuid())
        throw std::runtime_error("The state folder \"" + path.string() + "\" belongs to another user (uid " +
                                 std::to_string(st.st_uid) +
                                 "); the simulator keeps its state only in a folder of its own user");
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        throw std::runtime_error("The state folder \"" + path.string() +
                                 "\" can be written by other users (mode " + mode +
                                 "); make it the owner's alone with: chmod go-w " + path.string());
    }
}

// Reads errno, so call it before anything else that can change it.
std::string system_error_text(const std::string& what, const fs::path& path)
{
    return what + " \"" + path.string() + "\": " + std::strerror(errno);
}

std::runtime_error damaged(const fs::path& path, const std::string& why)
{
    return std::runtime_error("The state file \"" + path.string() + "\" is damaged (" + why +
                              "); start afresh with: msp430sim new NAME");
}

std::string memory_name(int64_t generation)
{
    return "chip-" + std::to_string(generation) + ".mem";
}

// The reverse of memory_name; -1 says that the name is not one of a memory file.
int64_t memory_generation(const std::string& name)
{
    // Ten characters are the least: five for the prefix, one digit and four for the suffix.
    if (name.size() < 10 || name.rfind("chip-", 0) != 0 || name.compare(name.size() - 4, 4, ".mem") != 0)
        return -1;
    // chip-42.mem has 11 characters, so 2 are taken from position 5: 42.
    const std::string digits = name.substr(5, name.size() - 9);
    // Eighteen digits always fit into int64_t, so stoll cannot overflow.
    if (digits.size() > 18 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    return std::stoll(digits);
}

// Apart from a link, a failure gives a handle that is not open, with the reason left in errno for
// the caller to judge.
file_handle open_in(const state_dir& dir, const std::string& name, int flags, mode_t mode)
{
    const int fd = ::openat(dir.fd(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno == ELOOP)
        throw std::runtime_error("Cannot open \"" + (dir / name).string() +
                                 "\": it is a symbolic link, and the simulator follows no links in its state "
                                 "folder");
    return file_handle(fd);
}

bool remove_in(const state_dir& dir, const std::string& name)
{
    if (::unlinkat(dir.fd(), name.c_str(), 0) == 0)
        return true;
    if (errno == ENOENT)
        return false;
    throw std::runtime_error(system_error_text("Cannot remove", dir / name));
}

std::vector<std::string> list_names(const state_dir& dir)
{
    // A descriptor of its own, so that its reading position is not the folder's.
    const int fd = ::openat(dir.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // On success the listing owns fd and closedir closes it; only on failure is fd closed by hand.
    DIR* listing = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (listing == nullptr)
    {
        std::string why = system_error_text("Cannot list the folder", dir.path());
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error(why);
    }
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error; only an errno cleared before each call
    // tells the two apart.
    errno = 0;
    while (const dirent* entry = ::readdir(listing))
    {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
        errno = 0;
    }
    // closedir may change errno, so the result of the loop is saved first.
    const int error = errno;
    ::closedir(listing);
    if (error != 0)
    {
        errno = error;
        throw std::runtime_error(system_error_text("Cannot list the folder", dir.path()));
    }
    return names;
}

// False means that the file does not exist, and out is then unchanged; an empty file gives true
// and an empty out.
bool read_file(const state_dir& dir, const std::string& name, std::string& out)
{
    file_handle in = open_in(dir, name, O_RDONLY);
    if (!in.is_open())
    {
        if (errno == ENOENT)
            return false;
        throw std::runtime_error(system_error_text("Cannot open", dir / name));
    }
    read_rest(in.get(), out, dir / name);
    return true;
}

void read_rest(int fd, std::string& out, const fs::path& path)
{
    // Settings and journals are small; a larger file grows the buffer.
    out.clear();
    out.resize(4096);
    size_t have = 0;
    for (;;)
    {
        // Asking for zero bytes would return 0 and look like the end of the file. With 5000 bytes
        // the buffer grows from 4096 to 8192 and is cut to 5000 at the end.
        if (have == out.size())
            out.resize(out.size() * 2);
        const ssize_t got = ::read(fd, out.data() + have, out.size() - have);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw std::runtime_error(system_error_text("Cannot read", path));
        if (got == 0)
            break;
        have += static_cast<size_t>(got);
    }
    out.resize(have);
}

void write_all(int fd, const void* data, size_t count, const fs::path& path)
{
    const char* p = static_cast<const char*>(data);
    while (count > 0)
    {
        const ssize_t done = ::write(fd, p, count);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
        {
            if (done == 0)
                errno = EIO;
            throw std::runtime_error(system_error_text("Cannot write", path));
        }
        p += done;
        count -= static_cast<size_t>(done);
    }
}

void pwrite_all(int fd, const void* data, size_t count, uint64_t offset, const fs::path& path)
{
    transfer_all(::pwrite, fd, static_cast<const char*>(data), count, offset, "Cannot write", path);
}

void pread_all(int fd, void* data, size_t count, uint64_t offset, const fs::path& path)
{
    transfer_all(::pread, fd, static_cast<char*>(data), count, offset, "Cannot read", path);
}

void write_new_file(const state_dir& dir, const std::string& name, const file_parts& parts)
{
    // O_EXCL refuses an existing name, so a failed write removes only a file that this call made.
    file_handle out = open_in(dir, name, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (!out.is_open())
        throw std::runtime_error(system_error_text("Cannot write", dir / name));
    write_parts(dir, name, out.get(), parts);
}

// Returns the name of the new file; with kept, the caller also gets the open descriptor, which
// stays with the file through a later rename.
std::string write_temp_file(const state_dir& dir, const std::string& prefix, const file_parts& parts,
                            file_handle* kept)
{
    for (int attempt = 0;; ++attempt)
    {
        const std::string name = prefix + random_suffix();
        file_handle out = open_in(dir, name, O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (out.is_open())
        {
            write_parts(dir, name, out.get(), parts);
            if (kept != nullptr)
                *kept = std::move(out);
            return name;
        }
        // Only a name already taken is worth another try, and after 101 names that ends too.
        if (errno != EEXIST || attempt == 100)
            throw std::runtime_error(system_error_text("Cannot write", dir / name));
    }
}

// The two swap names and the old one goes: replacing a file by renaming
// over it makes some file systems (ext4) write the new file out first,
// which costs more than the whole rest of a library call.
void rename_over(const state_dir& dir, const std::string& from, const std::string& to)
{
    if (::renameat2(dir.fd(), from.c_str(), dir.fd(), to.c_str(), RENAME_EXCHANGE) == 0)
    {
        ::unlinkat(dir.fd(), from.c_str(), 0);
        // A failed unlinkat leaves only the old content under the temporary name; the replacement
        // itself is done.
        return;
    }
    // No file to swap with yet, or a file system that cannot swap.
    if (::renameat(dir.fd(), from.c_str(), dir.fd(), to.c_str()) != 0)
    {
        // The text is built before unlinkat can change errno; the temporary file goes, so the
        // caller need not clean up.
        std::string why = system_error_text("Cannot replace", dir / to);
        ::unlinkat(dir.fd(), from.c_str(), 0);
        throw std::runtime_error(why);
    }
}

void replace_file(const state_dir& dir, const std::string& name, const std::string& text)
{
    const std::string temp = write_temp_file(dir, name + ".tmp", {{text.data(), text.size()}});
    rename_over(dir, temp, name);
}

void save_step(const char* name)
{
    if (g_stepHook != nullptr)
        g_stepHook(name);
}

// Replaces the earlier hook; null switches it off.
void set_save_step_hook(void (*hook)(const char* step))
{
    g_stepHook = hook;
}

}  // namespace msp430sim
