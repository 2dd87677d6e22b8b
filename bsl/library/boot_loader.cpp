#include "boot_loader.h"

#include <algorithm>

namespace bsl {

bool BootLoader::CheckBlank(uint32_t nAddress, uint32_t nCount, bool& bBlank)
{
    bBlank = true;
    const uint32_t nBlock = static_cast<uint32_t>(BlockSize());
    for (uint32_t nDone = 0; nDone < nCount; nDone += nBlock)
    {
        Bytes bytes;
        if (!Read(nAddress + nDone, static_cast<uint16_t>(std::min(nBlock, nCount - nDone)), bytes))
            return false;
        if (std::any_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b != 0xFF; }))
        {
            bBlank = false;
            return true;
        }
    }
    return true;
}

}  // namespace bsl
