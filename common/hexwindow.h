#pragma once
// Window arithmetic shared by the format units. Sizes are 64-bit so that a
// window reaching 0xFFFFFFFF neither wraps to 0 nor loops forever.

#include <cstdint>

namespace hexwindow {

// A window whose end is one below its start is empty, also for a start of 0
// (end 0xFFFFFFFF), which is how callers mark a memory they did not read.
inline uint64_t Size(uint32_t start, uint32_t end)
{
    if (end < start || end == start - 1u)
        return 0;
    return uint64_t{end} - start + 1;
}

inline bool Contains(uint32_t start, uint32_t end, uint32_t address)
{
    return address >= start && address <= end && end != start - 1u;
}

}  // namespace hexwindow
