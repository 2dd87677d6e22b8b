#pragma once
// The file work under a probe's folder: the names of its files, the folder
// held open, files opened relative to it, whole reads and writes that name
// the file they failed on, and putting a finished file in another's place.
//
// A state folder may sit where other users can reach (/tmp, a CI runner),
// so nothing in it is trusted to be what its name says: the folder must be
// the caller's own and writable by no one else, and nothing in it is ever
// opened through a symbolic link. Code that adds files to a probe's folder
// opens them with these helpers, relative to an open state_dir.

#include <sys/types.h>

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
    file_handle(file_handle&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    file_handle& operator=(file_handle&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    int get() const { return m_fd; }
    bool is_open() const { return m_fd >= 0; }
    // The descriptor, now the caller's to close.
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd = -1;
};

// A probe's folder, open. The constructor makes it when it is missing (its
// parents as needed, itself writable by its owner only) and refuses, with
// an error naming it, a folder that is a symbolic link, that another user
// owns, or that others can write.
class state_dir
{
public:
    explicit state_dir(const std::filesystem::path& path);
    int fd() const { return m_fd.get(); }
    const std::filesystem::path& path() const { return m_path; }
    // The path of a file in the folder, for messages.
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
    file_handle m_fd;
};

// "what "path": reason", the reason from errno.
std::string system_error_text(const std::string& what, const std::filesystem::path& path);
std::runtime_error damaged(const std::filesystem::path& path, const std::string& why);

// chip-N.mem, the memory file of generation N.
std::string memory_name(int64_t generation);
// The generation N of a file named chip-N.mem, else -1.
int64_t memory_generation(const std::string& name);

// Opens the file name in dir (O_CLOEXEC and O_NOFOLLOW added to flags). A
// symbolic link there throws an error naming it; any other failure gives
// a handle that is not open, errno telling why.
file_handle open_in(const state_dir& dir, const std::string& name, int flags, mode_t mode = 0600);
// Removes name from dir (a link itself, never what it names); false when
// there was nothing, else throws when it cannot.
bool remove_in(const state_dir& dir, const std::string& name);
// The names in dir.
std::vector<std::string> list_names(const state_dir& dir);

// Reads a whole file; false when there is none. Throws when it cannot be read.
bool read_file(const state_dir& dir, const std::string& name, std::string& out);
// Reads what is left of the open file fd; throws naming path.
void read_rest(int fd, std::string& out, const std::filesystem::path& path);
// Writes all count bytes at the file's position, through short writes and
// interruptions.
void write_all(int fd, const void* data, size_t count, const std::filesystem::path& path);
// Move all count bytes at offset, through short transfers and
// interruptions; an end of file is an I/O error.
void pwrite_all(int fd, const void* data, size_t count, uint64_t offset, const std::filesystem::path& path);
void pread_all(int fd, void* data, size_t count, uint64_t offset, const std::filesystem::path& path);

using file_parts = std::vector<std::pair<const void*, size_t>>;
// Writes a file that must not be there yet; on failure removes what it
// wrote and throws "Cannot write".
void write_new_file(const state_dir& dir, const std::string& name, const file_parts& parts);
// Writes a new file under a name no one can guess, "<prefix><random>", and
// returns that name; on failure removes what it wrote and throws. kept, when
// given, receives the file still open.
std::string write_temp_file(const state_dir& dir, const std::string& prefix, const file_parts& parts,
                            file_handle* kept = nullptr);
// Puts the finished file from in the place of to at once; on failure
// removes it and throws.
void rename_over(const state_dir& dir, const std::string& from, const std::string& to);
// Replaces the file name by one holding text, written aside under
// "<name>.tmp<random>" first, so that readers see the old or the new whole.
// A program killed in between can leave that temporary behind.
void replace_file(const state_dir& dir, const std::string& name, const std::string& text);

// Tells the crash-safety tests' hook (set_save_step_hook) that a save
// reached the named step.
void save_step(const char* name);

}  // namespace msp430sim
