#include "bsl_target.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "detect_boot_loader.h"
#include "entry_sequence.h"
#include "msp430_values.h"
#include "version_word.h"

namespace bsl
{

namespace {

// The ROM loaders' identification (TX version, or the ROM at 0x0FF0): the
// chip id high byte first, then the loader's version at bytes 10 and 11.
constexpr uint32_t kRomIdAddress = 0x0FF0;
// 5xx/FRAM: the device descriptor's id word, little endian.
constexpr uint32_t kDescriptorIdAddress = 0x1A04;
constexpr uint32_t kResetVector = 0xFFFE;
constexpr uint32_t kDescriptorInfoFirst = 0x1800;
constexpr uint32_t kDescriptorInfoSegment = 128;
constexpr uint32_t kDescriptorInfoA = 0x1980;

std::string Hex(uint32_t nValue, int nDigits = 4)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", nDigits, nValue);
    return text;
}

// The part of that id, when the catalogue knows exactly one layout for it.
const ChipFacts* ChipOfId(uint16_t nId, bool bDescriptor)
{
    const ChipFacts* pFound = nullptr;
    for (const ChipFacts* p = ChipCatalogBegin(); p != ChipCatalogEnd(); ++p)
    {
        if (p->nDeviceId != nId || p->HasDescriptor() != bDescriptor)
            continue;
        if (pFound != nullptr && (pFound->window.nFirst != p->window.nFirst ||
                                  pFound->window.nLast != p->window.nLast || pFound->memory != p->memory))
            return nullptr;
        pFound = p;
    }
    return pFound;
}

const char* DefaultText(int32_t nNumber)
{
    switch (nNumber)
    {
    case MSP430_ERR_NONE: return "No error";
    case MSP430_ERR_INITIALIZE: return "Could not open the serial port of the boot loader";
    case MSP430_ERR_PARAMETER: return "Invalid parameter(s)";
    case MSP430_ERR_FIND_DEVICE: return "No boot loader is connected";
    case MSP430_ERR_READ_MEMORY: return "Could not read the memory through the boot loader";
    case MSP430_ERR_WRITE_MEMORY: return "Could not write the memory through the boot loader";
    case MSP430_ERR_ERASE: return "Could not erase through the boot loader";
    case MSP430_ERR_VERIFY: return "The memory is not blank";
    case MSP430_ERR_NOT_SUPPORTED: return "The boot loader cannot do this";
    case MSP430_ERR_COMMUNICATION: return "The boot loader does not answer";
    case MSP430_ERR_WRONG_PASSWORD: return "The boot loader is locked";
    case MSP430_ERR_RESET: return "Could not start the chip";
    default: return "Unknown error";
    }
}

}  // namespace

BslTarget::BslTarget() = default;
BslTarget::~BslTarget() = default;

int32_t BslTarget::Fail(int32_t nNumber, const std::string& strText)
{
    m_nError = nNumber;
    m_nLastNumber = nNumber;
    m_strLastText = strText;
    return -1;
}

int32_t BslTarget::FailLoader(int32_t nNumber, const std::string& strDoing)
{
    const Fault fault = m_loader ? m_loader->LastFault() : Fault::Line;
    std::string strText = strDoing + ": " + (m_loader ? m_loader->Error() : std::string("no boot loader"));
    if (fault == Fault::NoAnswer || fault == Fault::Line)
        nNumber = MSP430_ERR_COMMUNICATION;
    if (fault == Fault::Locked)
    {
        nNumber = MSP430_ERR_WRONG_PASSWORD;
        strText += "\n" + PasswordHowTo();
    }
    return Fail(nNumber, strText);
}

void BslTarget::Notice(const std::string& strText)
{
    // The programs' own transcript is on standard output; what the library
    // has to say goes beside it.
    std::cerr << "Boot loader: " << strText << "\n" << std::flush;
}

int32_t BslTarget::NeedLoader()
{
    if (m_bProgramRunning)
        return Fail(MSP430_ERR_FIND_DEVICE,
                    "The chip left its boot loader and runs its program; open the port again to reach it");
    if (!m_loader)
        return Fail(MSP430_ERR_FIND_DEVICE, "No boot loader is connected (MSP430_Initialize first)");
    return 0;
}

