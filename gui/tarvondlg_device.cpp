// The device list: tardev.ini read once at start, and the device choice
// that gives both panes their address ranges.

#include <QComboBox>

#include <string>

#include "filelocations.h"
#include "linereader.h"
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
    const std::string strPath = FindDeviceDatabase(m_strAppDir.toStdString());
    CLineReader file;
    if (!file.Open(strPath))
    {
        Services().Show("Cannot open \"tardev.ini\"\nProgram run incorrectly!", "", msgbox::Buttons::Ok,
                        msgbox::Icon::None);
        return 0;
    }

    // Lines are read whole up to the reader's limit, so a long comment can
    // neither be cut into a fake device line nor stop the reading; a line
    // beyond it (a file of zeros) ends the list instead of filling memory.
    std::string_view line;
    while (file.Next(line))
    {
        if (line.empty() || line[0] != ':')
            continue;
        const std::string strLine(line);
        m_deviceList.push_back(CDevice(strLine, &Services()));
        const QString strName = QString::fromStdString(CDevice::NameOfLine(strLine));
        m_deviceCombo->insertItem(SortedPosition(m_deviceCombo, strName), strName);
    }
    if (file.TooLong())
        Services().Show("Line too long in the device database (file \"" + strPath + "\"): more than " +
                            std::to_string(CLineReader::kMaxLineLength) + " characters.",
                        "", msgbox::Buttons::Ok, msgbox::Icon::Warning);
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
    for (CHexEdit* pEdit : {&m_progEdit, &m_dataEdit})
    {
        pEdit->DisplayData(pEdit->m_pData);
        pEdit->UpdateAddressColumn();
    }
    // Blank panes hold nothing to lose.
    MarkUnmodified(true, true);
    if (m_bCalibrationDefault)
        ApplyCalibrationDefault();
}
