// Operation commands of the main dialog: each is a fixed list of target
// steps. The target's latch turns every step after the first failure into a
// no-op, so the lists need no result tests of their own.

#include <cstdio>
#include <memory>

#include "msp430_values.h"
#include "target.h"
#include "tarvondlg.h"

namespace {

// Blank test and verification results fit well within this.
constexpr int kResultLength = 100;

// The bytes of a pane, or none when its box is clear or it has no range.
unsigned char* PaneBytes(CHexEdit& edit, int bChosen)
{
    return bChosen ? edit.m_pData : nullptr;
}

}  // namespace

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
    UpdateData(true);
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
    ShowReady();
}

void CTarvonDlg::OnErase()
{
    std::unique_ptr<uint8_t[]> pCalData;
    UpdateData(true);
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
    ShowReady();
}

void CTarvonDlg::OnBlankCheck()
{
    bool progMemEmptyFlag = false;
    bool infoMemEmptyFlag = false;
    UpdateData(true);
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
    ShowReady();
}

void CTarvonDlg::OnVerify()
{
    bool resultProgMem = false;
    bool resultDataMem = false;
    UpdateData(true);
    m_progEdit.SyncFromText();
    m_dataEdit.SyncFromText();
    bool error = m_pTarget->Connect(m_pszPort, m_bSpyBiWire != 0);
    error |= m_pTarget->Verify(PaneBytes(m_progEdit, m_bVerifyProg), PaneBytes(m_dataEdit, m_bVerifyData),
                               resultProgMem, resultDataMem);
    error |= RunPostActions();
    error |= m_pTarget->Close();
    if (!error && (m_bVerifyProg || m_bVerifyData))
    {
        const char* pszProg = !m_bVerifyProg ? ""
                              : resultProgMem ? "Program memory verification SUCEEDED!"
                                              : "Program memory verification FAILED!";
        const char* pszData = !m_bVerifyData ? ""
                              : resultDataMem ? "Data memory verification SUCEEDED!"
                                              : "Data memory verification FAILED!";
        char resultStr[kResultLength];
        std::snprintf(resultStr, sizeof resultStr, "%s\n%s", pszProg, pszData);
        Services().Show(resultStr, "Verification result", msgbox::Buttons::Ok, msgbox::Icon::None);
    }
    ShowReady();
}

void CTarvonDlg::OnWrite()
{
    UpdateData(true);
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
    ShowReady();
}

void CTarvonDlg::OnQuickEasy()
{
    bool resultProgMem = false;
    bool resultDataMem = false;
    UpdateData(true);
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
            ShowError("Error during verification!");
        // The chip was programmed, so its number is used up even on a mismatch.
        AdvanceSerial();
    }
    ShowReady();
}

void CTarvonDlg::OnFire()
{
    UpdateData(true);
    m_pTarget->Connect(m_pszPort, m_bSpyBiWire != 0);
    RunPostActions();
    m_pTarget->Close();
    ShowReady();
}

void CTarvonDlg::OnProtect()
{
    // Securing the chip is not offered here; the user is told so and asked
    // anyway, and no library call is made whatever the answer.
    Services().Show("This feature is supported by ZENTA-GALV only!", "Info", msgbox::Buttons::Ok,
                    msgbox::Icon::Information);
    const msgbox::Answer answer = Services().Show(
        "ARE YOU ABSOLUTELY SURE THAT YOU WANT TO SECURE DEVICE. OPERATION IS IRREVERSIBLE!!!",
        "CONFIRMATION", msgbox::Buttons::YesNo, msgbox::Icon::Warning);
    if (answer != msgbox::Answer::Yes)
        Services().Show("Operation aborted by user!", "", msgbox::Buttons::Ok, msgbox::Icon::None);
    else
        Services().Show("Device JTAG should be disabled now!\nFurther communication with device will not be possible :(",
                        "", msgbox::Buttons::Ok, msgbox::Icon::None);
}
