// Operation commands of the main dialog: each is a fixed list of target
// steps. The target's latch turns every step after the first failure into a
// no-op, so the lists need no result tests of their own.

#include <QLabel>
#include <QProgressBar>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <memory>
#include <new>

#include "jtaglock.h"
#include "msp430_values.h"
#include "target.h"
#include "tarvondlg.h"

namespace {

// Blank test and verification results fit well within this.
constexpr int kResultLength = 300;

// The bytes of a pane, or none when its box is clear or it has no range.
unsigned char* PaneBytes(CHexEdit& edit, int bChosen)
{
    return bChosen ? edit.m_pData : nullptr;
}

QString HexAddress(int32_t nAddress)
{
    return "0x" + QString::number(static_cast<uint32_t>(nAddress), 16).toUpper().rightJustified(4, '0');
}

// Where the chip first differs from a pane's bytes: the address, the
// chip's byte and the pane's ("unreadable" when the chip gave nothing back).
QString DifferenceText(const CTarget& target, const CHexEdit& edit, bool bProgram)
{
    const int32_t nDiff = target.FirstDifference(bProgram);
    const int nChip = target.FirstDifferenceOnChipByte(bProgram);
    const QString strAt = HexAddress(nDiff);
    if (nChip < 0 || !edit.IsInRange(nDiff))
        return strAt + " (the chip could not be read)";
    const auto byte = [](int nValue) { return QString::asprintf("0x%02X", nValue); };
    return QString("%1 (chip %2, expected %3)")
        .arg(strAt, byte(nChip), byte(edit.m_pData[nDiff - edit.m_nStart]));
}

// The verification line of one memory; a failed one names the first
// address at which the chip differs from the image, with both bytes.
QString VerifyLine(const char* pszMemory, bool bChosen, bool bMatch, const QString& strDiff)
{
    if (!bChosen)
        return QString();
    if (bMatch)
        return QString("%1 memory verification SUCEEDED!").arg(pszMemory);
    return QString("%1 memory verification FAILED! First difference at %2.").arg(pszMemory, strDiff);
}

// Marks a command as running for the life of the handler: the dialog then
// takes no input, and a second command cannot start inside the first.
class CCommandScope
{
public:
    explicit CCommandScope(CTarvonDlg& dlg) : m_dlg(dlg), m_bStarted(dlg.BeginCommand()) {}
    ~CCommandScope()
    {
        if (m_bStarted)
            m_dlg.EndCommand();
    }
    CCommandScope(const CCommandScope&) = delete;
    CCommandScope& operator=(const CCommandScope&) = delete;
    bool Started() const { return m_bStarted; }

private:
    CTarvonDlg& m_dlg;
    const bool m_bStarted;
};

}  // namespace

void CTarvonDlg::RunHandler(void (CTarvonDlg::*pHandler)())
{
    try
    {
        (this->*pHandler)();
    }
    catch (const std::exception& e)
    {
        const bool bNoMemory = dynamic_cast<const std::bad_alloc*>(&e) != nullptr;
        m_pTarget->Abandon(bNoMemory ? "Not enough memory." : e.what());
        ShowReady();
    }
}

bool CTarvonDlg::NothingChosen(int bProg, int bData, const QString& strText)
{
    if (bProg || bData)
        return false;
    // Said in the status line; nothing is sent to the chip.
    m_progress->setValue(0);
    ShowStatusText(strText);
    return true;
}

bool CTarvonDlg::CheckDevice()
{
    // Without a chosen device the windows are unknown: any erase or write
    // would guess at the chip's memory.
    if (PanesHoldDevice())
        return true;
    ShowError("No device chosen!", "Choose the chip in the Device box first; nothing was sent to it.");
    return false;
}

int CTarvonDlg::DataChosen(int bTicked) const
{
    return bTicked && m_dataEdit.HasRange() ? 1 : 0;
}

