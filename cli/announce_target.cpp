/*
 * Makes the debug library load by asking for its operations, then prints a notice only if it
 * proves simulated.
 */
#include "announce_target.h"

#include <ostream>

#include "libraryselection.h"
#include "targetloader.h"
#include "targetops.h"

void announce_target(std::ostream& err)
{
    GetTargetOps();
    if (!LoadedTargetIsSimulator())
        return;
    err << "zelkon-cli: " << SimulatorNoticeTarget(TargetLibraryPath()) << '\n'
        << "zelkon-cli: " << SimulatorNoticeHowTo() << '\n'
        << std::flush;
}
