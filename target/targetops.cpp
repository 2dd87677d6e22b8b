#include "targetops.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "filelocations.h"
#include "targetloader.h"

namespace {

const TargetOps* g_override = nullptr;
const TargetOps* g_loadedOps = nullptr;

}  // namespace

std::string TargetLibraryPath()
{
    const char* chosen = std::getenv("MSP430_TARGET_LIBRARY");
    if (chosen != nullptr && *chosen != '\0')
        return chosen;

    // Beside the program in the build tree, in the private library folder
    // once installed (<bin>/../lib/zelkon).
    std::error_code ec;
    std::string strDir = ProgramDirectory();
    if (strDir.empty())
        strDir = std::filesystem::current_path(ec).string();
    const std::filesystem::path beside = std::filesystem::path(strDir) / "libmsp430sim.so";
    const std::string strInstalledDir = InstalledLibraryDirectory();
    const std::filesystem::path installed = std::filesystem::path(strInstalledDir) / "libmsp430sim.so";
    if (!std::filesystem::exists(beside, ec) && !strInstalledDir.empty() &&
        std::filesystem::exists(installed, ec))
        return installed.string();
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