int32_t BslTarget::Initialize(const char* pszPort, int32_t* pVersion)
{
    m_bStarted = true;
    Close();
    m_nError = 0;
    const std::string strPort = pszPort != nullptr ? pszPort : "";
    if (strPort.empty() || strPort[0] != '/')
        return Fail(MSP430_ERR_INITIALIZE,
                    "The boot loader is reached through a serial port: give its device path (such as "
                    "/dev/ttyUSB0), not \"" + strPort + "\"");
    if (!m_port.Open(strPort))
        return Fail(MSP430_ERR_INITIALIZE, m_port.Error());

    const bool bPseudoTerminal = strPort.rfind("/dev/pts/", 0) == 0;
    if (!EnterBootLoader(m_port) && !bPseudoTerminal && !m_bLinesNoticeGiven && (m_bLinesNoticeGiven = true))
        Notice("the serial port " + strPort + " refuses its modem lines (" + m_port.ModemLinesError() +
               "), so the chip was not reset into its boot loader: DTR drives RST and RTS drives TEST; "
               "without them, start the boot loader by hand before the session.");

    std::string strError;
    m_loader = DetectBootLoader(m_port, strError);
    if (!m_loader)
    {
        m_port.Close();
        return Fail(MSP430_ERR_COMMUNICATION, strError);
    }
    m_given = FindGivenPassword();
    if (pVersion != nullptr)
        *pVersion = kLibraryVersionWord;
    return 0;
}

int32_t BslTarget::FwUpdate()
{
    return Fail(MSP430_ERR_NOT_SUPPORTED, "A serial adapter has no firmware to update");
}

int32_t BslTarget::GetExtVoltage(int32_t* pVoltage, int32_t* pState)
{
    if (const int32_t n = NeedLoader())
        return n;
    if (!m_bSupplyNoticeGiven)
        Notice("the board has its own supply; a serial adapter neither measures nor switches it.");
    m_bSupplyNoticeGiven = true;
    if (pVoltage != nullptr)
        *pVoltage = 0;
    if (pState != nullptr)
        *pState = MSP430_SUPPLY_OK;
    return 0;
}

int32_t BslTarget::GetCurVCCT(int32_t* pVoltage)
{
    if (const int32_t n = NeedLoader())
        return n;
    if (pVoltage != nullptr)
        *pVoltage = 0;
    return 0;
}

int32_t BslTarget::VCC(int32_t)
{
    if (const int32_t n = NeedLoader())
        return n;
    if (!m_bSupplyNoticeGiven)
        Notice("the board has its own supply; a serial adapter neither measures nor switches it.");
    m_bSupplyNoticeGiven = true;
    return 0;
}

int32_t BslTarget::Configure(int32_t nMode, int32_t nValue)
{
    if (const int32_t n = NeedLoader())
        return n;
    switch (nMode)
    {
    case MSP430_CONFIGURE_VERIFICATION:
    case MSP430_CONFIGURE_INTERFACE: return 0;  // one line, no choice; the programs read back to verify
    case MSP430_CONFIGURE_LOCKED_SEGMENT: m_bInfoUnlocked = nValue == 1; return 0;
    default: return Fail(MSP430_ERR_PARAMETER, "The boot loader has no setting " + std::to_string(nMode));
    }
}

bool BslTarget::LearnChip()
{
    Bytes id;
    if (m_loader->IsRom())
    {
        // TX version needs no password; the 2.x loaders lack it, and their
        // ROM is read once the loader is open.
        if (!m_loader->TxVersion(id) && !(m_bUnlocked && m_loader->Read(kRomIdAddress, 2, id)))
            return false;
        if (id.size() < 2)
            return false;
        m_nDeviceId = static_cast<uint16_t>(id[0] << 8 | id[1]);
        m_pChip = ChipOfId(static_cast<uint16_t>(id[1] << 8 | id[0]), false);
        return true;
    }
    if (!m_bUnlocked || !m_loader->Read(kDescriptorIdAddress, 2, id) || id.size() < 2)
        return false;
    m_nDeviceId = static_cast<uint16_t>(id[0] | id[1] << 8);
    m_pChip = ChipOfId(m_nDeviceId, true);
    return true;
}

