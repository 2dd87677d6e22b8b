// The erases of a boot loader connection, and the erase that opens a
// locked loader when the user asked for one and gave no password.

#include <algorithm>

#include "bsl_target.h"
#include "bsl_target_places.h"
#include "msp430_values.h"

namespace bsl {

using namespace detail;

bool BslTarget::UnlockByErase(bool bMainOnly, int32_t nType)
{
    const char* pszWhat =
        nType == MSP430_ERASE_MAIN ? "Cannot erase the code memory" : "Cannot erase the memory";
    if (!m_given.strError.empty())
        return Fail(MSP430_ERR_ERASE, std::string(pszWhat) + ": " + m_given.strError), false;
    if (m_given.bytes)
        return Unlock(MSP430_ERR_ERASE, pszWhat);
    const Bytes erased(kPasswordBytes, 0xFF);
    // Without the password a loader opens only by erasing more than the code
    // memory: the ROM loader's mass erase takes all information memory, and
    // which memories an FRAM chip erases after a wrong password differs
    // between its families.
    if (bMainOnly)
        return Fail(MSP430_ERR_WRONG_PASSWORD,
                    std::string(pszWhat) +
                        " alone: the boot loader is locked, and without its password it opens only by "
                        "erasing all memory, information memory included.\n" +
                        PasswordHowTo()),
               false;
    if (m_loader->IsRom())
    {
        if (LockedSegmentKept())
        {
            const ChipRange seg = LockedSegment();
            return Fail(
                       MSP430_ERR_WRONG_PASSWORD,
                       std::string(pszWhat) +
                           ": the boot loader is locked, and without its password it opens "
                           "only by a mass erase, which also erases the locked segment " +
                           Hex(static_cast<uint32_t>(seg.nFirst)) + "-" +
                           Hex(static_cast<uint32_t>(seg.nLast)) +
                           " (the chip's factory calibration) that stays locked here (/li). Give the "
                           "password, "
                           "so that everything else is erased segment by segment, or unlock the segment (the "
                           "calibration is then lost).\n" +
                           PasswordHowTo(false)),
                   false;
        }
        if (!m_loader->MassErase())
            return FailLoader(MSP430_ERR_ERASE, pszWhat), false;
        if (m_loader->SendPassword(erased) != PasswordResult::Accepted)
            return FailLoader(MSP430_ERR_ERASE,
                              std::string(pszWhat) + ": the erased chip refused 0xFF as its password"),
                   false;
    }
    else
    {
        // These loaders erase their code memory (some FRAM families their
        // information memory too) when the password is wrong, and 0xFF is
        // the password of an erased chip: the first attempt opens a blank
        // chip or erases a programmed one, the second opens it. The erase
        // that follows takes whatever is left.
        PasswordResult result = m_loader->SendPassword(erased);
        FollowRestart();
        if (result == PasswordResult::Wrong || result == PasswordResult::Failed)
            result = m_loader->SendPassword(erased);
        FollowRestart();
        if (result != PasswordResult::Accepted)
            return FailLoader(MSP430_ERR_ERASE,
                              std::string(pszWhat) + ": the erased chip refused 0xFF as its password"),
                   false;
    }
    Notice("the password (the chip's interrupt vectors) was not given, so the boot loader was opened by "
           "erasing the chip, as the erase asked for.");
    m_bUnlocked = true;
    VectorsNow(erased);
    SpeedUp();
    // The chip's id, where the locked loader kept it: the wrong chip stops here.
    return IdentityAllows(MSP430_ERR_ERASE, std::string(pszWhat) + " (the erase opened the boot loader)");
}

bool BslTarget::EraseAllButLockedSegment()
{
    // The mass erase would take the locked segment along (the loader clears
    // its lock, and cannot write it back): main memory and every other
    // information segment are erased one by one instead.
    if (!m_loader->EraseMain(m_pChip != nullptr ? static_cast<uint32_t>(m_pChip->window.nLast)
                                                : uint32_t(MSP430_RESET_VECTOR)))
        return FailLoader(MSP430_ERR_ERASE, "Cannot erase the code memory"), false;
    const ChipRange info = m_pChip != nullptr ? m_pChip->info : ChipRange{0x1000, 0x10FF};
    const int32_t nSize = m_pChip != nullptr ? m_pChip->nInfoSegmentSize : 64;
    const ChipRange locked = LockedSegment();
    for (int32_t nAt = info.nFirst; nAt + nSize - 1 <= info.nLast; nAt += nSize)
    {
        if (locked.Contains(nAt))
            continue;
        // Loaders from 1.60 on check all of the information memory after a
        // segment erase, the locked segment included, and answer NAK for
        // that: the segment itself tells whether it was erased.
        if (m_loader->EraseSegment(static_cast<uint32_t>(nAt)))
            continue;
        bool bBlank = false;
        if (m_loader->LastFault() != Fault::Refused ||
            !m_loader->CheckBlank(static_cast<uint32_t>(nAt), static_cast<uint32_t>(nSize), bBlank) ||
            !bBlank)
            return FailLoader(MSP430_ERR_ERASE,
                              "Cannot erase the information segment at " + Hex(static_cast<uint32_t>(nAt))),
                   false;
    }
    return true;
}

bool BslTarget::EraseRom(int32_t nType, int32_t nAddress, int32_t nLength)
{
    switch (nType)
    {
    case MSP430_ERASE_ALL:
    case MSP430_ERASE_TOTAL:
        if (LockedSegmentKept())
            return EraseAllButLockedSegment();
        if (!m_loader->MassErase() ||
            m_loader->SendPassword(Bytes(kPasswordBytes, 0xFF)) != PasswordResult::Accepted)
            return FailLoader(MSP430_ERR_ERASE, "Cannot erase all memory"), false;
        return true;
    case MSP430_ERASE_MAIN:
        if (!m_loader->EraseMain(m_pChip != nullptr ? static_cast<uint32_t>(m_pChip->window.nLast)
                                                    : uint32_t(MSP430_RESET_VECTOR)))
            return FailLoader(MSP430_ERR_ERASE, "Cannot erase the code memory"), false;
        return true;
    default: break;
    }
    // Segments: the chip's own sizes where the catalogue knows it.
    const int32_t nMain = m_pChip != nullptr ? m_pChip->nMainSegment : 512;
    const int32_t nInfo = m_pChip != nullptr ? m_pChip->nInfoSegmentSize : 64;
    const ChipRange info = m_pChip != nullptr ? m_pChip->info : ChipRange{0x1000, 0x10FF};
    const ChipRange locked = LockedSegment();
    for (int64_t nAt = nAddress; nAt < int64_t(nAddress) + std::max(nLength, 1);)
    {
        const int32_t nSize = info.Contains(nAt) ? nInfo : nMain;
        const int64_t nStart = nAt - nAt % nSize;
        if (!(LockedSegmentKept() && locked.Contains(nStart)) &&
            !m_loader->EraseSegment(static_cast<uint32_t>(nStart)))
            return FailLoader(MSP430_ERR_ERASE,
                              "Cannot erase the segment at " + Hex(static_cast<uint32_t>(nStart))),
                   false;
        nAt = nStart + nSize;
    }
    return true;
}

bool BslTarget::EraseByWriting(uint32_t nFirst, uint32_t nLast)
{
    const Bytes blank(static_cast<size_t>(m_loader->BlockSize()), 0xFF);
    for (uint64_t nAt = nFirst; nAt <= nLast; nAt += blank.size())
    {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(blank.size(), nLast + 1 - nAt));
        if (!WriteBlock(static_cast<uint32_t>(nAt), Bytes(blank.begin(), blank.begin() + static_cast<long>(n))))
            return FailLoader(MSP430_ERR_ERASE, "Cannot erase " + Hex(static_cast<uint32_t>(nAt))), false;
    }
    return true;
}

