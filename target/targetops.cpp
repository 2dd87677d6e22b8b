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
    {
        const TargetLibraryChoice choice = ChooseTargetLibrary();
        const std::string strRefusedBy = SimulatorRefusedBy();
        // A refused simulator is not even loaded; a renamed copy shows
        // itself only once it is.
        if (!strRefusedBy.empty() && choice.bSimulator)
            g_loadedOps = &RefuseTargetLibrary(SimulatorRefusalText(choice, strRefusedBy));
        else
        {
            g_loadedOps = &LoadTargetLibrary(choice.strPath);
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
