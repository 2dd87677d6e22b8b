/*
 * Turns the catalog's signature address into an offset within the window and compares the four
 * bytes there, so the address is returned only when all of them match.
 */
#include "jtaglock.h"

#include <cstdio>

#include "chipcatalog.h"

namespace {

constexpr unsigned char kLockByte = 0x55;
constexpr int64_t kLockLength = 4;

}  // namespace

int64_t JtagLockInImage(const std::string& strModel, uint32_t nWindowStart, const unsigned char* pBytes,
                        uint64_t nSize)
{
    const ChipFacts* pChip = FindChip(strModel);
    if (pChip == nullptr || pChip->nJtagSignature < 0 || pBytes == nullptr)
        return -1;
    // Computed in 64 bits, so a window that starts above the signature gives a negative offset:
    // 0xFF80 - 0x10000 is -0x80, refused below.
    const int64_t nAt = int64_t{pChip->nJtagSignature} - nWindowStart;
    if (nAt < 0 || nAt + kLockLength > static_cast<int64_t>(nSize))
        return -1;
    for (int64_t i = 0; i < kLockLength; ++i)
        if (pBytes[nAt + i] != kLockByte)
            return -1;
    return pChip->nJtagSignature;
}

std::string JtagLockAddressText(int64_t nAddress)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%04llX", static_cast<unsigned long long>(nAddress));
    return text;
}
