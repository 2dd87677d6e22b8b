/*
 * Keeps a one-line note in the probe's lock file (a fixed word, a process id, a terminal path) and
 * reads it back to tell whether a boot loader session is running. The writers work on a descriptor
 * the caller already holds; the reader opens the file by folder and accepts a note only while its
 * process exists under the name msp430sim.
 */
#include "bsl_serving.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "probe_claim.h"
#include "state_files.h"

namespace msp430sim {

namespace {

constexpr const char* kNoteWord = "msp430sim-bsl";

// Whether pid is a running msp430sim (a recycled number is another program).
bool is_our_server(int64_t pid)
{
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    return std::getline(comm, name) && name == "msp430sim";
}

}  // namespace

void note_boot_loader_serving(int fd, const std::string& terminal)
{
    // The reader takes the fields apart at blanks, so the note looks like "msp430sim-bsl 4711
    // /dev/pts/3".
    const std::string note = std::string(kNoteWord) + " " + std::to_string(::getpid()) + " " + terminal + "\n";
    // Emptying first keeps the tail of a longer old note from surviving behind a shorter one.
    if (::ftruncate(fd, 0) == 0)
        (void)!::pwrite(fd, note.data(), note.size(), 0);
}

void clear_boot_loader_note(int fd)
{
    (void)!::ftruncate(fd, 0);
}

std::optional<serving_session> boot_loader_serving(const std::filesystem::path& folder)
{
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        return std::nullopt;
    std::string text;
    try
    {
        const state_dir dir(folder);
        if (!read_file(dir, kInUseFile, text))
            return std::nullopt;
    }
    catch (const std::runtime_error&)
    {
        return std::nullopt;
    }
    std::istringstream in(text);
    std::string word;
    serving_session session;
    if (!(in >> word >> session.pid >> session.terminal) || word != kNoteWord || session.pid <= 0 ||
        !is_our_server(session.pid))
        return std::nullopt;
    return session;
}

void refuse_while_boot_loader_serves(const std::filesystem::path& folder, const std::string& what)
{
    if (const std::optional<serving_session> s = boot_loader_serving(folder))
        throw std::runtime_error("msp430sim bsl (process " + std::to_string(s->pid) + ") serves this probe's chip on " +
                                 s->terminal + ": stop it (Ctrl+C in its terminal) before changing " + what +
                                 ", then start it again");
}

}  // namespace msp430sim
