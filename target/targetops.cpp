#include "targetops.h"


#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "targetloader.h"

namespace {

const TargetOps* g_override = nullptr;
const TargetOps* g_loadedOps = nullptr;

std::filesystem::path ProgramDirectory()
{
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return std::filesystem::current_path(ec);
    return exe.parent_path();
}

}  // namespace

std::string TargetLibraryPath()
{
    const char* chosen = std::getenv("MSP430_TARGET_LIBRARY");
    if (chosen != nullptr && *chosen != '\0')
        return chosen;

    const std::filesystem::path dir = ProgramDirectory();
    const std::filesystem::path beside = dir / "libmsp430sim.so";
    const std::filesystem::path installed = dir / ".." / "lib" / "zelkon" / "libmsp430sim.so";
    std::error_code ec;
    if (!std::filesystem::exists(beside, ec) && std::filesystem::exists(installed, ec))
        return installed.lexically_normal().string();
    // When neither exists this path names the missing library in the error.
    return beside.string();
}

const TargetOps& GetTargetOps()
{
    if (g_override != nullptr)
        return *g_override;
    if (g_loadedOps == nullptr)
        g_loadedOps = &LoadTargetLibrary(TargetLibraryPath());
    return *g_loadedOps;
}

void SetTargetOps(const TargetOps* ops)
{
    g_override = ops;
}
