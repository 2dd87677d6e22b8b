/*
 * Carries out the MSP430 library's calls through a chip's serial boot loader. Initialize opens the
 * port, brings the chip into its loader and detects the protocol; OpenDevice then raises the rate,
 * tries a given password and reads the chip's id. Reads, writes and checks first pass NeedLoader
 * and Unlock, and writes also IdentityAllows, before the loader is asked. The session's state
 * (unlocked or not, id bytes, interrupt vectors) lasts until Close, while Reset can lock the
 * loader again. Failures pass through Fail, which keeps the number and text for ErrorNumber and
 * ErrorString.
 */
#include "bsl_target.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>

#include "boot_loaders.h"
#include "detect_boot_loader.h"
#include "devicedb.h"
#include "entry_sequence.h"
#include "libraryselection.h"
#include "line_owner.h"
#include "bsl_target_places.h"
#include "msp430_values.h"
#include "rom_protocol.h"
#include "vector_record.h"
#include "version_word.h"

namespace bsl {

using namespace detail;

namespace {

// The part of that id, when the catalogue knows exactly one layout for it;
// pLocked: the locked segment when every part of that id has the same one.
const ChipFacts* ChipOfId(uint16_t nId, bool bDescriptor, std::optional<ChipRange>* pLocked)
{
    // The first match in catalogue order is the one returned, so its name may be that of a sibling
    // with the same window and memory kind.
    const ChipFacts* pFound = nullptr;
    bool bOne = true;
    for (const ChipFacts* p = ChipCatalogBegin(); p != ChipCatalogEnd(); ++p)
    {
        if (p->nDeviceId != nId || p->HasDescriptor() != bDescriptor)
            continue;
        // The first match sets the segment and a later one that disagrees empties it; once empty
        // it stays so, since only a set value is compared. Without any match *pLocked is not
        // touched.
        if (pFound == nullptr)
            *pLocked = p->locked;
        else if (pLocked->has_value() &&
                 ((*pLocked)->nFirst != p->locked.nFirst || (*pLocked)->nLast != p->locked.nLast))
            pLocked->reset();
        // One id with two layouts gives null in the end, yet *pLocked may still hold the segment
        // that all of them share.
        if (pFound != nullptr && (pFound->window.nFirst != p->window.nFirst ||
                                  pFound->window.nLast != p->window.nLast || pFound->memory != p->memory))
            bOne = false;
        pFound = pFound != nullptr ? pFound : p;
    }
    return bOne ? pFound : nullptr;
}

// The fallback of ErrorString for a number that is not the one of the last failure, whose own text
// says more.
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
// A program that ends without MSP430_Close still leaves the loader at the
// rate where the next session finds it.
BslTarget::~BslTarget()
{
    Close();
}

// Returns -1 so that a caller can return the call itself; functions returning bool write
// "Fail(...), false". The number is kept twice: ErrorNumber clears m_nError, while m_nLastNumber
// stays so that ErrorString can still find the text.
int32_t BslTarget::Fail(int32_t nNumber, const std::string& strText)
{
    m_nError = nNumber;
    m_nLastNumber = nNumber;
    m_strLastText = strText;
    return -1;
}

// The kind of the fault outranks the caller's number: a silent or broken line becomes a
// communication error and a locked loader a password error with the instructions added. Without a
// loader the fault counts as one of the line.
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
    // Asked first because Run leaves m_loader in place: the object still exists, but nothing at
    // the chip would answer it.
    if (m_bProgramRunning)
        return Fail(MSP430_ERR_FIND_DEVICE,
                    "The chip left its boot loader and runs its program; open the port again to reach it");
    if (!m_loader)
        return Fail(MSP430_ERR_FIND_DEVICE, "No boot loader is connected (MSP430_Initialize first)");
    return 0;
}

int32_t BslTarget::Initialize(const char* pszPort, int32_t* pVersion)
{
    // Set before anything can fail, or ErrorString would answer "not initialized" instead of the
    // reason for a failed first call.
    m_bStarted = true;
    // Ends an earlier session while its port and loader are still there, so Initialize may be
    // called again at any time.
    Close();
    m_nError = 0;
    const std::string strPort = pszPort != nullptr ? pszPort : "";
    if (strPort.empty() || strPort[0] != '/')
        return Fail(MSP430_ERR_INITIALIZE,
                    "The boot loader is reached through a serial port: give its device path (such as "
                    "/dev/ttyUSB0), not \"" +
                        strPort + "\"");
    // The cap on the line's rate: long cables, slow adapters.
    {
        // The environment variable goes before the settings file, and strSource remembers which
        // one it was for the error text. An empty variable counts as not set.
        std::string strCap, strSource = "MSP430_BSL_BAUD";
        if (const char* psz = std::getenv("MSP430_BSL_BAUD"); psz != nullptr && *psz != '\0')
            strCap = psz;
        else if (strCap = TargetSettingValue("bsl_baud"); !strCap.empty())
            strSource = "bsl_baud= in " + TargetSettingPath();
        m_nRateCap = 115200;
        if (!strCap.empty())
        {
            // The texts are compared, not the values, so "09600" or "9600 " is refused just as
            // 12345 is.
            const uint32_t rates[] = {9600, 19200, 38400, 57600, 115200};
            const auto it = std::find_if(std::begin(rates), std::end(rates),
                                         [&](uint32_t n) { return std::to_string(n) == strCap; });
            if (it == std::end(rates))
                return Fail(MSP430_ERR_INITIALIZE, "The boot loader's rate cap " + strSource + "=" + strCap +
                                                       " is none of 9600, 19200, 38400, 57600 or 115200 (baud)");
            m_nRateCap = *it;
        }
    }
    // Close does not clear this flag, so a new session has to do it, or SpeedUp would leave the
    // line at 9600 baud.
    m_bSpedUp = false;

    // The simulator's terminal is told before anything is sent on it.
    int nOwnerPid = 0;
    const std::string strOwner = PseudoTerminalOwner(strPort, &nOwnerPid);
    m_bSimulatedLine = IsSimulatorProgram(strOwner);
    // A refusal set by RefuseSimulator goes before the settings file; the text names whichever of
    // the two refused.
    std::string strRefusedBy = m_strSimulatorRefusedBy;
    if (strRefusedBy.empty() && TargetSettingValue("simulator") == "refuse")
        strRefusedBy = "simulator=refuse in " + TargetSettingPath();
    if (m_bSimulatedLine && !strRefusedBy.empty())
        return Fail(MSP430_ERR_INITIALIZE, "The serial port " + strPort +
                                               " is the simulator's boot loader (msp430sim bsl, process " +
                                               std::to_string(nOwnerPid) + "), which " + strRefusedBy +
                                               " refuses: nothing was sent to it.");
    if (!m_port.Open(strPort))
        return Fail(MSP430_ERR_INITIALIZE, m_port.Error());
    m_strPort = strPort;

    const bool bPseudoTerminal = IsPseudoTerminal(strPort);
    // The assignment at the end is always true and only marks the notice as given; as && stops at
    // the first false operand, it is reached only when the notice is due. A failure here does not
    // end the call, since the loader may have been started by hand, and the detection below
    // decides.
    if (!EnterBootLoader(m_port) && !bPseudoTerminal && !m_bLinesNoticeGiven && (m_bLinesNoticeGiven = true))
        Notice("the serial port " + strPort + " refuses its modem lines (" + m_port.ModemLinesError() +
               "), so the chip was not reset into its boot loader: DTR drives RST and RTS drives TEST; "
               "without them, start the boot loader by hand before the session.");

    std::string strError;
    m_loader = DetectBootLoader(m_port, strError);
    if (!m_loader)
    {
        // The port is not kept when no loader answers; m_loader is null by now, so later calls
        // stop in NeedLoader.
        m_port.Close();
        return Fail(MSP430_ERR_COMMUNICATION, strError);
    }
    // Looked up once here and kept for Unlock, together with its source and any error met while
    // finding it.
    m_given = FindGivenPassword();
    if (pVersion != nullptr)
        *pVersion = kLibraryVersionWord;
    return 0;
}

int32_t BslTarget::FwUpdate()
{
    return Fail(MSP430_ERR_NOT_SUPPORTED, "A serial adapter has no firmware to update");
}

// Succeeds with a voltage of 0 and the supply reported as fine, as there is nothing to measure.
// The notice is shared with VCC through m_bSupplyNoticeGiven, so it appears once for both.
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

// The voltage asked for is ignored and the call succeeds, so a program that switches the supply
// first can go on.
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
    case MSP430_CONFIGURE_INTERFACE: return 0;  // one line, no choice; verifying is MSP430_VerifyMem
    // Only the value 1 opens the segment; any other closes it again. LockedSegmentKept reads the
    // flag, and through it WriteRange decides whether to leave the segment out.
    case MSP430_CONFIGURE_LOCKED_SEGMENT: m_bInfoUnlocked = nValue == 1; return 0;
    default: return Fail(MSP430_ERR_PARAMETER, "The boot loader has no setting " + std::to_string(nMode));
    }
}

