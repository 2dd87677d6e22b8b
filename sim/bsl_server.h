#pragma once
// msp430sim bsl: the chip's boot loader on a new pseudo-terminal.

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>

namespace msp430sim {

// Claims the probe kept in folder (a JTAG session meets it as in use),
// opens a pseudo-terminal, prints the path of its terminal side as the
// first line of out and serves the chip's boot loader there until SIGTERM
// or SIGINT. Returns the exit code: 0 after a signal, 1 when it could not
// start (the reason on err).
int serve_boot_loader(const std::filesystem::path& folder, int32_t probe, std::ostream& out,
                      std::ostream& err);

// While msp430sim bsl serves the probe in folder: "boot loader on
// /dev/pts/N (msp430sim bsl, process P)"; empty otherwise.
std::string boot_loader_session(const std::filesystem::path& folder);

}  // namespace msp430sim
