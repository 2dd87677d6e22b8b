#pragma once
// Whether the chip holds an image's bytes over a range, and where it first
// differs. Where the library can compare on the probe (VerifyMem), only a
// signature crosses it; the range is read back only after a mismatch, to
// name the first differing byte. A library without it is read back.

#include <cstdint>

#include "target_error.h"
#include "targetops.h"

enum class VerifyOutcome
{
    Match,
    Differs,
    Failed,  // the library could not compare or read back: error says why
};

struct VerifyResult
{
    VerifyOutcome outcome = VerifyOutcome::Match;
    // Differs: the first differing address, the image's byte and the chip's.
    int32_t nAddress = -1;
    uint8_t nImage = 0;
    uint8_t nChip = 0;
    TargetError error;
};

VerifyResult VerifyRange(const TargetOps& ops, int32_t nStart, const uint8_t* pImage, int32_t nCount);