bool BslTarget::Unlock(int32_t nNumber, const std::string& strDoing)
{
    if (m_bUnlocked)
        return true;
    if (!m_given.strError.empty())
        return Fail(nNumber, strDoing + ": " + m_given.strError), false;
    if (!m_given.bytes)
        return Fail(MSP430_ERR_WRONG_PASSWORD,
                    strDoing + ": the boot loader is locked, and its password (the chip's interrupt vectors) "
                               "was not given.\n" + PasswordHowTo()),
               false;
    switch (m_loader->SendPassword(*m_given.bytes))
    {
    case PasswordResult::Accepted: m_bUnlocked = true; return true;
    case PasswordResult::Wrong:
        return Fail(MSP430_ERR_WRONG_PASSWORD,
                    strDoing + ": the boot loader refused the password of " + m_given.strSource +
                        " (it is not the chip's interrupt vectors)" +
                        (m_loader->IsRom() ? std::string("; the 2.x boot loaders of the 2xx family erase all "
                                                         "flash, information memory included, after a wrong "
                                                         "password.")
                                           : std::string("; this family's boot loader erases the code memory "
                                                         "after a wrong password.")) +
                        "\n" + PasswordHowTo()),
               false;
    case PasswordResult::Failed: break;
    }
    return FailLoader(nNumber, strDoing + ": sending the password"), false;
}

int32_t BslTarget::OpenDevice()
{
    if (const int32_t n = NeedLoader())
        return n;
    // A given password is tried at once: a wrong one is better found before
    // anything else is asked of the chip.
    if (m_given.bytes && !Unlock(MSP430_ERR_FIND_DEVICE, "Cannot open the boot loader"))
        return -1;
    // A locked loader may keep the chip's id to itself; only a line that
    // fails is a failure here.
    if (!LearnChip())
    {
        const Fault fault = m_loader->LastFault();
        if (fault == Fault::NoAnswer || fault == Fault::Line || fault == Fault::Garbled)
            return FailLoader(MSP430_ERR_FIND_DEVICE, "Cannot identify the chip through its boot loader");
    }
    return 0;
}

int32_t BslTarget::GetFoundDevice(char* pBuffer, int32_t nCount)
{
    if (const int32_t n = NeedLoader())
        return n;
    if (pBuffer == nullptr || nCount <= 0)
        return Fail(MSP430_ERR_PARAMETER, "No buffer for the device record");
    uint8_t record[MSP430_DEVICE_RECORD_SIZE] = {};
    auto put16 = [&](int nAt, uint32_t nValue) {
        record[nAt] = static_cast<uint8_t>(nValue);
        record[nAt + 1] = static_cast<uint8_t>(nValue >> 8);
    };
    put16(0, MSP430_DEVICE_RECORD_MAGIC);
    put16(MSP430_DEVICE_ID, m_nDeviceId);
    const std::string strName = m_pChip != nullptr ? m_pChip->pszName
                                                    : (m_loader->IsRom() ? "MSP430 (ROM boot loader)"
                                                                         : "MSP430 (5xx/FRAM boot loader)");
    std::memcpy(record + MSP430_DEVICE_NAME, strName.c_str(),
                std::min<size_t>(strName.size(), MSP430_DEVICE_NAME_SIZE - 1));
    if (m_pChip != nullptr)
    {
        put16(MSP430_DEVICE_MAIN_START, static_cast<uint32_t>(m_pChip->window.nFirst));
        put16(MSP430_DEVICE_INFO_START, static_cast<uint32_t>(std::max(m_pChip->info.nFirst, 0)));
        put16(MSP430_DEVICE_INFO_END, static_cast<uint32_t>(std::max(m_pChip->info.nLast, 0)));
    }
    std::memcpy(pBuffer, record, std::min<size_t>(sizeof record, static_cast<size_t>(nCount)));
    return 0;
}

bool BslTarget::IsFram() const
{
    return m_pChip != nullptr && m_pChip->IsFram();
}

ChipRange BslTarget::LockedSegment() const
{
    if (m_pChip != nullptr)
        return m_pChip->locked;
    // An unknown chip of the first families may keep its calibration in
    // segment A: assume it does.
    if (m_loader && m_loader->IsRom())
        return ChipRange{0x10C0, 0x10FF};
    return ChipRange{static_cast<int32_t>(kDescriptorInfoA), static_cast<int32_t>(kDescriptorInfoA + 127)};
}

bool BslTarget::LockedSegmentKept() const
{
    return !m_bInfoUnlocked && !LockedSegment().Empty();
}

bool BslTarget::ReadRange(uint32_t nAddress, uint32_t nCount, uint8_t* pOut)
{
    const uint32_t nBlock = static_cast<uint32_t>(m_loader->BlockSize());
    for (uint32_t nDone = 0; nDone < nCount;)
    {
        const uint32_t n = std::min(nBlock, nCount - nDone);
        Bytes bytes;
        if (!m_loader->Read(nAddress + nDone, static_cast<uint16_t>(n), bytes) || bytes.size() != n)
            return false;
        std::copy(bytes.begin(), bytes.end(), pOut + nDone);
        nDone += n;
    }
    return true;
}

