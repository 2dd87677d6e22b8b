#include "targetops.h"

#include "libraryselection.h"
#include "targetloader.h"

namespace {

const TargetOps* g_override = nullptr;
const TargetOps* g_loadedOps = nullptr;
// The choice the library in use was loaded by: it stays the target for the
// rest of the process, whatever the environment and settings say later.
std::string g_strLoadedPath;

}  // namespace

std::string TargetLibraryPath()
{
    if (g_loadedOps != nullptr)
        return g_strLoadedPath;
    return ChooseTargetLibrary().strPath;
}

const TargetOps& GetTargetOps()
{
    if (g_override != nullptr)
        return *g_override;
    if (g_loadedOps == nullptr)
    {
        const TargetLibraryChoice choice = ChooseTargetLibrary();
        g_strLoadedPath = choice.strPath;
        const std::string strRefusedBy = SimulatorRefusedBy();
        // A refused simulator is not even loaded; a renamed copy shows
        // itself only once it is.
        if (!strRefusedBy.empty() && choice.bSimulator)
            g_loadedOps = &RefuseTargetLibrary(SimulatorRefusalText(choice, strRefusedBy));
        else
        {
            g_loadedOps = &LoadTargetLibrary(choice.strPath);
            if (!strRefusedBy.empty())
                TellTargetSimulatorRefused(strRefusedBy);
            if (!strRefusedBy.empty() && LoadedTargetIsSimulator())
                g_loadedOps = &RefuseTargetLibrary(SimulatorRefusalText(choice, strRefusedBy));
        }
    }
    return *g_loadedOps;
}

void SetTargetOps(const TargetOps* ops)
{
    g_override = ops;
}