bool CTarvonDlg::ConfirmSecure()
{
    // Blowing the fuse cannot be undone: two questions, the second with No
    // as its default.
    const msgbox::Answer first = Services().Show(
        "Protect blows the JTAG fuse of the connected chip: it can never again be read, written, "
        "erased or debugged through JTAG.\n\nSecure the device?",
        "Protect", msgbox::Buttons::YesNo, msgbox::Icon::Warning);
    const msgbox::Answer answer =
        first != msgbox::Answer::Yes
            ? first
            : Services().AskDefaultNo(
                  "ARE YOU ABSOLUTELY SURE THAT YOU WANT TO SECURE DEVICE. OPERATION IS IRREVERSIBLE!!!",
                  "CONFIRMATION", msgbox::Icon::Warning);
    if (answer == msgbox::Answer::Yes)
        return true;
    Services().Show("Operation aborted by user!", "", msgbox::Buttons::Ok, msgbox::Icon::None);
    return false;
}

bool CTarvonDlg::ConfirmImageLock(bool bProg, bool bData, bool& bLocks)
{
    const std::string strModel = m_posDevice->GetName();
    int64_t nLock = -1;
    if (bProg)
        nLock = JtagLockInImage(strModel, static_cast<uint32_t>(m_progEdit.m_nStart), m_progEdit.m_pData,
                                static_cast<uint64_t>(m_progEdit.GetSize()));
    if (nLock < 0 && bData)
        nLock = JtagLockInImage(strModel, static_cast<uint32_t>(m_dataEdit.m_nStart), m_dataEdit.m_pData,
                                static_cast<uint64_t>(m_dataEdit.GetSize()));
    bLocks = nLock >= 0;
    if (!bLocks)
        return true;
    Services().Show("The image would lock JTAG: it holds 0x5555 0x5555 at the JTAG signature " +
                        JtagLockAddressText(nLock) + ". Writing it secures the device like Protect.",
                    "Protect", msgbox::Buttons::Ok, msgbox::Icon::Warning);
    return ConfirmSecure();
}

bool CTarvonDlg::ConnectToChip()
{
    if (!ApplyBslPassword())
    {
        m_pTarget->Decline();
        return true;
    }
    if (m_pTarget->Connect(m_pszPort, m_bSpyBiWire != 0))
        return true;
    std::string strMismatch;
    if (m_pTarget->CheckChip(m_posDevice->GetName(), strMismatch))
        return true;
    if (strMismatch.empty())
        return false;
    const std::string strName = m_posDevice->GetName();
    if (Services().AskDefaultNo(strMismatch +
                                    "\n\nThe chosen device's memory map decides every address. Go on "
                                    "with the chip as " +
                                    (strName.starts_with("C") ? "a " : "an ") + strName + "?",
                                "Device", msgbox::Icon::Warning) == msgbox::Answer::Yes)
        return false;
    Services().Show("Operation aborted by user!", "", msgbox::Buttons::Ok, msgbox::Icon::None);
    m_pTarget->Decline();
    return true;
}

bool CTarvonDlg::PostActionsChosen() const
{
    return m_bSoftReset || m_bHardReset || m_bPowerCycle || m_bRun;
}

bool CTarvonDlg::PostActionsCallLibrary() const
{
    return m_bSoftReset || m_bHardReset || m_bPowerCycle || (m_bRun && m_pTarget->CanRunWithoutReset());
}

void CTarvonDlg::NoteSkippedPostActions(std::string strText)
{
    // Any reset would have to take JTAG again, which the chip now refuses.
    if (PostActionsChosen())
        strText += (strText.empty() ? "" : "\n") +
                   std::string("The chosen reset and run are left to the chip's next power-up.");
    if (!strText.empty())
        Services().Show(strText, "", msgbox::Buttons::Ok, msgbox::Icon::None);
}