// Reads the two id bytes and looks up the part. It returns false without recording an error
// through Fail, because a locked loader may rightly withhold the id; the caller decides whether
// that matters. An id that was read but is not in the catalogue still gives true, with m_pChip
// null.
bool BslTarget::LearnChip()
{
    Bytes id;
    if (m_loader->IsRom())
    {
        // TX version needs no password; the 2.x loaders lack it, and their
        // ROM is read once the loader is open.
        if (!m_loader->TxVersion(id) && !(m_bUnlocked && m_loader->Read(rom::kVersionAddress, 2, id)))
            return false;
        if (id.size() < 2)
            return false;
        // The two numbers are in opposite byte order: bytes F1 49 give 0xF149 as the id reported
        // to the program, but 0x49F1 for the catalogue.
        m_nDeviceId = static_cast<uint16_t>(id[0] << 8 | id[1]);
        m_pChip = ChipOfId(static_cast<uint16_t>(id[1] << 8 | id[0]), false, &m_locked);
        m_idBytes.assign(id.begin(), id.begin() + 2);
        return true;
    }
    // This loader gives no memory without the password, so nothing is sent while it is locked.
    if (!m_bUnlocked || !m_loader->Read(MSP430_DESCRIPTOR_ID, 2, id) || id.size() < 2)
        return false;
    // Low byte first, for the report and the catalogue alike: bytes 05 80 give 0x8005.
    m_nDeviceId = static_cast<uint16_t>(id[0] | id[1] << 8);
    m_pChip = ChipOfId(m_nDeviceId, true, &m_locked);
    m_idBytes.assign(id.begin(), id.begin() + 2);
    return true;
}

