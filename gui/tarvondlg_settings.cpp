// Port choice and the settings file of the main dialog. The file's lines are
// applied through the same handlers as the user's clicks, in file order.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QSaveFile>
#include <QScreen>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "regularfile.h"
#include "tarvondlg.h"

namespace {

const char kSettingsFile[] = "settings.ini";

// Longest line the reader takes; a longer one ends the reading.
constexpr int kMaxLineLength = 254;
// Edit texts are saved cut to this length.
constexpr int kMaxFieldText = 16;

struct FlagKey
{
    const char* pszKey;
    int CTarvonDlg::*pMember;
};

// The flag lines in the order they are written; the file format knows them
// under exactly these keys.
const FlagKey kOptionFlags[] = {
    {":SPYBYWIRE", &CTarvonDlg::m_bSpyBiWire},       {":ERASE_PGMMRY", &CTarvonDlg::m_bEraseProg},
    {":ERASE_DATAMRY", &CTarvonDlg::m_bEraseData},   {":VERIFY_PGMMRY", &CTarvonDlg::m_bVerifyProg},
    {":VERIFY_DATAMRY", &CTarvonDlg::m_bVerifyData}, {":WRITE_PGMMRY", &CTarvonDlg::m_bWriteProg},
    {":WRITE_DATAMRY", &CTarvonDlg::m_bWriteData},   {":READ_PGMMRY", &CTarvonDlg::m_bReadProg},
    {":READ_DATAMRY", &CTarvonDlg::m_bReadData},
};
const FlagKey kPostFlags[] = {
    {":POST_SOFTRESET", &CTarvonDlg::m_bSoftReset},
    {":POST_HARDRESET", &CTarvonDlg::m_bHardReset},
    {":POST_POWERCYCLE", &CTarvonDlg::m_bPowerCycle},
    {":POST_RUNTARGET", &CTarvonDlg::m_bRun},
};

QString FieldText(const QLineEdit* pEdit)
{
    const QString strText = pEdit->text();
    return strText.left(strText.indexOf('\n')).left(kMaxFieldText);
}

QString FieldTextOrZero(const QLineEdit* pEdit)
{
    const QString strText = FieldText(pEdit);
    return strText.isEmpty() ? QString("0") : strText;
}

// A decimal integer the way the C library reads one: leading blanks, the
// digits up to the first other character, 0 when there are none.
long DecimalValue(const QString& strValue)
{
    return std::strtol(strValue.toStdString().c_str(), nullptr, 10);
}

// Splits at the first blank: the text before it, the rest after it (empty
// when there is no blank).
QString TakeItem(QString& strRest)
{
    const int nBlank = strRest.indexOf(' ');
    const QString strItem = nBlank < 0 ? strRest : strRest.left(nBlank);
    strRest = nBlank < 0 ? QString() : strRest.mid(nBlank + 1);
    return strItem;
}

// The combo box's own string selection: the first entry that begins with
// the text, letter case ignored, searched after entry 0 and wrapping round.
int FindEntryStartingWith(const QComboBox* pCombo, const QString& strPrefix)
{
    const int nCount = pCombo->count();
    for (int n = 1; n <= nCount; ++n)
    {
        const int nIndex = n % nCount;
        if (pCombo->itemText(nIndex).startsWith(strPrefix, Qt::CaseInsensitive))
            return nIndex;
    }
    return -1;
}

class CSettingsWriter
{
public:
    void Line(const char* pszKey, const QString& strValue = QString())
    {
        // Every key is followed by one blank, flag lines included.
        m_text += pszKey;
        m_text += ' ';
        m_text += strValue.toUtf8();
        m_text += "\r\n";
    }
    const QByteArray& Text() const { return m_text; }

private:
    QByteArray m_text;
};

}  // namespace

void CTarvonDlg::OnSelchangePort()
{
    const int nIndex = m_portCombo->currentIndex();
    const QString strPort = nIndex >= 0 ? m_portCombo->itemText(nIndex) : QString();
    if (strPort == "LPT1" || strPort == "LPT2")
    {
        m_pszPort = strPort == "LPT1" ? "1" : "2";
        // The parallel probes speak JTAG only; the check mark stays as it was.
        m_spyBiWireCheck->setEnabled(false);
    }
    else if (strPort == "USB")
    {
        m_pszPort = "USB";
        m_spyBiWireCheck->setEnabled(true);
        m_spyBiWireCheck->setChecked(false);
    }
    m_portCombo->setToolTip(strPort);
    if (strPort.startsWith('/'))
    {
        // A device path keeps its letter case; the interface stays the
        // user's choice (a probe by path may speak Spy-Bi-Wire).
        m_strPortPath = strPort.toStdString();
        m_pszPort = m_strPortPath.c_str();
        // The path's beginning stays in view.
        m_portCombo->lineEdit()->setCursorPosition(0);
        m_spyBiWireCheck->setEnabled(true);
    }
}

