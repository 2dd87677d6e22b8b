#include "probe_claim.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <stdexcept>

namespace msp430sim {

file_handle claim_probe(const std::filesystem::path& path)
{
    // Opened like every other file of the probe's folder: a planted link
    // would let two programs hold two different locks on one probe.
    const state_dir folder(path);
    file_handle lock = open_in(folder, kInUseFile, O_RDWR | O_CREAT, 0644);
    if (!lock.is_open())
        throw std::runtime_error(system_error_text("Cannot open", folder / kInUseFile));
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0)
    {
        if (errno == EWOULDBLOCK)
            return file_handle();
        throw std::runtime_error(system_error_text("Cannot lock", folder / kInUseFile));
    }
    return lock;
}

}  // namespace msp430sim