// Answers for the last comparison that VerifyMem completed; false when it found the memory equal
// or the loader did not name the byte. Either pointer may be null.
bool BslTarget::FirstDifference(int32_t* pAddress, uint8_t* pChip) const
{
    if (!m_difference)
        return false;
    if (pAddress != nullptr)
        *pAddress = static_cast<int32_t>(m_difference->nAddress);
    if (pChip != nullptr)
        *pChip = m_difference->nChip;
    return true;
}

// Takes effect at the next Initialize, so it has to come before that call. Null or an empty text
// takes the refusal back and leaves the choice to the settings file.
void BslTarget::RefuseSimulator(const char* pszBy)
{
    m_strSimulatorRefusedBy = pszBy != nullptr ? pszBy : "";
}

// Raises the line to the first rate that is within the cap and that the adapter takes. With a cap
// of 38400, 115200 and 57600 are passed over. If the loader then fails to follow, slower rates are
// not tried and the session stays at 9600 baud.
void BslTarget::SpeedUp()
{
    if (m_bSpedUp)
        return;
    // Set before the attempt, so that a failed one is not repeated in the same session.
    m_bSpedUp = true;
    for (const uint32_t nRate : m_loader->Rates())
    {
        if (nRate > m_nRateCap)
            continue;
        // The adapter is asked first: a loader at a rate the adapter cannot
        // follow would be out of reach.
        if (!m_port.SetSpeed(nRate))
            continue;
        // Back to 9600 before the command goes out, because the loader still listens there;
        // ChangeRate moves both ends.
        m_port.SetSpeed(9600);
        // The ROM loaders' clock settings follow the family: the id's
        // first byte is 0xF1, 0xF2 or 0xF4 (a G2xx id is its own number).
        const int nFamily = m_idBytes.size() >= 2 && (m_idBytes[0] >> 4) == 0xF ? m_idBytes[0] & 0x0F : 2;
        if (m_loader->ChangeRate(nRate, nFamily))
            return;
        // The reason is copied before more is done on the line, for the notice below.
        const std::string strWhy = m_loader->Error();
        m_port.SetSpeed(9600);
        Resync(m_port);
        Notice("the boot loader did not take " + std::to_string(nRate) + " baud (" + strWhy +
               "); the session goes on at 9600 baud.");
        return;
    }
}

// Brings the line back to 9600 baud after the loader restarted itself, or the two ends would no
// longer understand each other. Clearing m_bSpedUp lets the next SpeedUp raise the rate again.
void BslTarget::FollowRestart()
{
    if (!m_loader->Restarted() || m_port.Speed() == 9600)
        return;
    m_port.SetSpeed(9600);
    m_bSpedUp = false;
}

// Sets the part that IdentityAllows holds the chip against before a write. OpenDevice clears the
// choice, so this has to be called after it.
void BslTarget::ChoosePart(const char* pszName)
{
    const ChipFacts* pChip = pszName != nullptr ? FindChip(pszName) : nullptr;
    // The id words a genuine chip of the part carries, as the vendor's
    // database knows them (two on a few parts), else the catalogue's.
    m_chosenWords.clear();
    if (const DeviceDbPart* pPart = pszName != nullptr ? FindDeviceDbPart(pszName) : nullptr)
        for (int i = 0; i < pPart->nIds; ++i)
            if (std::find(m_chosenWords.begin(), m_chosenWords.end(), pPart->ids[i].nVersion) ==
                m_chosenWords.end())
                m_chosenWords.push_back(pPart->ids[i].nVersion);
    // The catalogue's id serves only when the database gave no word; a negative one stands for no
    // id.
    if (m_chosenWords.empty() && pChip != nullptr && pChip->nDeviceId >= 0)
        m_chosenWords.push_back(static_cast<uint16_t>(pChip->nDeviceId));
    // Both a catalogue entry and at least one id word are needed: code that finds m_pChosen set
    // may use m_chosenWords.front() without asking. Otherwise no part is chosen and IdentityAllows
    // has nothing to compare.
    m_pChosen = pChip != nullptr && !m_chosenWords.empty() ? pChip : nullptr;
}