bool CTarvonDlg::RunPostActions()
{
    UpdateData(true);
    int32_t nMethod = 0;
    if (m_bSoftReset)
        nMethod |= MSP430_RESET_PUC;
    if (m_bHardReset)
        nMethod |= MSP430_RESET_RST;
    if (m_bPowerCycle)
        nMethod |= MSP430_RESET_VCC;
    // "Run" alone lets the chip run through the library's run operation;
    // a library without one can only run the chip after a reset, so then
    // nothing is called.
    if (nMethod == 0 && !(m_bRun && m_pTarget->CanRunWithoutReset()))
        return false;
    return m_pTarget->Reset(nMethod, m_bRun != 0);
}

void CTarvonDlg::OnRead()
{
    const CCommandScope command(*this);
    if (!command.Started())
        return;
    UpdateData(true);
    if (!CheckDevice())
        return;
    const int bReadData = DataChosen(m_bReadData);
    if (NothingChosen(m_bReadProg, bReadData, "Nothing read: no memory is ticked beside Read."))
        return;
    if (!ConfirmReplaceEdits(m_bReadProg != 0, bReadData != 0))
        return;
    ConnectToChip();
    OpenLockedLoader(false);
    // Read one memory at a time so that a pane is re-shown only when its own
    // read succeeded; the calls and messages are those of one combined read.
    unsigned char* pProg = PaneBytes(m_progEdit, m_bReadProg);
    unsigned char* pData = PaneBytes(m_dataEdit, bReadData);
    const bool bProgRead = pProg && !m_pTarget->ReadMemory(pProg, nullptr);
    const bool bDataRead = pData && !m_pTarget->ReadMemory(nullptr, pData);
    RunPostActions();
    m_pTarget->Close();
    if (bProgRead)
        m_progEdit.DisplayInOrder();
    if (bDataRead)
        m_dataEdit.DisplayInOrder();
    MarkUnmodified(bProgRead, bDataRead);
    ShowOutcome("Read succeeded!");
}

void CTarvonDlg::OnErase()
{
    const CCommandScope command(*this);
    if (!command.Started())
        return;
    std::unique_ptr<uint8_t[]> pCalData;
    UpdateData(true);
    if (!CheckDevice())
        return;
    const int bEraseData = DataChosen(m_bEraseData);
    if (NothingChosen(m_bEraseProg, bEraseData, "Nothing erased: no memory is ticked beside Erase."))
        return;
    if (!CheckRanges())
        return;
    ConnectToChip();
    // Erasing all opens a locked boot loader, at the price of the calibration.
    OpenLockedLoader(m_bEraseProg && bEraseData);
    const bool bPreserve = m_bCalibration && !m_bCalibrationGivenUp;
    const int32_t nCalStart = static_cast<int32_t>(m_nCalStart);
    const int32_t nCalStop = static_cast<int32_t>(m_nCalStop);
    if (bPreserve)
        m_pTarget->ReadCalibration(nCalStart, nCalStop, pCalData);
    m_pTarget->Erase(m_bEraseProg != 0, bEraseData != 0);
    if (m_bEraseProg)
        NoteErasedVectors();
    // The preserved bytes go back whichever memories were erased.
    if (bPreserve)
        m_pTarget->WriteCalibration(nCalStart, nCalStop, pCalData.get());
    RunPostActions();
    m_pTarget->Close();
    pCalData.reset();
    ShowOutcome("Erase succeeded!");
}

void CTarvonDlg::OnBlankCheck()
{
    const CCommandScope command(*this);
    if (!command.Started())
        return;
    bool progMemEmptyFlag = false;
    bool infoMemEmptyFlag = false;
    UpdateData(true);
    if (!CheckDevice())
        return;
    bool error = ConnectToChip();
    error |= OpenLockedLoader(false);
    error |= m_pTarget->BlankCheck(progMemEmptyFlag, infoMemEmptyFlag);
    error |= RunPostActions();
    error |= m_pTarget->Close();
    if (!error)
    {
        char resultStr[kResultLength];
        if (m_dataEdit.HasRange())
            std::snprintf(resultStr, sizeof resultStr, "Program memory is%s blank!\nData memory is%s blank!",
                          progMemEmptyFlag ? "" : " NOT", infoMemEmptyFlag ? "" : " NOT");
        else
            std::snprintf(resultStr, sizeof resultStr,
                          "Program memory is%s blank!\nThe device has no data memory.",
                          progMemEmptyFlag ? "" : " NOT");
        Services().Show(resultStr, "Blank check result", msgbox::Buttons::Ok, msgbox::Icon::None);
    }
    ShowOutcome("Blank check succeeded!");
}

