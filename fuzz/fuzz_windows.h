#pragma once
// Window shapes the reader harnesses try on every input. Buffers are sized
// exactly to their windows so AddressSanitizer sees any access past them.

#include <cstdint>
#include <vector>

#include "hexfile.h"

struct FuzzWindows
{
    uint32_t dataStart, dataEnd, progStart, progEnd;
};

inline constexpr FuzzWindows kFuzzWindows[] = {
    {0x1000, 0x10FF, 0xC000, 0xFFFF},            // a G2553
    {0x0000, 0x000F, 0x0010, 0x001F},            // both at address 0
    {0x1800, 0x19FF, 0xFFF0, 0x1000F},           // program window across 64 KiB
    {0x1000, 0x0FFF, 0x0000, 0xFFFFFFFF},        // both empty
    {0x1080, 0x10FF, 0x1000, 0x10FF},            // overlapping
    {0xFFFFFF00, 0xFFFFFFFF, 0x1FFF0, 0x2000F},  // top of the address space, above 64 KiB
};

struct FuzzBuffers
{
    std::vector<unsigned char> data, prog;

    explicit FuzzBuffers(const FuzzWindows& w)
        : data(Size(w.dataStart, w.dataEnd), 0xFF), prog(Size(w.progStart, w.progEnd), 0xFF)
    {
    }

    static size_t Size(uint32_t start, uint32_t end)
    {
        if (end < start || end == start - 1u)
            return 1;
        return static_cast<size_t>(uint64_t{end} - start + 1);
    }
};

inline bool Overlap(const FuzzWindows& w)
{
    auto empty = [](uint32_t start, uint32_t end) { return end < start || end == start - 1u; };
    return !empty(w.dataStart, w.dataEnd) && !empty(w.progStart, w.progEnd) && w.dataStart <= w.progEnd &&
           w.progStart <= w.dataEnd;
}

inline void SetWindows(CHexFile& hex, const FuzzWindows& w)
{
    hex.m_dataStart = w.dataStart;
    hex.m_dataEnd = w.dataEnd;
    hex.m_progStart = w.progStart;
    hex.m_progEnd = w.progEnd;
}
