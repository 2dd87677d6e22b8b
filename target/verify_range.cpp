#include "verify_range.h"

#include <algorithm>
#include <vector>

#include "targetloader.h"

namespace {

VerifyResult ReadBackAndCompare(const TargetOps& ops, int32_t nStart, const uint8_t* pImage, int32_t nCount)
{
    VerifyResult result;
    // One temporary copy of the range, freed when the comparison is done.
    std::vector<uint8_t> chip(static_cast<size_t>(nCount), 0xFF);
    if (ops.Memory(nStart, reinterpret_cast<char*>(chip.data()), nCount, MSP430_MEMORY_READ) != 0)
    {
        result.outcome = VerifyOutcome::Failed;
        result.error = TakeTargetError(ops);
        return result;
    }
    const auto diff = std::mismatch(chip.begin(), chip.end(), pImage);
    if (diff.first == chip.end())
        return result;
    result.outcome = VerifyOutcome::Differs;
    result.nAddress = nStart + static_cast<int32_t>(diff.first - chip.begin());
    result.nImage = *diff.second;
    result.nChip = *diff.first;
    return result;
}

}  // namespace

VerifyResult VerifyRange(const TargetOps& ops, int32_t nStart, const uint8_t* pImage, int32_t nCount)
{
    if (nCount <= 0)
        return {};
    if (ops.VerifyMem == nullptr)
        return ReadBackAndCompare(ops, nStart, pImage, nCount);
    if (ops.VerifyMem(nStart, nCount, pImage) == 0)
        return {};
    const TargetError verdict = TakeTargetError(ops);
    if (verdict.nNumber != MSP430_ERR_VERIFY)
        return {VerifyOutcome::Failed, -1, 0, 0, verdict};
    // A library that narrowed the difference down names it: the range is
    // not read back (minutes over a slow serial line).
    int32_t nFirst = -1;
    uint8_t nChip = 0;
    if (TargetFirstDifference(nFirst, nChip) && nFirst >= nStart && nFirst - nStart < nCount &&
        pImage[nFirst - nStart] != nChip)
        return {VerifyOutcome::Differs, nFirst, pImage[nFirst - nStart], nChip, {}};
    VerifyResult result = ReadBackAndCompare(ops, nStart, pImage, nCount);
    // The probe saw a difference that the read-back does not show (a byte
    // that reads differently each time, or one that changed in between):
    // no match either, and the library's verdict is what is known.
    if (result.outcome == VerifyOutcome::Match)
        return {VerifyOutcome::Failed, -1, 0, 0, verdict};
    return result;
}
