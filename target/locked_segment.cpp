/*
 * Answers from the table of parts when it knows the chip and otherwise derives the segment from
 * the model name and the bounds of the information memory.
 */
#include "locked_segment.h"

#include <algorithm>

#include "asciicase.h"
#include "chipcatalog.h"

int32_t InfoSegmentSize(const std::string& strModel, int32_t nInfoSize)
{
    if (const ChipFacts* pChip = FindChip(strModel); pChip != nullptr && pChip->nInfoSegmentSize > 0)
        return pChip->nInfoSegmentSize;
    const std::string strUpper = ToUpperAscii(strModel);
    if (nInfoSize == 512 || strUpper.rfind("MSP430F1", 0) == 0 || strUpper.rfind("MSP430F4", 0) == 0)
        return 128;
    return 64;
}

LockedSegment LockedInfoSegment(const std::string& strModel, int32_t nInfoFirst, int32_t nInfoLast)
{
    if (const ChipFacts* pChip = FindChip(strModel))
    {
        // A tardev.ini line of the user's may give the chip another
        // information memory: the segment counts only where it lies inside.
        const ChipRange& locked = pChip->locked;
        // Both ends must lie inside the given memory; a partial overlap also counts as no locked
        // segment.
        if (locked.Empty() || locked.nFirst < nInfoFirst || locked.nLast > nInfoLast)
            return {0, -1, false};
        return {locked.nFirst, locked.nLast, true};
    }
    if (nInfoLast < nInfoFirst)
        return {0, -1, false};
    const int32_t nSize = nInfoLast - nInfoFirst + 1;
    // An unlisted chip with 0x1000..0x10FF has 256 bytes and, outside F1xx and F4xx, 64-byte
    // segments: the result is 0x10C0..0x10FF.
    const int32_t nSegment = std::min(InfoSegmentSize(strModel, nSize), nSize);
    return {nInfoLast - nSegment + 1, nInfoLast, true};
}
