#include "state_files.h"

#include <fcntl.h>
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

std::string system_error_text(const std::string& what, const fs::path& path)
{
    return what + " \"" + path.string() + "\": " + std::strerror(errno);
}

std::runtime_error damaged(const fs::path& path, const std::string& why)
{
    return std::runtime_error("The state file \"" + path.string() + "\" is damaged (" + why +
                              "); start afresh with: msp430sim new NAME");
}

fs::path memory_path(const fs::path& folder, int64_t generation)
{
    return folder / ("chip-" + std::to_string(generation) + ".mem");
}

int64_t memory_generation(const std::string& name)
{
    if (name.size() < 10 || name.rfind("chip-", 0) != 0 || name.compare(name.size() - 4, 4, ".mem") != 0)
        return -1;
    const std::string digits = name.substr(5, name.size() - 9);
    if (digits.size() > 18 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    return std::stoll(digits);
}

bool read_file(const fs::path& path, std::string& out)
{
    file_handle in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.is_open())
    {
        if (errno == ENOENT)
            return false;
        throw std::runtime_error(system_error_text("Cannot open", path));
    }
    // Settings and journals are small; a larger file grows the buffer.
    out.clear();
    out.resize(4096);
    size_t have = 0;
    for (;;)
    {
        if (have == out.size())
            out.resize(out.size() * 2);
        const ssize_t got = ::read(in.get(), out.data() + have, out.size() - have);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw std::runtime_error(system_error_text("Cannot read", path));
        if (got == 0)
            break;
        have += static_cast<size_t>(got);
    }
    out.resize(have);
    return true;
}

void pwrite_all(int fd, const void* data, size_t count, uint64_t offset, const fs::path& path)
{
    transfer_all(::pwrite, fd, static_cast<const char*>(data), count, offset, "Cannot write", path);
}

void pread_all(int fd, void* data, size_t count, uint64_t offset, const fs::path& path)
{
    transfer_all(::pread, fd, static_cast<char*>(data), count, offset, "Cannot read", path);
}

void write_new_file(const fs::path& path, const std::vector<std::pair<const void*, size_t>>& parts)
{
    file_handle out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    try
    {
        if (!out.is_open())
            throw std::runtime_error(system_error_text("Cannot write", path));
        for (const auto& [data, count] : parts)
            write_all(out.get(), data, count, path);
    }
    catch (...)
    {
        if (out.is_open())
            ::unlink(path.c_str());
        throw;
    }
}

// The two swap names and the old one goes: replacing a file by renaming
// over it makes some file systems (ext4) write the new file out first,
// which costs more than the whole rest of a library call.
void rename_over(const fs::path& from, const fs::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0)
    {
        ::unlink(from.c_str());
        return;
    }
    // No file to swap with yet, or a file system that cannot swap.
    if (std::rename(from.c_str(), to.c_str()) != 0)
    {
        std::string why = system_error_text("Cannot replace", to);
        ::unlink(from.c_str());
        throw std::runtime_error(why);
    }
}

fs::path settings_temp(const fs::path& folder)
{
    return folder / (std::string(kStateFile) + ".tmp" + std::to_string(::getpid()));
}

void replace_settings(const fs::path& folder, const std::string& text)
{
    const fs::path temp = settings_temp(folder);
    write_new_file(temp, {{text.data(), text.size()}});
    rename_over(temp, folder / kStateFile);
}

void save_step(const char* name)
{
    if (g_stepHook != nullptr)
        g_stepHook(name);
}

void set_save_step_hook(void (*hook)(const char* step))
{
    g_stepHook = hook;
}

}  // namespace msp430sim
