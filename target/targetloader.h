#pragma once
// Loading a debug-interface library into the process's table of operations.
// GetTargetOps() does this once, on first use; tests call it directly to try
// libraries of either generation, and ones that are missing or incomplete.

#include <string>

#include "targetops.h"

// Status that every operation of a table returns when its library could not
// be loaded, and the number its Error_Number reports.
enum
{
    TARGET_LOADER_ERROR = -1000
};

// The two generations of the library, told apart by the marker symbol
// MSP430_HIL_MEMAP that only the newer one exports. The older one passes
// every integer (parameters, results, out-parameters) as a C long.
enum class TargetAbi
{
    None,
    Int32,
    Long
};

// Loads the library at path (a bare file name is searched for the way the
// system's dynamic loader searches) and makes it the process's loaded table,
// replacing any earlier one. Never fails by itself: when the library cannot
// be used, every operation of the returned table fails and Error_String
// gives the reason, naming the path.
const TargetOps& LoadTargetLibrary(const std::string& path);

// The generation of the library loaded last; None when it could not be used.
TargetAbi LoadedTargetAbi();

// True when the library loaded last is the simulated probe and chip (it
// exports ZELKON_SIMULATED_PROBE), whatever its file is called.
bool LoadedTargetIsSimulator();

// True when the library loaded last is our serial boot loader library (it
// exports ZELKON_BOOT_LOADER), whatever its file is called.
bool LoadedTargetIsBootLoader();

// Names the chosen part to a library that checks the chip itself (the boot
// loader library, which may read the chip's id only once its loader is
// open: it then stops the session before the first write).
void TellTargetChosenPart(const std::string& strModel);

// After a VerifyMem that found a difference: where the library found it
// begins and the chip's byte there, when it narrowed it down itself (the
// boot loader library, by its loader's CRC); false: read the range back.
bool TargetFirstDifference(int32_t& nAddress, uint8_t& nChip);

// Tells such a library who refuses the simulator: it then opens no line
// that the simulator serves.
void TellTargetSimulatorRefused(const std::string& strBy);

// Makes the process's loaded table one that fails every operation with
// reason, as a library that could not be loaded does: the library chosen
// may not be used here.
const TargetOps& RefuseTargetLibrary(const std::string& reason);

// The reason given to RefuseTargetLibrary while its table is the loaded
// one; empty otherwise.
std::string TargetRefusal();
