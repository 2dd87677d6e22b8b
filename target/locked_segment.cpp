#include "locked_segment.h"

#include <algorithm>
#include <cctype>

int32_t InfoSegmentSize(const std::string& strModel, int32_t nInfoSize)
{
    std::string strUpper;
    for (char c : strModel)
        strUpper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (nInfoSize == 512 || strUpper.rfind("MSP430F1", 0) == 0 || strUpper.rfind("MSP430F4", 0) == 0)
        return 128;
    return 64;
}

LockedSegment LockedInfoSegment(const std::string& strModel, int32_t nInfoFirst, int32_t nInfoLast)
{
    const int32_t nSize = nInfoLast - nInfoFirst + 1;
    const int32_t nSegment = std::min(InfoSegmentSize(strModel, nSize), nSize);
    return {nInfoLast - nSegment + 1, nInfoLast};
}