bool BslTarget::Erase5xx(int32_t nType, int32_t nAddress, int32_t nLength)
{
    const bool bAll = nType == MSP430_ERASE_ALL || nType == MSP430_ERASE_TOTAL;
    if (IsFram())
    {
        // FRAM takes 0xFF like any other byte: an erase is a write of it.
        if (nType == MSP430_ERASE_SEGMENTS)
            return EraseByWriting(static_cast<uint32_t>(nAddress),
                                  static_cast<uint32_t>(nAddress + std::max(nLength, 1) - 1));
        for (int32_t i = 0; i < m_pChip->nCodeRanges; ++i)
        {
            const ChipRange r = m_pChip->code[i];
            if (!EraseByWriting(static_cast<uint32_t>(r.nFirst), static_cast<uint32_t>(r.nLast)))
                return false;
        }
        if (!EraseByWriting(static_cast<uint32_t>(m_pChip->vectors.nFirst),
                            static_cast<uint32_t>(m_pChip->vectors.nLast)))
            return false;
        if (m_pChip->nJtagSignature >= 0 &&
            !EraseByWriting(static_cast<uint32_t>(m_pChip->nJtagSignature),
                            static_cast<uint32_t>(m_pChip->nJtagSignature + 3)))
            return false;
        return !bAll || m_pChip->info.Empty() ||
               EraseByWriting(static_cast<uint32_t>(m_pChip->info.nFirst),
                              static_cast<uint32_t>(m_pChip->info.nLast));
    }
    auto eraseSegment = [&](uint32_t nAt) {
        const bool bInfoA = nAt >= kDescriptorInfoA && nAt < kDescriptorInfoA + kDescriptorInfoSegment;
        if (bInfoA && LockedSegmentKept())
            return true;
        // Segment A opens to one lock toggle, which the next reset undoes.
        if (bInfoA && !m_loader->ToggleInfoALock())
            return FailLoader(MSP430_ERR_ERASE, "Cannot unlock information segment A"), false;
        const bool bErased = m_loader->EraseSegment(nAt);
        if (bInfoA)
            m_loader->ToggleInfoALock();
        return bErased || (FailLoader(MSP430_ERR_ERASE, "Cannot erase the segment at " + Hex(nAt)), false);
    };
    if (nType == MSP430_ERASE_SEGMENTS)
    {
        const ChipRange info{static_cast<int32_t>(kDescriptorInfoFirst),
                             static_cast<int32_t>(kDescriptorInfoFirst + 4 * kDescriptorInfoSegment - 1)};
        for (int64_t nAt = nAddress; nAt < int64_t(nAddress) + std::max(nLength, 1);)
        {
            const int32_t nSize = info.Contains(nAt) ? int32_t(kDescriptorInfoSegment)
                                                     : (m_pChip ? m_pChip->nMainSegment : 512);
            const int64_t nStart = nAt - nAt % nSize;
            if (!eraseSegment(static_cast<uint32_t>(nStart)))
                return false;
            nAt = nStart + nSize;
        }
        return true;
    }
    if (!m_loader->MassErase())
        return FailLoader(MSP430_ERR_ERASE,
                          bAll ? "Cannot erase all memory" : "Cannot erase the code memory"),
               false;
    // The mass erase leaves information memory as it was.
    for (uint32_t nAt = kDescriptorInfoFirst; bAll && nAt < kDescriptorInfoFirst + 4 * kDescriptorInfoSegment;
         nAt += kDescriptorInfoSegment)
        if (!eraseSegment(nAt))
            return false;
    return true;
}

