#include "locked_segment.h"

#include <algorithm>

#include "asciicase.h"

int32_t InfoSegmentSize(const std::string& strModel, int32_t nInfoSize)
{
    const std::string strUpper = ToUpperAscii(strModel);
    if (nInfoSize == 512 || strUpper.rfind("MSP430F1", 0) == 0 || strUpper.rfind("MSP430F4", 0) == 0)
        return 128;
    return 64;
}

bool HasLockedInfoSegment(const std::string& strModel)
{
    const std::string strUpper = ToUpperAscii(strModel);
    for (const char* pszFamily : {"MSP430F1", "MSP430FR", "RF430FR", "MSP430C", "MSP430P", "MSP430L"})
    {
        if (strUpper.rfind(pszFamily, 0) == 0)
            return false;
    }
    return true;
}

LockedSegment LockedInfoSegment(const std::string& strModel, int32_t nInfoFirst, int32_t nInfoLast)
{
    const int32_t nSize = nInfoLast - nInfoFirst + 1;
    const int32_t nSegment = std::min(InfoSegmentSize(strModel, nSize), nSize);
    return {nInfoLast - nSegment + 1, nInfoLast};
}
