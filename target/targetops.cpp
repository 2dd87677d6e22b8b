#include "targetops.h"

#include "libraryselection.h"
#include "targetloader.h"

namespace {

const TargetOps* g_override = nullptr;
const TargetOps* g_loadedOps = nullptr;

}  // namespace

std::string TargetLibraryPath()
{
    return ChooseTargetLibrary().strPath;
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
