// The device list: tardev.ini read once at start, and the device choice
// that gives both panes their address ranges.

#include <QComboBox>

#include <fstream>
#include <string>

#include "filelocations.h"
#include "tarvondlg.h"

namespace {

// Position at which a sorted box keeps the name: alphabetical regardless of
// case, equal names after the ones already there.
int SortedPosition(const QComboBox* pCombo, const QString& strName)
{
    int nPos = pCombo->count();
    while (nPos > 0 && QString::compare(pCombo->itemText(nPos - 1), strName, Qt::CaseInsensitive) > 0)
        --nPos;
    return nPos;
}

}  // namespace

int CTarvonDlg::LoadDeviceList()
{
    // The folder's own database first, then the user's, then the installed one.
    std::ifstream file(FindDeviceDatabase(m_strAppDir.toStdString()), std::ios::binary);
    if (!file) {
        Services().Show("Cannot open \"tardev.ini\"\n\rProgram run incorrectly!", "",
                        msgbox::Buttons::Ok, msgbox::Icon::None);
        return 0;
    }

    // Lines are read whole, however long, so a long comment can neither be
    // cut into a fake device line nor stop the reading.
    std::string strLine;
    while (std::getline(file, strLine)) {
        if (!strLine.empty() && strLine.back() == '\r')
            strLine.pop_back();
        if (strLine.empty() || strLine[0] != ':')
            continue;
        m_deviceList.push_back(CDevice(strLine, &Services()));
        const QString strName = QString::fromStdString(CDevice::NameOfLine(strLine));
        m_deviceCombo->insertItem(SortedPosition(m_deviceCombo, strName), strName);
    }
    return 1;
}

void CTarvonDlg::OnSelchangeDevice()
{
    const int nIndex = m_deviceCombo->currentIndex();
    if (nIndex < 0)
        return;
    const std::string strDevice = m_deviceCombo->itemText(nIndex).toStdString();

    auto pos = m_deviceList.cbegin();
    while (pos != m_deviceList.cend() && pos->GetName() != strDevice)
        ++pos;
    // A name without a record (nothing chosen) leaves the panes as they are.
    if (pos == m_deviceList.cend())
        return;
    m_posDevice = pos;

    m_progEdit.SetRange(pos->GetProgStart(), pos->GetProgEnd());
    m_dataEdit.SetRange(pos->GetDataStart(), pos->GetDataEnd());
    m_progEdit.m_nRowOffset = pos->GetProgStart() / 16;
    m_dataEdit.m_nRowOffset = pos->GetDataStart() / 8;
    for (CHexEdit* pEdit : {&m_progEdit, &m_dataEdit}) {
        pEdit->DisplayData(pEdit->m_pData);
        pEdit->UpdateAddressColumn();
    }
}
