// Unsaved edits of the panes: the title marks them, and the commands that
// would replace them (Read, a device change) ask first.

#include <QComboBox>

#include "tarvondlg.h"

void CTarvonDlg::SetTitle(const QString& strTitle)
{
    m_strTitle = strTitle;
    UpdateTitle();
}

void CTarvonDlg::UpdateTitle()
{
    const bool bModified = m_progEdit.IsModified() || m_dataEdit.IsModified();
    const QString strTitle = m_bSimulatedProbe ? m_strTitle + " (simulated probe)" : m_strTitle;
    setWindowTitle(bModified ? strTitle + " *" : strTitle);
}

bool CTarvonDlg::ConfirmReplaceEdits(bool bProg, bool bData)
{
    if (!(bProg && m_progEdit.IsModified()) && !(bData && m_dataEdit.IsModified()))
        return true;
    return Services().Show("The memory panes hold unsaved edits.\nReplace them?", "Unsaved edits",
                           msgbox::Buttons::YesNo, msgbox::Icon::Warning) == msgbox::Answer::Yes;
}

void CTarvonDlg::MarkUnmodified(bool bProg, bool bData)
{
    if (bProg)
        m_progEdit.SetModified(false);
    if (bData)
        m_dataEdit.SetModified(false);
}

void CTarvonDlg::OnDeviceActivated()
{
    // A new device gives both panes new, blank ranges.
    if (!ConfirmReplaceEdits(true, true))
    {
        const QString strCurrent =
            m_posDevice != m_deviceList.end() ? QString::fromStdString(m_posDevice->GetName()) : QString();
        m_deviceCombo->setCurrentIndex(m_deviceCombo->findText(strCurrent));
        return;
    }
    OnSelchangeDevice();
}