void CTarvonDlg::OnVerify()
{
    const CCommandScope command(*this);
    if (!command.Started())
        return;
    bool resultProgMem = false;
    bool resultDataMem = false;
    UpdateData(true);
    if (!CheckDevice())
        return;
    const int bVerifyData = DataChosen(m_bVerifyData);
    if (NothingChosen(m_bVerifyProg, bVerifyData, "Nothing verified: no memory is ticked beside Verify."))
        return;
    m_progEdit.SyncFromText();
    m_dataEdit.SyncFromText();
    bool error = ConnectToChip();
    error |= OpenLockedLoader(false);
    error |= m_pTarget->Verify(PaneBytes(m_progEdit, m_bVerifyProg), PaneBytes(m_dataEdit, bVerifyData),
                               resultProgMem, resultDataMem);
    error |= RunPostActions();
    error |= m_pTarget->Close();
    if (!error)
    {
        const QString strProg =
            VerifyLine("Program", m_bVerifyProg, resultProgMem, DifferenceText(*m_pTarget, m_progEdit, true));
        const QString strData =
            VerifyLine("Data", bVerifyData, resultDataMem, DifferenceText(*m_pTarget, m_dataEdit, false));
        char resultStr[kResultLength];
        std::snprintf(resultStr, sizeof resultStr, "%s\n%s", strProg.toUtf8().constData(),
                      strData.toUtf8().constData());
        Services().Show(resultStr, "Verification result", msgbox::Buttons::Ok, msgbox::Icon::None);
    }
    const bool bMatched = (!m_bVerifyProg || resultProgMem) && (!bVerifyData || resultDataMem);
    ShowOutcome(bMatched ? "Verify succeeded!" : "Verification FAILED!", bMatched);
}

void CTarvonDlg::OnWrite()
{
    const CCommandScope command(*this);
    if (!command.Started())
        return;
    bool bProgMatch = true;
    bool bDataMatch = true;
    UpdateData(true);
    if (!CheckDevice())
        return;
    const int bWriteData = DataChosen(m_bWriteData);
    if (NothingChosen(m_bWriteProg, bWriteData, "Nothing written: no memory is ticked beside Write."))
        return;
    if (!CheckRanges())
        return;
    m_progEdit.SyncFromText();
    m_dataEdit.SyncFromText();
    bool bLocks = false;
    if (!ConfirmImageLock(m_bWriteProg != 0, bWriteData != 0, bLocks) ||
        !ConfirmImagePassword(m_bWriteProg != 0, bWriteData != 0))
        return;
    unsigned char* pProg = PaneBytes(m_progEdit, m_bWriteProg);
    unsigned char* pData = PaneBytes(m_dataEdit, bWriteData);
    bool error = ConnectToChip();
    error |= OpenLockedLoader(false);
    error |= ApplyCalibrationAndSerial();
    // Write does not erase: over programmed flash the chip keeps bits that
    // a write cannot set, and the library does not say so. Reading back is
    // the only way to know what the chip now holds.
    error |= m_pTarget->WriteMemory(pProg, pData);
    error |= m_pTarget->Verify(pProg, pData, bProgMatch, bDataMatch);
    if (pProg && bProgMatch)
        NoteProgrammedVectors();
    // The chip locks JTAG at its next boot, which any reset would be.
    error |= !bLocks && RunPostActions();
    error |= m_pTarget->Close();
    if (!error)
    {
        if (bLocks)
            NoteSkippedPostActions({});
        QStringList lines;
        if (!bProgMatch)
            lines << "Program memory: first difference at " + DifferenceText(*m_pTarget, m_progEdit, true) +
                         ".";
        if (!bDataMatch)
            lines << "Data memory: first difference at " + DifferenceText(*m_pTarget, m_dataEdit, false) +
                         ".";
        if (!lines.isEmpty())
        {
            lines << "Flash that is not blank must be erased before it is written.";
            ShowError("The chip does not hold what was written!", lines.join('\n'));
        }
        // The chip was programmed, so its number is used up even on a mismatch.
        AdvanceSerial();
    }
    ShowOutcome("Write succeeded!", bProgMatch && bDataMatch);
}