void CTarvonDlg::OnPortTyped()
{
    const QString strTyped = m_portCombo->currentText().trimmed();
    const int nIndex = m_portCombo->currentIndex();
    if (nIndex >= 0 && strTyped == m_portCombo->itemText(nIndex))
        return;
    if (!strTyped.startsWith('/'))
    {
        // Only a device path is taken as typed; anything else is the list's.
        m_portCombo->setEditText(nIndex >= 0 ? m_portCombo->itemText(nIndex) : QString());
        return;
    }
    int nPath = m_portCombo->findText(strTyped);
    if (nPath < 0)
    {
        m_portCombo->addItem(strTyped);
        nPath = m_portCombo->count() - 1;
    }
    m_portCombo->setCurrentIndex(nPath);
    OnSelchangePort();
}

void CTarvonDlg::SaveSettings()
{
    // Written beside the old file and renamed over it only when complete, so
    // a failed save leaves the previous settings as they were.
    // The user's configuration folder may not exist before the first save.
    if (m_bConfigFolder)
        QDir().mkpath(m_strAppDir);
    QSaveFile p_setFile(m_strAppDir + kSettingsFile);
    if (!p_setFile.open(QIODevice::WriteOnly))
    {
        Services().Show("Cannot save \"settings.ini\" file!", "", msgbox::Buttons::Ok, msgbox::Icon::Warning);
        return;
    }
    UpdateData(true);

    CSettingsWriter writer;
    writer.Line(":FORMAT", QString::number(m_progEdit.m_nGroup));
    writer.Line(":ENDIANNESS", QString::number(m_byteOrder));
    const int nDevice = m_deviceCombo->currentIndex();
    writer.Line(":MSP", nDevice >= 0 ? m_deviceCombo->itemText(nDevice) : QString());
    // A name with a line break cannot be one line; it would be read back as
    // further settings.
    if (!m_strFileName.isEmpty() && !m_strFileName.contains('\n') && !m_strFileName.contains('\r'))
        writer.Line(":HEX", m_strFileName);
    writer.Line(":PORT", QString::number(m_portCombo->currentIndex()));
    // A typed device path is no index of the fixed list: it is kept as
    // itself, after the index that it replaces when read back.
    if (m_portCombo->currentText().startsWith('/') && !m_portCombo->currentText().contains('\n'))
        writer.Line(":PORTPATH", m_portCombo->currentText());
    for (const FlagKey& flag : kOptionFlags)
    {
        if (this->*flag.pMember)
            writer.Line(flag.pszKey);
    }
    if (m_bCalibration)
        writer.Line(":CALIBRATION", FieldText(m_calStartEdit) + ' ' + FieldText(m_calStopEdit));
    // The range above (if any) is then only what the device gave; the next
    // start takes its own device's.
    if (m_bCalibrationDefault)
        writer.Line(":CALIBRATION_AUTO");
    if (m_bSerialization)
    {
        const QString strValue = FieldTextOrZero(m_serAddrEdit) + ' ' + FieldTextOrZero(m_serStartEdit) +
                                 ' ' + FieldTextOrZero(m_serEndEdit) + ' ' +
                                 FieldTextOrZero(m_serCurrentEdit) + ' ' + (m_bRandom ? '1' : '0') + ' ' +
                                 (m_bBigEndian ? '1' : '0');
        writer.Line(":SERIALIZEADDR", strValue);
    }
    for (const FlagKey& flag : kPostFlags)
    {
        if (this->*flag.pMember)
            writer.Line(flag.pszKey);
    }
    // The boot loader password, when the user keeps it: the word or the
    // file's path, never the password itself.
    if (m_bKeepBslPassword && m_bslPassword == BslPassword::Erased)
        writer.Line(":BSLPASSWORD", "erased");
    else if (m_bKeepBslPassword && m_bslPassword == BslPassword::File && !m_strBslPasswordFile.contains('\n'))
        writer.Line(":BSLPASSWORD", "file " + m_strBslPasswordFile);
    // A window the user made larger than its designed size.
    const QSize window = SizeToSave();
    if (window != DefaultSize())
        writer.Line(":WINDOW", QString("%1 %2").arg(window.width()).arg(window.height()));

    if (p_setFile.write(writer.Text()) != writer.Text().size() || !p_setFile.commit())
        Services().Show("Cannot save \"settings.ini\" file!", "", msgbox::Buttons::Ok, msgbox::Icon::Warning);
}

