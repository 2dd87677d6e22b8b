#pragma once
// A probe belongs to one program at a time: the library's connection from
// Initialize to Close, or the boot loader the msp430sim command serves. The
// owner holds an exclusive lock on kInUseFile in the probe's folder, which
// the kernel lets go of when the program ends, however it ends.

#include <filesystem>

#include "state_files.h"

namespace msp430sim {

constexpr const char* kInUseFile = "session.lock";

// The probe's lock for this program: an open handle that holds it while it
// lives, or one that is not open when another program has the probe.
// Throws std::runtime_error when the lock file cannot be used at all.
file_handle claim_probe(const std::filesystem::path& folder);

}  // namespace msp430sim
