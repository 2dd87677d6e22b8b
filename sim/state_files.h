#pragma once
// The file work under a probe's folder: the names of its files,
// descriptors that close themselves, whole reads and writes that name the
// file they failed on, and putting a finished file in another's place.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace msp430sim {

constexpr const char* kStateFile = "chip.state";
constexpr const char* kJournalFile = "chip.journal";
constexpr const char* kTraceFile = "trace.log";
constexpr const char* kLockFile = "lock";

// A file descriptor that closes itself.
class file_handle
{
public:
    file_handle() = default;
    explicit file_handle(int fd) : m_fd(fd) {}
    ~file_handle();
    file_handle(const file_handle&) = delete;
    file_handle& operator=(const file_handle&) = delete;
    int get() const { return m_fd; }
    bool is_open() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// "what "path": reason", the reason from errno.
std::string system_error_text(const std::string& what, const std::filesystem::path& path);
std::runtime_error damaged(const std::filesystem::path& path, const std::string& why);

// chip-N.mem, the memory file of generation N.
std::filesystem::path memory_path(const std::filesystem::path& folder, int64_t generation);
// The generation N of a file named chip-N.mem, else -1.
int64_t memory_generation(const std::string& name);

// Reads a whole file; false when there is none. Throws when it cannot be read.
bool read_file(const std::filesystem::path& path, std::string& out);
// Move all count bytes at offset, through short transfers and
// interruptions; an end of file is an I/O error.
void pwrite_all(int fd, const void* data, size_t count, uint64_t offset, const std::filesystem::path& path);
void pread_all(int fd, void* data, size_t count, uint64_t offset, const std::filesystem::path& path);
// Writes a whole new file (replacing one of that name); on failure removes
// what it wrote and throws "Cannot write".
void write_new_file(const std::filesystem::path& path,
                    const std::vector<std::pair<const void*, size_t>>& parts);
// Puts a finished file in the place of another at once; on failure removes
// it and throws.
void rename_over(const std::filesystem::path& from, const std::filesystem::path& to);

// Where new settings are written before they take the place of chip.state.
std::filesystem::path settings_temp(const std::filesystem::path& folder);
// Replaces chip.state by a finished file holding text.
void replace_settings(const std::filesystem::path& folder, const std::string& text);

// Tells the crash-safety tests' hook (set_save_step_hook) that a save
// reached the named step.
void save_step(const char* name);

}  // namespace msp430sim
