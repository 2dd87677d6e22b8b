/*
 * Holds the parts of a boot loader that do not depend on its protocol, built on the virtual Read
 * and BlockSize. Matches compares block by block, CheckBlank is a Matches against 0xFF, and both
 * leave the first differing byte in m_firstDifference. Resync and ByteList serve line recovery and
 * messages.
 */
#include "boot_loader.h"

#include <algorithm>
#include <cstdio>

#include "boot_loaders.h"

namespace bsl {

std::string ByteList(const std::vector<uint8_t>& bytes, size_t nMax)
{
    std::string strText;
    char digits[4];
    for (size_t i = 0; i < bytes.size() && i < nMax; ++i)
    {
        std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
        strText += (i > 0 ? " " : "") + std::string(digits);
    }
    if (bytes.size() > nMax)
        strText += " ... (" + std::to_string(bytes.size()) + " bytes)";
    return strText.empty() ? "nothing" : strText;
}

void Resync(SerialPort& port)
{
    // The loop ends at the first wait of kResyncMs without a byte; the limit of 4096 stops it on a
    // line that never goes quiet.
    uint8_t nByte = 0;
    // Whatever is still coming is read and dropped until the line is quiet.
    for (int i = 0; i < 4096 && port.ReadByte(nByte, kResyncMs); ++i)
    {
    }
    port.DropInput();
}

// One Read for the whole range, so nCount must fit 16 bits. True means only that the read worked;
// without a difference m_firstDifference stays as it was.
bool BootLoader::FindDifference(uint32_t nAddress, const uint8_t* pBytes, uint32_t nCount)
{
    Bytes bytes;
    if (!Read(nAddress, static_cast<uint16_t>(nCount), bytes))
        return false;
    const auto diff = std::mismatch(bytes.begin(), bytes.end(), pBytes);
    if (diff.first != bytes.end())
        m_firstDifference = Difference{nAddress + static_cast<uint32_t>(diff.first - bytes.begin()), *diff.first};
    return true;
}

bool BootLoader::Matches(uint32_t nAddress, const uint8_t* pBytes, uint32_t nCount, bool& bSame)
{
    bSame = true;
    m_firstDifference.reset();
    const uint32_t nBlock = static_cast<uint32_t>(BlockSize());
    for (uint32_t nDone = 0; nDone < nCount; nDone += nBlock)
    {
        // The last block is cut to what is left.
        const uint32_t n = std::min(nBlock, nCount - nDone);
        Bytes bytes;
        if (!Read(nAddress + nDone, static_cast<uint16_t>(n), bytes))
            return false;
        const auto diff = std::mismatch(bytes.begin(), bytes.end(), pBytes + nDone);
        if (diff.first != bytes.end())
        {
            bSame = false;
            m_firstDifference =
                Difference{nAddress + nDone + static_cast<uint32_t>(diff.first - bytes.begin()), *diff.first};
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