bool BslTarget::WriteRange(uint32_t nAddress, uint32_t nCount, const uint8_t* pIn)
{
    // Flash takes 0xFF as no change at all: words of it are not sent (most
    // of a code memory image is blank). FRAM is written as it is. Runs
    // start and end on whole words, so the ROM loader never pads a byte of
    // its own onto one that was written already.
    const bool bSkipBlank = !IsFram() && (m_loader->IsRom() || m_pChip != nullptr);
    const ChipRange locked = LockedSegment();
    const bool bSpareLocked = LockedSegmentKept();
    const uint32_t nBlock = static_cast<uint32_t>(m_loader->BlockSize()) & ~1u;
    const uint32_t nEnd = nAddress + nCount;
    auto skipped = [&](uint32_t nWord) {
        if (bSpareLocked && locked.Contains(nWord))
            return true;
        if (!bSkipBlank)
            return false;
        for (uint32_t a = nWord; a < nWord + 2; ++a)
            if (a >= nAddress && a < nEnd && pIn[a - nAddress] != 0xFF)
                return false;
        return true;
    };
    uint32_t nWord = nAddress & ~1u;
    while (nWord < nEnd)
    {
        if (skipped(nWord))
        {
            nWord += 2;
            continue;
        }
        uint32_t nStop = nWord;
        while (nStop < nEnd && nStop - nWord < nBlock && !skipped(nStop))
            nStop += 2;
        const uint32_t nFirst = std::max(nWord, nAddress);
        const uint32_t nLast = std::min(nStop, nEnd);
        if (!m_loader->Write(nFirst, Bytes(pIn + (nFirst - nAddress), pIn + (nLast - nAddress))))
            return false;
        nWord = nStop;
    }
    return true;
}

int32_t BslTarget::Memory(int32_t nAddress, char* pBuffer, int32_t nCount, int32_t nRw)
{
    if (const int32_t n = NeedLoader())
        return n;
    if (pBuffer == nullptr || nCount < 0 || nAddress < 0)
        return Fail(MSP430_ERR_PARAMETER, "Invalid memory range");
    const bool bRead = nRw == MSP430_MEMORY_READ;
    const int32_t nError = bRead ? MSP430_ERR_READ_MEMORY : MSP430_ERR_WRITE_MEMORY;
    const std::string strDoing = std::string(bRead ? "Cannot read " : "Cannot write ") +
                                 std::to_string(nCount) + " bytes at " + Hex(static_cast<uint32_t>(nAddress));
    if (nCount == 0)
        return 0;
    if (!Unlock(nError, strDoing))
        return -1;
    auto* pBytes = reinterpret_cast<uint8_t*>(pBuffer);
    const bool bDone = bRead ? ReadRange(static_cast<uint32_t>(nAddress), static_cast<uint32_t>(nCount), pBytes)
                             : WriteRange(static_cast<uint32_t>(nAddress), static_cast<uint32_t>(nCount), pBytes);
    return bDone ? 0 : FailLoader(nError, strDoing);
}

bool BslTarget::UnlockByErase(bool bMainOnly, int32_t nType)
{
    const char* pszWhat = nType == MSP430_ERASE_MAIN ? "Cannot erase the code memory" : "Cannot erase the memory";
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
                        "erasing all memory, information memory included.\n" + PasswordHowTo()),
               false;
    if (m_loader->IsRom())
    {
        if (LockedSegmentKept())
        {
            const ChipRange seg = LockedSegment();
            return Fail(MSP430_ERR_WRONG_PASSWORD,
                        std::string(pszWhat) + ": the boot loader is locked, and without its password it opens "
                        "only by a mass erase, which also erases the locked segment " +
                            Hex(static_cast<uint32_t>(seg.nFirst)) + "-" + Hex(static_cast<uint32_t>(seg.nLast)) +
                            " (the chip's factory calibration) that stays locked here (/li). Give the password, "
                            "so that everything else is erased segment by segment, or unlock the segment (the "
                            "calibration is then lost).\n" + PasswordHowTo(false)),
                   false;
        }
        if (!m_loader->MassErase())
            return FailLoader(MSP430_ERR_ERASE, pszWhat), false;
        if (m_loader->SendPassword(erased) != PasswordResult::Accepted)
            return FailLoader(MSP430_ERR_ERASE, std::string(pszWhat) + ": the erased chip refused 0xFF as its password"),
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
        if (result == PasswordResult::Wrong || result == PasswordResult::Failed)
            result = m_loader->SendPassword(erased);
        if (result != PasswordResult::Accepted)
            return FailLoader(MSP430_ERR_ERASE, std::string(pszWhat) + ": the erased chip refused 0xFF as its password"),
                   false;
    }
    Notice("the password (the chip's interrupt vectors) was not given, so the boot loader was opened by "
           "erasing the chip, as the erase asked for.");
    m_bUnlocked = true;
    LearnChip();
    return true;
}

