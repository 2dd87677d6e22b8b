// Port choice and the settings file of the main dialog.

#include <QCheckBox>
#include <QComboBox>

#include "tarvondlg.h"

void CTarvonDlg::OnSelchangePort()
{
    const QString strPort = m_portCombo->currentIndex() >= 0
                                ? m_portCombo->itemText(m_portCombo->currentIndex())
                                : QString();
    if (strPort == "LPT1")
        m_pszPort = "1";
    else if (strPort == "LPT2")
        m_pszPort = "2";
    else if (strPort == "USB")
        m_pszPort = "USB";
    else
        return;
    // Only the USB probe speaks the two-wire interface.
    m_spyBiWireCheck->setEnabled(strPort == "USB");
}

void CTarvonDlg::LoadSettings() {}
void CTarvonDlg::SaveSettings() {}
