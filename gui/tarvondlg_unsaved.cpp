// Unsaved edits of the panes: the title marks them, and everything that
// would replace them (Open, Reload, New, Read, a device change, closing)
// asks first, with keeping them as the default answer.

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

bool CTarvonDlg::ConfirmReplaceEdits(bool bProg, bool bData, const std::string& strQuestion)
{
    if (!(bProg && m_progEdit.IsModified()) && !(bData && m_dataEdit.IsModified()))
        return true;
    return Services().AskDefaultNo("The memory panes hold unsaved edits.\n" + strQuestion, "Unsaved edits",
                                   msgbox::Icon::Warning) == msgbox::Answer::Yes;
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
    // A new device gives both panes new, blank ranges; the question names it.
    const QString strChosen = m_deviceCombo->currentText();
    if (!ConfirmReplaceEdits(true, true,
                             "Replace them?\nThe device changes to " + strChosen.toStdString() + "."))
    {
        const QString strCurrent =
            m_posDevice != m_deviceList.end() ? QString::fromStdString(m_posDevice->GetName()) : QString();
        m_deviceCombo->setCurrentIndex(m_deviceCombo->findText(strCurrent));
        return;
    }
    OnSelchangeDevice();
}

void CTarvonDlg::OnNoPartNamed(const QString& strTyped)
{
    const QString strCurrent =
        m_posDevice != m_deviceList.end() ? QString::fromStdString(m_posDevice->GetName()) : QString("none");
    ShowStatusText("No part named " + strTyped + "; the device stays " + strCurrent + ".");
}