bool BslTarget::EraseAllButLockedSegment()
{
    // The mass erase would take the locked segment along (the loader clears
    // its lock, and cannot write it back): main memory and every other
    // information segment are erased one by one instead.
    if (!m_loader->EraseMain(m_pChip != nullptr ? static_cast<uint32_t>(m_pChip->window.nLast) : kResetVector))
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
            !m_loader->CheckBlank(static_cast<uint32_t>(nAt), static_cast<uint32_t>(nSize), bBlank) || !bBlank)
            return FailLoader(MSP430_ERR_ERASE, "Cannot erase the information segment at " + Hex(static_cast<uint32_t>(nAt))),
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
        if (!m_loader->MassErase() || m_loader->SendPassword(Bytes(kPasswordBytes, 0xFF)) != PasswordResult::Accepted)
            return FailLoader(MSP430_ERR_ERASE, "Cannot erase all memory"), false;
        return true;
    case MSP430_ERASE_MAIN:
        if (!m_loader->EraseMain(m_pChip != nullptr ? static_cast<uint32_t>(m_pChip->window.nLast) : kResetVector))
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
        if (!(LockedSegmentKept() && locked.Contains(nStart)) && !m_loader->EraseSegment(static_cast<uint32_t>(nStart)))
            return FailLoader(MSP430_ERR_ERASE, "Cannot erase the segment at " + Hex(static_cast<uint32_t>(nStart))), false;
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
        if (!m_loader->Write(static_cast<uint32_t>(nAt), Bytes(blank.begin(), blank.begin() + static_cast<long>(n))))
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
            return EraseByWriting(static_cast<uint32_t>(nAddress), static_cast<uint32_t>(nAddress + std::max(nLength, 1) - 1));
        for (int32_t i = 0; i < m_pChip->nCodeRanges; ++i)
        {
            const ChipRange r = m_pChip->code[i];
            if (!EraseByWriting(static_cast<uint32_t>(r.nFirst), static_cast<uint32_t>(r.nLast)))
                return false;
        }
        if (!EraseByWriting(static_cast<uint32_t>(m_pChip->vectors.nFirst), static_cast<uint32_t>(m_pChip->vectors.nLast)))
            return false;
        if (m_pChip->nJtagSignature >= 0 &&
            !EraseByWriting(static_cast<uint32_t>(m_pChip->nJtagSignature), static_cast<uint32_t>(m_pChip->nJtagSignature + 3)))
            return false;
        return !bAll || m_pChip->info.Empty() ||
               EraseByWriting(static_cast<uint32_t>(m_pChip->info.nFirst), static_cast<uint32_t>(m_pChip->info.nLast));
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
        const ChipRange info{static_cast<int32_t>(kDescriptorInfoFirst), static_cast<int32_t>(kDescriptorInfoFirst + 4 * kDescriptorInfoSegment - 1)};
        for (int64_t nAt = nAddress; nAt < int64_t(nAddress) + std::max(nLength, 1);)
        {
            const int32_t nSize = info.Contains(nAt) ? int32_t(kDescriptorInfoSegment) : (m_pChip ? m_pChip->nMainSegment : 512);
            const int64_t nStart = nAt - nAt % nSize;
            if (!eraseSegment(static_cast<uint32_t>(nStart)))
                return false;
            nAt = nStart + nSize;
        }
        return true;
    }
    if (!m_loader->MassErase())
        return FailLoader(MSP430_ERR_ERASE, bAll ? "Cannot erase all memory" : "Cannot erase the code memory"), false;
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
            if (!Unlock(MSP430_ERR_ERASE, "Cannot erase the segments at " + Hex(static_cast<uint32_t>(nAddress))))
                return -1;
        }
        else if (!UnlockByErase(nType == MSP430_ERASE_MAIN, nType))
            return -1;
    }
    if (m_pChip == nullptr && !m_loader->IsRom())
        LearnChip();
    const bool bDone = m_loader->IsRom() ? EraseRom(nType, nAddress, nLength) : Erase5xx(nType, nAddress, nLength);
    return bDone ? 0 : -1;
}

