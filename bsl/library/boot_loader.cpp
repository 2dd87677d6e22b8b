#include "boot_loader.h"

#include <algorithm>

namespace bsl {

bool BootLoader::Matches(uint32_t nAddress, const uint8_t* pBytes, uint32_t nCount, bool& bSame)
{
    bSame = true;
    const uint32_t nBlock = static_cast<uint32_t>(BlockSize());
    for (uint32_t nDone = 0; nDone < nCount; nDone += nBlock)
    {
        const uint32_t n = std::min(nBlock, nCount - nDone);
        Bytes bytes;
        if (!Read(nAddress + nDone, static_cast<uint16_t>(n), bytes))
            return false;
        if (!std::equal(bytes.begin(), bytes.end(), pBytes + nDone))
        {
            bSame = false;
            return true;
        }
    }
    return true;
}

bool BootLoader::CheckBlank(uint32_t nAddress, uint32_t nCount, bool& bBlank)
{
    const Bytes blank(nCount, 0xFF);
    return Matches(nAddress, blank.data(), nCount, bBlank);
}

}  // namespace bsl
