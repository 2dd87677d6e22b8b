#pragma once
// A range of the chip's flash (calibration data) copied out before a
// session erases it, and put back when the session could not do so itself:
// a step failed after the erase, or the image written did not cover it.
// Both programs use it, so the chip's factory data never exists only in a
// program's memory once the program has ended.

#include <cstdint>
#include <string>
#include <vector>

#include "targetops.h"

struct PreservedRange
{
    int32_t nFirst = 0;
    std::vector<uint8_t> bytes;
    // The flash area (code or information memory) that holds the range.
    int32_t nAreaStart = 0;
    int32_t nAreaSize = 0;
};

enum class RestoreOutcome
{
    Intact,    // the chip still holds the bytes: nothing was written
    Restored,  // the bytes were written back (their segment erased first where needed)
    Failed,    // the chip could not be read or written: see FormatPreservedBytes
};

// Compares the chip's range with the copy and writes the copy back where it
// differs. When programming alone cannot give the bytes back (a bit would
// have to go from 0 to 1), the segments under the range are erased and the
// rest of them is written back as it was read.
RestoreOutcome RestorePreservedRange(const TargetOps& ops, const PreservedRange& range);

// The bytes as lines of "0x10F8: 12 34 ...", 16 to a line, for the user to
// restore by hand.
std::string FormatPreservedBytes(const PreservedRange& range);