// Called before a write, after Unlock, so that an id hidden by a locked loader can be read by now.
// False means that the error has been recorded.
bool BslTarget::IdentityAllows(int32_t nNumber, const std::string& strDoing)
{
    if (m_pChosen == nullptr)
        return true;
    // Reads the id only if the session does not have it yet. An id that cannot be read refuses the
    // write instead of letting it pass.
    if (m_idBytes.size() < 2 && !LearnChip())
        return FailLoader(nNumber, strDoing + ": the chip's id could not be read through its boot loader, so "
                                              "it is not known to be an " +
                                       std::string(m_pChosen->szName)),
               false;
    // Low byte first for both kinds of loader, the order the catalogue lookups in LearnChip use;
    // m_nDeviceId would not do, since it is the other way round for ROM loaders.
    const uint16_t nWord = static_cast<uint16_t>(m_idBytes[0] | m_idBytes[1] << 8);
    // The kind of loader must fit too, since the same number could be an id with a descriptor and
    // another one without.
    const bool bSameKind = m_pChosen->HasDescriptor() == !m_loader->IsRom();
    if (bSameKind && std::find(m_chosenWords.begin(), m_chosenWords.end(), nWord) != m_chosenWords.end())
        return true;
    // Only for the message: the first catalogue part with this id and kind of loader.
    std::string strFound;
    for (const ChipFacts* p = ChipCatalogBegin(); p != ChipCatalogEnd() && strFound.empty(); ++p)
        if (p->nDeviceId == nWord && p->HasDescriptor() == !m_loader->IsRom())
            strFound = p->szName;
    return Fail(MSP430_ERR_FIND_DEVICE,
                strDoing + ": the chip on the boot loader is not an " + m_pChosen->szName + ": its device id " +
                    Hex(nWord, 4) + (strFound.empty() ? " is no known part's" : " is that of " + strFound) +
                    " (" + m_pChosen->szName + ": " + Hex(m_chosenWords.front(), 4) +
                    "). Nothing was written to it."),
           false;
}

// Lets a program ask for the chip's id before the loader is open. False sends Memory on its usual
// way through Unlock.
bool BslTarget::AnswerIdRead(uint32_t nAddress, int32_t nCount, uint8_t* pOut)
{
    const uint32_t nIdAddress =
        m_loader->IsRom() ? uint32_t(rom::kVersionAddress) : uint32_t(MSP430_DESCRIPTOR_ID);
    // Only the exact two-byte read of the id is answered here; a longer read across the same
    // address goes to the chip.
    if (nCount != 2 || nAddress != nIdAddress)
        return false;
    // Read from the chip once this session already.
    if (m_idBytes.size() >= 2)
    {
        pOut[0] = m_idBytes[0];
        pOut[1] = m_idBytes[1];
        return true;
    }
    // An open loader can be asked itself, so the usual read follows.
    if (m_bUnlocked)
        return false;
    // A locked loader that keeps the id to itself, and no password to open
    // it: the id is read once the erase asked for opens the loader, and the
    // chip is checked against the chosen part before anything is written.
    if (m_given.bytes || !m_given.strError.empty() || m_pChosen == nullptr ||
        m_pChosen->DeviceIdAddress() != static_cast<int32_t>(nAddress))
        return false;
    Notice(std::string("the boot loader keeps the chip's id to itself until it is opened; the chip is checked "
                       "against the ") +
           m_pChosen->szName + " as soon as the erase opens it, before anything is written.");
    // These bytes are the chosen part's word, low byte first (0x49F1 gives F1 49), and not the
    // chip's. m_idBytes stays empty, so IdentityAllows still reads the real id before the first
    // write.
    pOut[0] = static_cast<uint8_t>(m_chosenWords.front());
    pOut[1] = static_cast<uint8_t>(m_chosenWords.front() >> 8);
    return true;
}