int32_t BslTarget::EraseCheck(int32_t nAddress, int32_t nLength)
{
    if (const int32_t n = NeedLoader())
        return n;
    if (nLength <= 0 || nAddress < 0)
        return 0;
    const std::string strDoing = "Cannot blank check " + std::to_string(nLength) + " bytes at " + Hex(static_cast<uint32_t>(nAddress));
    if (!Unlock(MSP430_ERR_READ_MEMORY, strDoing))
        return -1;
    bool bBlank = false;
    if (!m_loader->CheckBlank(static_cast<uint32_t>(nAddress), static_cast<uint32_t>(nLength), bBlank))
        return FailLoader(MSP430_ERR_READ_MEMORY, strDoing);
    return bBlank ? 0 : Fail(MSP430_ERR_VERIFY, "The memory from " + Hex(static_cast<uint32_t>(nAddress)) + " is not blank");
}

int32_t BslTarget::Reset(int32_t nMethod, int32_t nExecute, int32_t nRelease)
{
    if (const int32_t n = NeedLoader())
        return n;
    if (nMethod == 0)
        return Fail(MSP430_ERR_PARAMETER, "No reset method given");
    if (nExecute == 0 && nRelease == 0)
    {
        // A reset that leaves the chip stopped: back into the boot loader.
        if (m_port.HasModemLines() && EnterBootLoader(m_port))
        {
            m_bUnlocked = false;
            std::string strError;
            m_loader = DetectBootLoader(m_port, strError);
            if (!m_loader)
                return Fail(MSP430_ERR_RESET, strError);
        }
        return 0;
    }
    return Run(MSP430_RUN_FREE, 1);
}

int32_t BslTarget::Run(int32_t, int32_t)
{
    if (const int32_t n = NeedLoader())
        return n;
    // With the modem lines: a reset with TEST low, the chip starts as after
    // power-up. Without them: the loader jumps to the reset vector.
    if (!(m_port.HasModemLines() && ResetIntoProgram(m_port)))
    {
        Bytes vector;
        if (!m_bUnlocked)
            return Fail(MSP430_ERR_RESET,
                        "Cannot start the chip: the line has no modem lines to reset it, and the locked boot "
                        "loader cannot read the reset vector.\n" + PasswordHowTo());
        if (!m_loader->Read(kResetVector, 2, vector) || vector.size() != 2)
            return FailLoader(MSP430_ERR_RESET, "Cannot read the reset vector");
        const uint32_t nStart = static_cast<uint32_t>(vector[0] | vector[1] << 8);
        if (nStart == 0xFFFF)
            return Fail(MSP430_ERR_RESET, "Cannot start the chip: its reset vector is blank (0xFFFF)");
        if (!m_loader->LoadPc(nStart))
            return FailLoader(MSP430_ERR_RESET, "Cannot start the program at " + Hex(nStart));
    }
    m_bProgramRunning = true;
    return 0;
}

int32_t BslTarget::Secure()
{
    if (const int32_t n = NeedLoader())
        return n;
    return Fail(MSP430_ERR_NOT_SUPPORTED,
                "The boot loader cannot blow the JTAG fuse or lock JTAG: secure the chip through a JTAG probe");
}

int32_t BslTarget::Close()
{
    if (m_port.IsOpen())
    {
        ReleaseLines(m_port);
        m_port.Close();
    }
    m_loader.reset();
    m_bUnlocked = false;
    m_bProgramRunning = false;
    m_pChip = nullptr;
    m_nDeviceId = 0;
    return 0;
}

int32_t BslTarget::ErrorNumber()
{
    const int32_t n = m_nError;
    m_nError = 0;
    return n;
}

const char* BslTarget::ErrorString(int32_t nNumber)
{
    if (!m_bStarted)
        m_strReturned = "The boot loader library is not initialized";
    else if (nNumber == m_nLastNumber && !m_strLastText.empty())
        m_strReturned = m_strLastText;
    else
        m_strReturned = DefaultText(nNumber);
    return m_strReturned.c_str();
}

}  // namespace bsl
