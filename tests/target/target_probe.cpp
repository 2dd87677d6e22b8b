// Opens the probe through whatever library GetTargetOps() picks and prints
// what a programmer would see, for the loader's end-to-end tests.
#include <cstdio>
#include <cstdlib>

#include "targetloader.h"

int main()
{
    std::printf("library: %s\n", TargetLibraryPath().c_str());
    const TargetOps& ops = GetTargetOps();
    const TargetAbi abi = LoadedTargetAbi();
    std::printf("generation: %s\n", abi == TargetAbi::Int32  ? "int32"
                                    : abi == TargetAbi::Long ? "long"
                                                             : "none");
    std::printf("simulator: %s\n", LoadedTargetIsSimulator() ? "yes" : "no");
    // Once loaded, the library stays the one a record names, whatever the
    // environment says afterwards.
    setenv("MSP430_TARGET_LIBRARY", "/nowhere/libchanged.so", 1);
    std::printf("loaded: %s\n", TargetLibraryPath().c_str());
    char port[] = "USB";
    int32_t version = 0;
    const int32_t status = ops.Initialize(port, &version);
    std::printf("initialize: %d\n", status);
    if (status != 0)
    {
        std::printf("error: %s\n", ops.Error_String(ops.Error_Number()));
        return 1;
    }
    std::printf("version: %d\n", version);
    ops.Close(0);
    return 0;
}