// Opens the loader with the given password once; later calls return at once until Reset or Close
// clears m_bUnlocked. What can be refused without the chip is refused first, because on some
// loaders a wrong password erases memory. nNumber is the caller's error, used where the password
// itself is not the cause.
bool BslTarget::Unlock(int32_t nNumber, const std::string& strDoing)
{
    if (m_bUnlocked)
        return true;
    if (!m_given.strError.empty())
        return Fail(nNumber, strDoing + ": " + m_given.strError), false;
    if (!m_given.bytes)
        return Fail(MSP430_ERR_WRONG_PASSWORD,
                    strDoing +
                        ": the boot loader is locked, and its password (the chip's interrupt vectors) "
                        "was not given.\n" +
                        PasswordHowTo()),
               false;
    // Asked before sending, as it goes into both the refusal below and the warning.
    const std::string strErases = m_loader->WrongPasswordErases();
    if (m_given.bSaved)
    {
        // A saved password goes stale when the chip is programmed: once this
        // library has left other vectors on the chip of this port, it is
        // never sent.
        const std::optional<Bytes> last = LastVectors(m_strPort);
        // Without a record for this port there is nothing to compare, and the saved password is
        // sent. One that was not saved skips this test altogether.
        if (last && *last != *m_given.bytes)
            return Fail(MSP430_ERR_WRONG_PASSWORD,
                        strDoing + ": the password of " + m_given.strSource +
                            " is stale: the last session on " + m_strPort +
                            " left other interrupt vectors on the chip (" + VectorDigits(*last) +
                            "), so it was not sent" +
                            (strErases.empty() ? std::string()
                                               : " (after a wrong password this chip's boot loader erases " +
                                                     strErases + ")") +
                            ". Set bsl_password=@FILE to the image last programmed, or give this chip's "
                            "vectors for this run in MSP430_BSL_PASSWORD.\n" +
                            PasswordHowTo()),
                   false;
    }
    // Has to come before SendPassword: afterwards the memory may already be gone.
    if (!strErases.empty())
        Notice("sending the password of " + m_given.strSource +
               "; if it is not the chip's interrupt vectors, this boot loader erases " + strErases + ".");
    switch (m_loader->SendPassword(*m_given.bytes))
    {
    case PasswordResult::Accepted:
        m_bUnlocked = true;
        // The password is the chip's interrupt vectors, so an accepted one tells what they hold.
        // WriteBlock goes on from these bytes to keep the record current.
        VectorsNow(*m_given.bytes);
        return true;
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
    // No verdict on the password, so FailLoader below takes the reason from the loader's fault.
    case PasswordResult::Failed: break;
    }
    return FailLoader(nNumber, strDoing + ": opening the boot loader with the password of " + m_given.strSource),
           false;
}

