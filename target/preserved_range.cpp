#include "preserved_range.h"

#include <algorithm>
#include <cstdio>

namespace {

// Flash segments are at most this large; the block read around the range
// before an erase covers every segment the range touches.
constexpr int64_t kLargestSegment = 512;

char* AsChars(std::vector<uint8_t>& bytes)
{
    return reinterpret_cast<char*>(bytes.data());
}

bool Read(const TargetOps& ops, int64_t first, std::vector<uint8_t>& bytes)
{
    return ops.Memory(static_cast<int32_t>(first), AsChars(bytes), static_cast<int32_t>(bytes.size()),
                      MSP430_MEMORY_READ) == 0;
}

bool Write(const TargetOps& ops, int64_t first, std::vector<uint8_t>& bytes)
{
    return ops.Memory(static_cast<int32_t>(first), AsChars(bytes), static_cast<int32_t>(bytes.size()),
                      MSP430_MEMORY_WRITE) == 0;
}

}  // namespace

RestoreOutcome RestorePreservedRange(const TargetOps& ops, const PreservedRange& range)
{
    if (range.bytes.empty())
        return RestoreOutcome::Intact;
    std::vector<uint8_t> chip(range.bytes.size());
    if (!Read(ops, range.nFirst, chip))
        return RestoreOutcome::Failed;
    if (chip == range.bytes)
        return RestoreOutcome::Intact;

    // Programming can only clear bits: where every wanted byte keeps the
    // chip's zeros, writing the copy is enough.
    bool bProgrammable = true;
    for (size_t i = 0; i < chip.size(); ++i)
        bProgrammable &= (chip[i] & range.bytes[i]) == range.bytes[i];
    if (bProgrammable)
    {
        std::vector<uint8_t> copy = range.bytes;
        return Write(ops, range.nFirst, copy) ? RestoreOutcome::Restored : RestoreOutcome::Failed;
    }

    // Keep what else the segments hold, erase them, write it all back.
    const int64_t areaEnd = int64_t(range.nAreaStart) + range.nAreaSize;
    const int64_t last = int64_t(range.nFirst) + int64_t(range.bytes.size()) - 1;
    const int64_t blockFirst =
        std::max<int64_t>(range.nAreaStart, range.nFirst / kLargestSegment * kLargestSegment);
    const int64_t blockEnd = std::min<int64_t>(areaEnd, (last / kLargestSegment + 1) * kLargestSegment);
    std::vector<uint8_t> block(static_cast<size_t>(blockEnd - blockFirst));
    if (!Read(ops, blockFirst, block))
        return RestoreOutcome::Failed;
    std::copy(range.bytes.begin(), range.bytes.end(), block.begin() + (range.nFirst - blockFirst));
    if (ops.Erase(MSP430_ERASE_SEGMENTS, range.nFirst, static_cast<int32_t>(range.bytes.size())) != 0)
        return RestoreOutcome::Failed;
    // Bytes outside the erased segments are written with their own values,
    // which leaves them as they are.
    if (!Write(ops, blockFirst, block))
        return RestoreOutcome::Failed;
    if (!Read(ops, range.nFirst, chip) || chip != range.bytes)
        return RestoreOutcome::Failed;
    return RestoreOutcome::Restored;
}

std::string FormatPreservedBytes(const PreservedRange& range)
{
    std::string text;
    char piece[16];
    for (size_t i = 0; i < range.bytes.size(); ++i)
    {
        if (i % 16 == 0)
        {
            if (i != 0)
                text += '\n';
            std::snprintf(piece, sizeof piece, "0x%04X:", static_cast<unsigned>(range.nFirst + int64_t(i)));
            text += piece;
        }
        std::snprintf(piece, sizeof piece, " %02X", range.bytes[i]);
        text += piece;
    }
    return text;
}