bool CTarvonDlg::LoadSettings(bool* pbCalibrationAuto)
{
    if (pbCalibrationAuto)
        *pbCalibrationAuto = false;
    // Opened only when it is a regular file: a named pipe would block the
    // start-up before the window ever shows.
    QFile pFile;
    std::FILE* pStream = OpenRegularFile((m_strAppDir + kSettingsFile).toStdString());
    if (pStream == nullptr || !pFile.open(pStream, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
    {
        if (pStream != nullptr)
            std::fclose(pStream);
        pFile.setFileName(m_strAppDir + kSettingsFile);
        // A missing file only means the first start: nothing to warn about.
        if (!pFile.exists())
            return false;
        Services().Show("Cannot open \"settings.ini\" file!", "", msgbox::Buttons::Ok, msgbox::Icon::Warning);
        return false;
    }

    bool bAnySetting = false;

    while (!pFile.atEnd())
    {
        // Room for the longest line with its CR LF and one byte more, so a
        // longer line shows as one without its line feed.
        QByteArray buffer = pFile.readLine(kMaxLineLength + 3);
        if (!buffer.endsWith('\n') && !pFile.atEnd())
            break;
        if (buffer.endsWith('\n'))
            buffer.chop(1);
        if (buffer.endsWith('\r'))
            buffer.chop(1);
        if (buffer.size() > kMaxLineLength)
            break;
        if (buffer.isEmpty() || buffer[0] != ':')
            continue;

        const QString strLine = QString::fromUtf8(buffer);
        const int nBlank = strLine.indexOf(' ');
        if (nBlank < 0)
            continue;
        const QString strKey = strLine.left(nBlank);
        const QString strValue = strLine.mid(nBlank + 1);
        bAnySetting = true;

        if (strKey == ":FORMAT")
        {
            const long n = DecimalValue(strValue);
            if (n == 1 || n == 2 || n == 4)
                OnViewGroup(static_cast<int>(n));
        }
        else if (strKey == ":ENDIANNESS")
        {
            OnViewByteOrder(DecimalValue(strValue) == 1 ? 1 : 2);
        }
        else if (strKey == ":MSP")
        {
            const int nIndex = FindEntryStartingWith(m_deviceCombo, strValue);
            if (nIndex >= 0)
                m_deviceCombo->setCurrentIndex(nIndex);
            OnSelchangeDevice();
        }
        else if (strKey == ":HEX")
        {
            // A file that no longer opens (or is no regular file) is passed
            // over without a word; so is the last file when the command line
            // names one to open instead.
            std::FILE* pImage = m_strStartFile.isEmpty() ? OpenRegularFile(strValue.toStdString()) : nullptr;
            if (pImage != nullptr)
            {
                std::fclose(pImage);
                m_strFileName = strValue;
                LoadFile();
            }
        }
        else if (strKey == ":PORT")
        {
            const long n = DecimalValue(strValue);
            m_portCombo->setCurrentIndex(n >= 0 && n < m_portCombo->count() ? static_cast<int>(n) : -1);
            OnSelchangePort();
        }
        else if (strKey == ":PORTPATH" && strValue.startsWith('/'))
        {
            m_portCombo->setEditText(strValue);
            OnPortTyped();
        }
        else if (strKey == ":CALIBRATION")
        {
            m_bCalibration = 1;
            m_calStartEdit->setEnabled(true);
            m_calStopEdit->setEnabled(true);
            QString strRest = strValue;
            m_calStartEdit->setText(TakeItem(strRest));
            m_calStopEdit->setText(strRest);
        }
        else if (strKey == ":BSLPASSWORD")
        {
            if (strValue == "erased")
                SetBslPassword(BslPassword::Erased);
            else if (strValue.startsWith("file /"))
                SetBslPassword(BslPassword::File, strValue.mid(5));
            else
                continue;
            m_bKeepBslPassword = true;
            if (m_bslPasswordButton)
                m_bslPasswordButton->menu()->findChild<QAction*>("bslKeep")->setChecked(true);
        }
        else if (strKey == ":WINDOW")
        {
            QString strRest = strValue;
            const long nWidth = DecimalValue(TakeItem(strRest));
            const long nHeight = DecimalValue(strRest);
            // Never below the designed size, never beyond the screen.
            QSize window = QSize(static_cast<int>(std::clamp(nWidth, 0L, 100000L)),
                                 static_cast<int>(std::clamp(nHeight, 0L, 100000L)))
                               .expandedTo(DefaultSize());
            if (const QScreen* pScreen = screen())
                window = window.boundedTo(pScreen->availableSize()).expandedTo(DefaultSize());
            resize(window);
        }
        else if (strKey == ":CALIBRATION_AUTO")
        {
            if (pbCalibrationAuto)
                *pbCalibrationAuto = true;
        }
        else if (strKey == ":SERIALIZEADDR")
        {
            m_bSerialization = 1;
            QLineEdit* const edits[] = {m_serAddrEdit, m_serStartEdit, m_serEndEdit, m_serCurrentEdit};
            for (QLineEdit* pEdit : edits)
                pEdit->setEnabled(true);
            m_randomCheck->setEnabled(true);
            m_bigEndianCheck->setEnabled(true);
            QString strRest = strValue;
            for (QLineEdit* pEdit : edits)
                pEdit->setText(TakeItem(strRest));
            if (TakeItem(strRest) == "1")
                m_bRandom = 1;
            if (strRest == "1")
                m_bBigEndian = 1;
        }
        else
        {
            for (const FlagKey& flag : kOptionFlags)
            {
                if (strKey == flag.pszKey)
                    this->*flag.pMember = 1;
            }
            for (const FlagKey& flag : kPostFlags)
            {
                if (strKey == flag.pszKey)
                    this->*flag.pMember = 1;
            }
        }
    }
    return bAnySetting;
}
