// The device list: tardev.ini read once at start, and the device choice
// that gives both panes their address ranges.

#include <QCheckBox>
#include <QComboBox>
#include <QStringList>

#include <algorithm>
#include <string>

#include "filelocations.h"
#include "linereader.h"
#include "tarvondlg.h"

namespace {

// The order of a sorted box: alphabetical regardless of case, equal names in
// the order they came. Sorting the whole list once keeps a database of
// hundreds of chips in any order as quick as a sorted one.
void AddSorted(QComboBox* pCombo, QStringList names)
{
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    pCombo->addItems(names);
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
    // The box is empty before: the list is read once, at start-up.
    QStringList names;
    std::string_view line;
    while (file.Next(line))
    {
        if (line.empty() || line[0] != ':')
            continue;
        const std::string strLine(line);
        m_deviceList.push_back(CDevice(strLine, &Services()));
        names << QString::fromStdString(CDevice::NameOfLine(strLine));
    }
    AddSorted(m_deviceCombo, names);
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
    // A part without information memory has an empty range, which leaves
    // the data pane empty; it and the data ticks are greyed while it is chosen.
    m_dataEdit.SetRange(pos->GetDataStart(), pos->GetDataEnd());
    for (const char* pszId : {"1025", "1026", "1027", "1041"})
        m_pClient->findChild<QCheckBox*>(pszId)->setEnabled(pos->HasInfoMemory());
    m_dataEdit.setEnabled(pos->HasInfoMemory());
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
    // The last command's result was another chip's.
    ShowReady();
}
