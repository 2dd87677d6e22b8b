#pragma once
// While "msp430sim bsl" serves a probe's chip on its terminal, the probe's
// lock file says so: which process and which terminal. The commands that
// would change the chip under the boot loader's feet (new, load, poke,
// erase) are then refused, and show names the session. A library session
// holds the same lock but writes nothing there; a server that was killed
// leaves a note whose process is gone, which counts for nothing.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace msp430sim {

struct serving_session
{
    int64_t pid = 0;
    std::string terminal;  // /dev/pts/N
};

// Writes the note into the held lock file (fd) for this process.
void note_boot_loader_serving(int fd, const std::string& terminal);
// Empties the note again.
void clear_boot_loader_note(int fd);

// The boot loader session serving the probe of folder, if one is.
std::optional<serving_session> boot_loader_serving(const std::filesystem::path& folder);

// Throws a refusal naming the session when one serves the probe: what
// says what was asked ("a new chip", "the chip's memory").
void refuse_while_boot_loader_serves(const std::filesystem::path& folder, const std::string& what);

}  // namespace msp430sim