void CTarvonDlg::OnQuickEasy()
{
    const CCommandScope command(*this);
    if (!command.Started())
        return;
    bool resultProgMem = false;
    bool resultDataMem = false;
    UpdateData(true);
    if (!CheckDevice())
        return;
    if (!CheckRanges())
        return;
    m_progEdit.SyncFromText();
    m_dataEdit.SyncFromText();
    bool bLocks = false;
    if (!ConfirmImageLock(true, true, bLocks) || !ConfirmImagePassword(true, true))
        return;
    // The memory check boxes play no part: all flash is erased and both
    // windows are written and verified.
    bool error = ConnectToChip();
    // Erasing all opens a locked boot loader, at the price of the calibration.
    error |= OpenLockedLoader(true);
    error |= ApplyCalibrationAndSerial();
    error |= m_pTarget->Erase(true, true);
    NoteErasedVectors();
    error |= m_pTarget->WriteMemory(m_progEdit.m_pData, m_dataEdit.m_pData);
    error |= m_pTarget->Verify(m_progEdit.m_pData, m_dataEdit.m_pData, resultProgMem, resultDataMem);
    if (resultProgMem)
        NoteProgrammedVectors();
    error |= !bLocks && RunPostActions();
    error |= m_pTarget->Close();
    if (!error)
    {
        if (bLocks)
            NoteSkippedPostActions({});
        if (!(resultProgMem && resultDataMem))
        {
            const bool bProgFailed = !resultProgMem;
            ShowError(
                "Error during verification!",
                QString("%1 memory: first difference at %2.")
                    .arg(bProgFailed ? "Program" : "Data",
                         DifferenceText(*m_pTarget, bProgFailed ? m_progEdit : m_dataEdit, bProgFailed)));
        }
        // The chip was programmed, so its number is used up even on a mismatch.
        AdvanceSerial();
    }
    ShowOutcome("Quick & Easy succeeded!", resultProgMem && resultDataMem);
}

void CTarvonDlg::OnFire()
{
    const CCommandScope command(*this);
    if (!command.Started())
        return;
    UpdateData(true);
    if (!CheckDevice())
        return;
    // Fire is the post-session actions alone: without one it has nothing
    // to do, and the probe is not opened for nothing.
    if (!PostActionsCallLibrary())
    {
        m_progress->setValue(0);
        ShowStatusText(
            m_bRun ? "Nothing fired: this library runs the chip only after a reset; tick one beside Run."
                   : "Nothing fired: no post-session action is ticked.");
        return;
    }
    ConnectToChip();
    OpenLockedLoader(false);
    RunPostActions();
    m_pTarget->Close();
    ShowOutcome("Fire succeeded!");
}

void CTarvonDlg::OnProtect()
{
    const CCommandScope command(*this);
    if (!command.Started())
        return;
    // The chip is told only after both questions were answered Yes.
    if (!CheckDevice() || !ConfirmSecure())
        return;

    UpdateData(true);
    // No reset follows: once the fuse is blown the chip answers no JTAG.
    bool error = ConnectToChip();
    error |= m_pTarget->Secure();
    error |= m_pTarget->Close();
    if (!error)
        NoteSkippedPostActions(
            "Device JTAG should be disabled now!\nFurther communication with device will not be possible :(");
    ShowOutcome("Protect succeeded!");
}