// The order matters: a ROM loader's id comes first because SpeedUp takes the chip family from it,
// then the rate, then the password. The id is asked for again at the end, since some loaders give
// it only once they are open.
int32_t BslTarget::OpenDevice()
{
    if (const int32_t n = NeedLoader())
        return n;
    // The ROM loader's version (and the chip's id) needs no password.
    if (m_loader->IsRom())
        LearnChip();
    SpeedUp();
    // A given password is tried at once: a wrong one is better found before
    // anything else is asked of the chip.
    if (m_given.bytes && !Unlock(MSP430_ERR_FIND_DEVICE, "Cannot open the boot loader"))
        return -1;
    // A part chosen for an earlier opening must not decide about the chip found now.
    m_pChosen = nullptr;
    // A locked loader may keep the chip's id to itself; only a line that
    // fails is a failure here.
    if (!LearnChip())
    {
        // Locked or refused is accepted here: the call succeeds, and the id stays unknown until
        // the loader is open.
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
    // Starts as zeros, so fields that are not known read as 0 and the name always ends in a zero
    // byte, as at most MSP430_DEVICE_NAME_SIZE - 1 characters are copied.
    uint8_t record[MSP430_DEVICE_RECORD_SIZE] = {};
    // Writes the low byte first, whatever the host's own order: 0x4400 is stored as 00 44. Bits
    // above the 16th are dropped.
    auto put16 = [&](int nAt, uint32_t nValue) {
        record[nAt] = static_cast<uint8_t>(nValue);
        record[nAt + 1] = static_cast<uint8_t>(nValue >> 8);
    };
    put16(0, MSP430_DEVICE_RECORD_MAGIC);
    put16(MSP430_DEVICE_ID, m_nDeviceId);
    // An unknown id, or one shared by different layouts, gets a general name by the kind of
    // loader, and its address fields stay 0.
    const std::string strName = m_pChip != nullptr ? m_pChip->szName
                                                   : (m_loader->IsRom() ? "MSP430 (ROM boot loader)"
                                                                        : "MSP430 (5xx/FRAM boot loader)");
    std::memcpy(record + MSP430_DEVICE_NAME, strName.c_str(),
                std::min<size_t>(strName.size(), MSP430_DEVICE_NAME_SIZE - 1));
    if (m_pChip != nullptr)
    {
        put16(MSP430_DEVICE_MAIN_START, static_cast<uint32_t>(m_pChip->window.nFirst));
        // A negative bound would turn into a large address when stored as 16 bits; it is reported
        // as 0.
        put16(MSP430_DEVICE_INFO_START, static_cast<uint32_t>(std::max(m_pChip->info.nFirst, 0)));
        put16(MSP430_DEVICE_INFO_END, static_cast<uint32_t>(std::max(m_pChip->info.nLast, 0)));
    }
    // A smaller buffer gets only the start of the record; in a larger one the bytes behind the
    // record are not touched.
    std::memcpy(pBuffer, record, std::min<size_t>(sizeof record, static_cast<size_t>(nCount)));
    return 0;
}

// An unidentified chip gives false, so a true answer is certain while a false one may just mean
// unknown. WriteRange therefore looks at m_pChip as well.
bool BslTarget::IsFram() const
{
    return m_pChip != nullptr && m_pChip->IsFram();
}

// Goes from the surest source to the weakest: the known part, then what all parts of the id share,
// then an assumption by the kind of loader. The assumptions err towards sparing calibration data.
ChipRange BslTarget::LockedSegment() const
{
    if (m_pChip != nullptr)
        return m_pChip->locked;
    // The parts of the chip's id agree on it even where their memories differ.
    if (m_locked)
        return *m_locked;
    // An unknown chip of the first families may keep its calibration in
    // segment A: assume it does.
    if (m_loader && m_loader->IsRom())
        return ChipRange{0x10C0, 0x10FF};
    return ChipRange{static_cast<int32_t>(kDescriptorInfoA), static_cast<int32_t>(kDescriptorInfoA + 127)};
}

// True while writes have to leave the segment out: it exists, and Configure has not opened it.
bool BslTarget::LockedSegmentKept() const
{
    return !m_bInfoUnlocked && !LockedSegment().Empty();
}

// Splits the range into the loader's blocks: with blocks of 240 bytes, 512 go as 240, 240 and 32.
// On a failure pOut may already hold the first blocks.
bool BslTarget::ReadRange(uint32_t nAddress, uint32_t nCount, uint8_t* pOut)
{
    const uint32_t nBlock = static_cast<uint32_t>(m_loader->BlockSize());
    for (uint32_t nDone = 0; nDone < nCount;)
    {
        const uint32_t n = std::min(nBlock, nCount - nDone);
        Bytes bytes;
        // A short answer counts as a failure, or a gap in pOut would go unnoticed.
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
    // Rounded down to an even size so that a full run ends on a word: 251 would become 250.
    const uint32_t nBlock = static_cast<uint32_t>(m_loader->BlockSize()) & ~1u;
    const uint32_t nEnd = nAddress + nCount;
    auto skipped = [&](uint32_t nWord) {
        // Comes before the data is looked at: words of the kept segment are left out whatever they
        // hold, and no error is raised for them.
        if (bSpareLocked && locked.Contains(nWord))
            return true;
        // Where 0xFF would replace an old value it has to be sent. That is so for FRAM, and
        // possibly for an unidentified chip behind a loader that is not a ROM one.
        if (!bSkipBlank)
            return false;
        // Only bytes inside the range count: with nAddress 0x1001, the word at 0x1000 is judged by
        // its second byte alone.
        for (uint32_t a = nWord; a < nWord + 2; ++a)
            if (a >= nAddress && a < nEnd && pIn[a - nAddress] != 0xFF)
                return false;
        return true;
    };
    // Starts on the word that holds the first byte, which may lie one below nAddress.
    uint32_t nWord = nAddress & ~1u;
    while (nWord < nEnd)
    {
        if (skipped(nWord))
        {
            nWord += 2;
            continue;
        }
        uint32_t nStop = nWord;
        // Grows the run word by word until the block is full, the range ends or a word is to be
        // skipped. The first word was just found not to be skipped, so the run holds at least one
        // and the outer loop moves on.
        while (nStop < nEnd && nStop - nWord < nBlock && !skipped(nStop))
            nStop += 2;
        // Cuts the run back to the caller's bytes. For 4 bytes at 0x1001 the words run from 0x1000
        // to 0x1006, but only 0x1001 to 0x1004 is taken from pIn.
        const uint32_t nFirst = std::max(nWord, nAddress);
        const uint32_t nLast = std::min(nStop, nEnd);
        if (!WriteBlock(nFirst, Bytes(pIn + (nFirst - nAddress), pIn + (nLast - nAddress))))
            return false;
        nWord = nStop;
    }
    return true;
}

// Reads or writes a range; any nRw other than MSP430_MEMORY_READ is a write. A failed transfer may
// have been done in part, as it goes block by block.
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
    // Nothing to do succeeds without the password, but only after the arguments were checked.
    if (nCount == 0)
        return 0;
    auto* pBytes = reinterpret_cast<uint8_t*>(pBuffer);
    // Must come before Unlock, which would fail for the id of a locked chip without a password.
    if (bRead && AnswerIdRead(static_cast<uint32_t>(nAddress), nCount, pBytes))
        return 0;
    if (!Unlock(nError, strDoing))
        return -1;
    // Only writes are held against the chosen part; reading changes nothing on the chip.
    if (!bRead && !IdentityAllows(nError, strDoing))
        return -1;
    const bool bDone =
        bRead ? ReadRange(static_cast<uint32_t>(nAddress), static_cast<uint32_t>(nCount), pBytes)
              : WriteRange(static_cast<uint32_t>(nAddress), static_cast<uint32_t>(nCount), pBytes);
    return bDone ? 0 : FailLoader(nError, strDoing);
}

int32_t BslTarget::EraseCheck(int32_t nAddress, int32_t nLength)
{
    if (const int32_t n = NeedLoader())
        return n;
    // An empty or negative range counts as blank, and the chip is not asked.
    if (nLength <= 0 || nAddress < 0)
        return 0;
    const std::string strDoing =
        "Cannot blank check " + std::to_string(nLength) + " bytes at " + Hex(static_cast<uint32_t>(nAddress));
    if (!Unlock(MSP430_ERR_READ_MEMORY, strDoing))
        return -1;
    bool bBlank = false;
    // Two results: the return value tells whether the check could be made, bBlank how it came out.
    // Only the first is a fault of the loader.
    if (!m_loader->CheckBlank(static_cast<uint32_t>(nAddress), static_cast<uint32_t>(nLength), bBlank))
        return FailLoader(MSP430_ERR_READ_MEMORY, strDoing);
    return bBlank ? 0
                  : Fail(MSP430_ERR_VERIFY,
                         "The memory from " + Hex(static_cast<uint32_t>(nAddress)) + " is not blank");
}

// Compares the chip with the buffer and keeps the first differing byte for FirstDifference. Equal
// memory gives 0, a difference MSP430_ERR_VERIFY, and a failed comparison an error of the loader.
int32_t BslTarget::VerifyMem(int32_t nAddress, int32_t nLength, const uint8_t* pBuffer)
{
    if (const int32_t n = NeedLoader())
        return n;
    if (pBuffer == nullptr || nLength < 0 || nAddress < 0)
        return Fail(MSP430_ERR_PARAMETER, "Invalid memory range");
    if (nLength == 0)
        return 0;
    // The programs read the range back after a mismatch to name the byte:
    // the same password rule as a read, or that read would fail otherwise.
    const std::string strDoing =
        "Cannot verify " + std::to_string(nLength) + " bytes at " + Hex(static_cast<uint32_t>(nAddress));
    if (!Unlock(MSP430_ERR_READ_MEMORY, strDoing))
        return -1;
    bool bSame = false;
    if (!m_loader->Matches(static_cast<uint32_t>(nAddress), pBuffer, static_cast<uint32_t>(nLength), bSame))
        return FailLoader(MSP430_ERR_READ_MEMORY, strDoing);
    // Clears the result of an earlier call, which would otherwise be reported after a match.
    m_difference.reset();
    if (bSame)
        return 0;
    std::string strText = "Verify error: the memory from " + Hex(static_cast<uint32_t>(nAddress)) + " (" +
                          std::to_string(nLength) + " bytes) differs from the buffer";
    const auto& diff = m_loader->FirstDifference();
    // The address becomes an index into pBuffer below, so a difference outside the range is not
    // used. If the loader named no byte, the text gives only the range.
    if (diff && diff->nAddress >= static_cast<uint32_t>(nAddress) &&
        diff->nAddress < static_cast<uint32_t>(nAddress) + static_cast<uint32_t>(nLength))
    {
        m_difference = diff;
        strText += ", first at " + Hex(diff->nAddress) + " (" +
                   Hex(pBuffer[diff->nAddress - static_cast<uint32_t>(nAddress)], 2) + " in the buffer, " +
                   Hex(diff->nChip, 2) + " in the chip)";
    }
    return Fail(MSP430_ERR_VERIFY, strText);
}

// With both nExecute and nRelease 0 the chip is to stay stopped, which here means waiting in its
// boot loader; any other combination starts the program through Run.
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
            // The restarted loader is locked and listens at 9600 baud, so the flag and the line's
            // rate must follow before DetectBootLoader talks to it.
            m_bUnlocked = false;
            m_port.SetSpeed(9600);
            m_bSpedUp = false;
            std::string strError;
            m_loader = DetectBootLoader(m_port, strError);
            // m_loader is null now, and NeedLoader stops further calls until a new Initialize.
            if (!m_loader)
                return Fail(MSP430_ERR_RESET, strError);
        }
        // Also reached when the lines could not reset the chip; the loader is then kept as it is,
        // with its password and rate.
        return 0;
    }
    return Run(MSP430_RUN_FREE, 1);
}

