// Operation commands of the main dialog: each is a fixed list of target
// steps. The target's latch turns every step after the first failure into a
// no-op, so the lists need no result tests of their own.

#include <QString>

#include <cstdio>
#include <memory>
#include <new>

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

// The verification line of one memory; a failed one names the first
// address at which the chip differs from the image.
// "0xC010: 0x12 in the image, 0x34 in the chip", or the address alone when
// the chip could not be read back.
QString DifferenceText(const CTarget::Difference& diff)
{
    const auto hexByte = [](int nByte) {
        return "0x" + QString::number(nByte, 16).toUpper().rightJustified(2, '0');
    };
    if (diff.nImage < 0 || diff.nChip < 0)
        return HexAddress(diff.nAddress);
    return QString("%1: %2 in the image, %3 in the chip")
        .arg(HexAddress(diff.nAddress), hexByte(diff.nImage), hexByte(diff.nChip));
}

QString VerifyLine(const char* pszMemory, bool bChosen, bool bMatch, const CTarget::Difference& diff)
{
    if (!bChosen)
        return QString();
    if (bMatch)
        return QString("%1 memory verification SUCEEDED!").arg(pszMemory);
    return QString("%1 memory verification FAILED! First difference at %2.")
        .arg(pszMemory, DifferenceText(diff));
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

bool CTarvonDlg::CheckDevice()
{
    // Without a chosen device the windows are unknown: any erase or write
    // would guess at the chip's memory.
    if (m_posDevice != m_deviceList.end() && m_progEdit.HasRange() && m_dataEdit.HasRange())
        return true;
    ShowError("No device chosen!", "Choose the chip in the Device box first; nothing was sent to it.");
    return false;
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
    if (!ConfirmReplaceEdits(m_bReadProg != 0, m_bReadData != 0))
        return;
    m_pTarget->Connect(m_pszPort, m_bSpyBiWire != 0);
    // Read one memory at a time so that a pane is re-shown only when its own
    // read succeeded; the calls and messages are those of one combined read.
    unsigned char* pProg = PaneBytes(m_progEdit, m_bReadProg);
    unsigned char* pData = PaneBytes(m_dataEdit, m_bReadData);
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
    if (!CheckRanges())
        return;
    m_pTarget->Connect(m_pszPort, m_bSpyBiWire != 0);
    const int32_t nCalStart = static_cast<int32_t>(m_nCalStart);
    const int32_t nCalStop = static_cast<int32_t>(m_nCalStop);
    if (m_bCalibration)
        m_pTarget->ReadCalibration(nCalStart, nCalStop, pCalData);
    m_pTarget->Erase(m_bEraseProg != 0, m_bEraseData != 0);
    // The preserved bytes go back whichever memories were erased.
    if (m_bCalibration)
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
    bool error = m_pTarget->Connect(m_pszPort, m_bSpyBiWire != 0);
    error |= m_pTarget->BlankCheck(progMemEmptyFlag, infoMemEmptyFlag);
    error |= RunPostActions();
    error |= m_pTarget->Close();
    if (!error)
    {
        char resultStr[kResultLength];
        std::snprintf(resultStr, sizeof resultStr, "Program memory is%s blank!\nData memory is%s blank!",
                      progMemEmptyFlag ? "" : " NOT", infoMemEmptyFlag ? "" : " NOT");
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
    m_progEdit.SyncFromText();
    m_dataEdit.SyncFromText();
    bool error = m_pTarget->Connect(m_pszPort, m_bSpyBiWire != 0);
    error |= m_pTarget->Verify(PaneBytes(m_progEdit, m_bVerifyProg), PaneBytes(m_dataEdit, m_bVerifyData),
                               resultProgMem, resultDataMem);
    error |= RunPostActions();
    error |= m_pTarget->Close();
    if (!error && (m_bVerifyProg || m_bVerifyData))
    {
        const QString strProg =
            VerifyLine("Program", m_bVerifyProg, resultProgMem, m_pTarget->Differences(true));
        const QString strData =
            VerifyLine("Data", m_bVerifyData, resultDataMem, m_pTarget->Differences(false));
        char resultStr[kResultLength];
        std::snprintf(resultStr, sizeof resultStr, "%s\n%s", strProg.toUtf8().constData(),
                      strData.toUtf8().constData());
        Services().Show(resultStr, "Verification result", msgbox::Buttons::Ok, msgbox::Icon::None);
    }
    const bool bMatched = (!m_bVerifyProg || resultProgMem) && (!m_bVerifyData || resultDataMem);
    ShowOutcome(bMatched ? "Verify succeeded!" : "Verification FAILED!", bMatched);
}

void CTarvonDlg::OnWrite()
{
    const CCommandScope command(*this);
    if (!command.Started())
        return;
    UpdateData(true);
    if (!CheckDevice())
        return;
    if (!CheckRanges())
        return;
    m_progEdit.SyncFromText();
    m_dataEdit.SyncFromText();
    bool error = m_pTarget->Connect(m_pszPort, m_bSpyBiWire != 0);
    error |= ApplyCalibrationAndSerial();
    // Write does not erase: over programmed flash the chip decides the outcome.
    error |= m_pTarget->WriteMemory(PaneBytes(m_progEdit, m_bWriteProg), PaneBytes(m_dataEdit, m_bWriteData));
    error |= RunPostActions();
    error |= m_pTarget->Close();
    if (!error)
        AdvanceSerial();
    ShowOutcome("Write succeeded!");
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
    // The memory check boxes play no part: all flash is erased and both
    // windows are written and verified.
    bool error = m_pTarget->Connect(m_pszPort, m_bSpyBiWire != 0);
    error |= ApplyCalibrationAndSerial();
    error |= m_pTarget->Erase(true, true);
    error |= m_pTarget->WriteMemory(m_progEdit.m_pData, m_dataEdit.m_pData);
    error |= m_pTarget->Verify(m_progEdit.m_pData, m_dataEdit.m_pData, resultProgMem, resultDataMem);
    error |= RunPostActions();
    error |= m_pTarget->Close();
    if (!error)
    {
        if (!(resultProgMem && resultDataMem))
        {
            const bool bProgFailed = !resultProgMem;
            ShowError("Error during verification!",
                      QString("%1 memory: first difference at %2.")
                          .arg(bProgFailed ? "Program" : "Data",
                               DifferenceText(m_pTarget->Differences(bProgFailed))));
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
    m_pTarget->Connect(m_pszPort, m_bSpyBiWire != 0);
    RunPostActions();
    m_pTarget->Close();
    ShowOutcome("Fire succeeded!");
}

void CTarvonDlg::OnProtect()
{
    const CCommandScope command(*this);
    if (!command.Started())
        return;
    // Blowing the fuse cannot be undone: two questions, the second with No
    // as its default, and the chip is told only after both were answered Yes.
    if (!CheckDevice())
        return;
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
    if (answer != msgbox::Answer::Yes)
    {
        Services().Show("Operation aborted by user!", "", msgbox::Buttons::Ok, msgbox::Icon::None);
        return;
    }

    UpdateData(true);
    // No reset follows: once the fuse is blown the chip answers no JTAG.
    bool error = m_pTarget->Connect(m_pszPort, m_bSpyBiWire != 0);
    error |= m_pTarget->Secure();
    error |= m_pTarget->Close();
    if (!error)
    {
        std::string strText =
            "Device JTAG should be disabled now!\nFurther communication with device will not be possible :(";
        // Any reset would have to take JTAG again, which the chip now refuses.
        if (m_bSoftReset || m_bHardReset || m_bPowerCycle || m_bRun)
            strText += "\nThe chosen reset and run are left to the chip's next power-up.";
        Services().Show(strText, "", msgbox::Buttons::Ok, msgbox::Icon::None);
    }
    ShowOutcome("Protect succeeded!");
}