int32_t BslTarget::Erase(int32_t nType, int32_t nAddress, int32_t nLength)
{
    if (const int32_t n = NeedLoader())
        return n;
    if (nType < MSP430_ERASE_SEGMENTS || nType > MSP430_ERASE_TOTAL)
        return Fail(MSP430_ERR_PARAMETER, "Unknown erase type " + std::to_string(nType));
    m_nError = 0;
    if (!m_bUnlocked)
    {
        // The erase the user asked for may open the loader; a segment
        // erase never does (it would take the whole chip).
        if (nType == MSP430_ERASE_SEGMENTS)
        {
            if (!Unlock(MSP430_ERR_ERASE,
                        "Cannot erase the segments at " + Hex(static_cast<uint32_t>(nAddress))))
                return -1;
        }
        else if (!UnlockByErase(nType == MSP430_ERASE_MAIN, nType))
            return -1;
    }
    if (m_pChip == nullptr && !m_loader->IsRom())
        LearnChip();
    if (!IdentityAllows(MSP430_ERR_ERASE, "Cannot erase"))
        return -1;
    const bool bDone =
        m_loader->IsRom() ? EraseRom(nType, nAddress, nLength) : Erase5xx(nType, nAddress, nLength);
    if (bDone && !IsFram())
        NoteErased(nType, nAddress, nLength);
    return bDone ? 0 : -1;
}

}  // namespace bsl