// Starts the chip's program and with it ends the use of the loader. Both arguments are ignored:
// there is no single step or breakpoint to choose.
int32_t BslTarget::Run(int32_t, int32_t)
{
    if (const int32_t n = NeedLoader())
        return n;
    // With the modem lines: a reset with TEST low, the chip starts as after
    // power-up. Without them: the loader jumps to the reset vector.
    if (!(m_port.HasModemLines() && ResetIntoProgram(m_port)))
    {
        Bytes vector;
        // The jump needs the reset vector from memory, which only an open loader reads; the reset
        // through the modem lines above needs no password.
        if (!m_bUnlocked)
            return Fail(MSP430_ERR_RESET,
                        "Cannot start the chip: the line has no modem lines to reset it, and the locked boot "
                        "loader cannot read the reset vector.\n" +
                            PasswordHowTo());
        if (!m_loader->Read(MSP430_RESET_VECTOR, 2, vector) || vector.size() != 2)
            return FailLoader(MSP430_ERR_RESET, "Cannot read the reset vector");
        // Low byte first: 00 C0 starts the program at 0xC000.
        const uint32_t nStart = static_cast<uint32_t>(vector[0] | vector[1] << 8);
        if (nStart == 0xFFFF)
            return Fail(MSP430_ERR_RESET, "Cannot start the chip: its reset vector is blank (0xFFFF)");
        if (!m_loader->LoadPc(nStart))
            return FailLoader(MSP430_ERR_RESET, "Cannot start the program at " + Hex(nStart));
    }
    // From here on NeedLoader refuses each call, and Close sends no rate command to a loader that
    // has gone.
    m_bProgramRunning = true;
    return 0;
}

