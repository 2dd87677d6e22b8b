// Memory edit commands: Clear and Fill with set every byte of one pane.

#include <cstring>

#include "msp430_values.h"
#include "tarvondlg.h"

void CTarvonDlg::SetPaneBytes(CHexEdit& edit, uint8_t byValue)
{
    // A pane without a range has nothing to set.
    if (!edit.HasRange())
        return;
    std::memset(edit.m_pData, byValue, edit.GetSize());
    edit.DisplayData(edit.m_pData);
    // Not in any file yet.
    edit.SetModified(true);
}

bool CTarvonDlg::NoPaneRange(const CHexEdit& edit, const char* pszDone)
{
    if (edit.HasRange())
        return false;
    const bool bProg = &edit == &m_progEdit;
    ShowStatusText(QString("Nothing %1: ").arg(pszDone) + (m_posDevice == m_deviceList.end()
                                                               ? "no device is chosen."
                                                           : bProg ? "the program pane holds no memory."
                                                                   : "the device has no data memory."));
    return true;
}

void CTarvonDlg::FillPane(CHexEdit& edit)
{
    if (NoPaneRange(edit, "filled"))
        return;
    if (!Services().RunFillDialog(m_fillDlg))
        return;
    UpdateData(true);

    // The dialog takes no other value; the check stays for any caller.
    const int val = CFillDialog::ParseValue(m_fillDlg.m_strValue);
    if (val == -1)
    {
        Services().Show("Incorrect HEX value!", "", msgbox::Buttons::Ok, msgbox::Icon::None);
        return;
    }
    SetPaneBytes(edit, static_cast<uint8_t>(val & 0xFF));
}

void CTarvonDlg::OnClearData()
{
    if (!NoPaneRange(m_dataEdit, "cleared"))
        SetPaneBytes(m_dataEdit, MSP430_ERASED_BYTE);
}

void CTarvonDlg::OnClearProg()
{
    if (!NoPaneRange(m_progEdit, "cleared"))
        SetPaneBytes(m_progEdit, MSP430_ERASED_BYTE);
}

void CTarvonDlg::OnFillData()
{
    FillPane(m_dataEdit);
}

void CTarvonDlg::OnFillProg()
{
    FillPane(m_progEdit);
}
