#pragma once
// The library's last error, taken once. The library resets its error number
// when it is read, so a failure's number and text are fetched together,
// right after the failing call, and kept; every later decision and message
// uses the kept copy.

#include <cstdint>
#include <string>

#include "targetops.h"

struct TargetError
{
    int32_t nNumber = MSP430_ERR_NONE;
    std::string strText;
};

// Reads the error number (which resets it) and its text, copied at once.
TargetError TakeTargetError(const TargetOps& ops);

// What to check when the probe could not be opened (none plugged in, one
// in use by another program, no permission for its device node): one line,
// said after the library's own text. The simulator's probes are its ports,
// so its advice names those instead; the boot loader library's port is a
// serial adapter, and its advice is the adapter's wiring. A probe another
// program holds gets the advice to wait for that program instead.
std::string ProbeOpenAdvice(bool bSimulator, int32_t nError = 0);

// Switches the library's verification mode on. Today's library has none
// and refuses the mode as an invalid parameter; the programs verify by
// reading back anyway, so that refusal is no failure. False (with the error
// taken) for any other failure.
bool SwitchVerificationOn(const TargetOps& ops, TargetError& error);

enum class BlankCheckResult
{
    Blank,
    NotBlank,  // the library's verification error: a finding, not a failure
    Failed,
};

// Erase-checks a range; on Failed, error holds the library's error.
BlankCheckResult CheckBlank(const TargetOps& ops, int32_t nAddress, int32_t nLength, TargetError& error);