int32_t BslTarget::Secure()
{
    if (const int32_t n = NeedLoader())
        return n;
    return Fail(
        MSP430_ERR_NOT_SUPPORTED,
        "The boot loader cannot blow the JTAG fuse or lock JTAG: secure the chip through a JTAG probe");
}

// Ends the session and may be called with none open; Initialize and the destructor rely on that.
// The last error is kept, so its text can still be asked for afterwards.
int32_t BslTarget::Close()
{
    // A loader left running (no reset on a line without modem lines) is
    // handed back at 9600 baud, where the next session finds it.
    if (m_port.IsOpen() && m_loader && !m_bProgramRunning && m_port.Speed() != 9600)
    {
        // The family is the low half of an id byte 0xF1, 0xF2 or 0xF4: 0xF4 gives 4. An id such as
        // 25 53, or none at all, gives 2.
        const int nFamily = m_idBytes.size() >= 2 && (m_idBytes[0] >> 4) == 0xF ? m_idBytes[0] & 0x0F : 2;
        if (!m_loader->ChangeRate(9600, nFamily, false))
            m_port.SetSpeed(9600);
    }
    if (m_port.IsOpen())
    {
        // Needs the port still open, so it comes before Close.
        ReleaseLines(m_port);
        m_port.Close();
    }
    // The loader works on m_port, which is closed by now; it is dropped so that NeedLoader finds
    // none.
    m_loader.reset();
    m_bUnlocked = false;
    m_bProgramRunning = false;
    m_pChip = nullptr;
    m_locked.reset();
    m_nDeviceId = 0;
    m_idBytes.clear();
    m_pChosen = nullptr;
    m_difference.reset();
    m_vectors.reset();
    return 0;
}

// Keeps the vectors for this session and records them under the port's name, where Unlock of a
// later session finds them to tell a stale saved password.
void BslTarget::VectorsNow(const Bytes& vectors)
{
    m_vectors = vectors;
    RecordVectors(m_strPort, vectors);
}

// Each write of WriteRange passes here, so that the record of the vectors follows what is on the
// chip. A failed write leaves the record as it was.
bool BslTarget::WriteBlock(uint32_t nAddress, const Bytes& data)
{
    if (!m_loader->Write(nAddress, data))
        return false;
    const uint32_t nEnd = nAddress + static_cast<uint32_t>(data.size());
    // Without known vectors there is nothing to bring up to date. Otherwise only a block that
    // overlaps them matters.
    if (m_vectors && nEnd > kPasswordAddress && nAddress < kPasswordAddress + kPasswordBytes)
    {
        // Flash only clears bits; FRAM takes the bytes as they are.
        Bytes vectors = *m_vectors;
        for (uint32_t a = std::max(nAddress, kPasswordAddress); a < std::min<uint32_t>(nEnd, 0x10000); ++a)
        {
            // Indexed from the start of the vectors, while data is indexed from the start of the
            // block. A flash byte 0xF0 written with 0x3C ends as 0x30, in FRAM as 0x3C.
            uint8_t& b = vectors[a - kPasswordAddress];
            b = IsFram() ? data[a - nAddress] : static_cast<uint8_t>(b & data[a - nAddress]);
        }
        VectorsNow(vectors);
    }
    return true;
}

// After an erase that reached the interrupt vectors they are all 0xFF, and that is the chip's
// password from then on. An erase of another type than segments is taken to reach them whatever
// its address.
void BslTarget::NoteErased(int32_t nType, int32_t nAddress, int32_t nLength)
{
    // Added in 64 bits so that an address near the top of int32_t does not overflow. A length of 0
    // or less counts as one byte, the one that names the segment.
    const int64_t nEnd = int64_t(nAddress) + std::max(nLength, 1);
    if (nType != MSP430_ERASE_SEGMENTS || (nAddress <= 0xFFFF && nEnd > kPasswordAddress))
        VectorsNow(Bytes(kPasswordBytes, 0xFF));
}

// Reading the number clears it, so a second call gives 0 until something fails again.
int32_t BslTarget::ErrorNumber()
{
    const int32_t n = m_nError;
    m_nError = 0;
    return n;
}

// Prefers the detailed text of the last failure when the number is that failure's, else the
// general one. The pointer leads into m_strReturned and holds only until the next call or the end
// of the object, so a caller that needs the text longer must copy it.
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
