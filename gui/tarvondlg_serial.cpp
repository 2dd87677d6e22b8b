// Serialization and calibration fields of the main dialog: their parsing
// and range checks, the bytes they put into the images before a write, and
// the choice of the next serial number.

#include <QCheckBox>
#include <QLineEdit>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "hexdigits.h"
#include "locked_segment.h"
#include "target.h"
#include "tarvondlg.h"

namespace {

// Only this much of a field is looked at: "0x" and eight digits.
constexpr int kFieldLength = 10;

QString FirstLine(const QLineEdit* pEdit)
{
    const QString strText = pEdit->text();
    return strText.left(strText.indexOf('\n'));
}

int HexDigit(QChar c)
{
    return c.unicode() < 0x80 ? hexdigits::Value(static_cast<char>(c.unicode())) : -1;
}

// Reads a field as an unsigned 32-bit hexadecimal number: leading blanks,
// an optional "0x", then the digits up to the first other character. A text
// without a number, or with one too large, leaves the value as it was and
// gives false.
bool ReadHexField(const QLineEdit* pEdit, uint32_t& nValue)
{
    const QString strText = FirstLine(pEdit).left(kFieldLength);
    int i = 0;
    while (i < strText.size() && strText[i].isSpace())
        ++i;
    if (i + 2 < strText.size() && strText[i] == '0' && (strText[i + 1] == 'x' || strText[i + 1] == 'X') &&
        HexDigit(strText[i + 2]) >= 0)
        i += 2;
    uint64_t nNumber = 0;
    bool bAnyDigit = false;
    for (; i < strText.size() && HexDigit(strText[i]) >= 0; ++i)
    {
        nNumber = nNumber * 16 + static_cast<uint64_t>(HexDigit(strText[i]));
        if (nNumber > 0xFFFFFFFFu)
            return false;
        bAnyDigit = true;
    }
    if (bAnyDigit)
        nValue = static_cast<uint32_t>(nNumber);
    return bAnyDigit;
}

QString Hex(uint32_t nValue)
{
    return "0x" + QString::number(nValue, 16).toUpper();
}

// What a field holds that is no number, for the error box.
QString NoNumberText(const char* pszField, const QLineEdit* pEdit)
{
    const QString strText = FirstLine(pEdit).trimmed();
    return strText.isEmpty() ? QString("%1 is empty.").arg(pszField)
                             : QString("%1 (\"%2\") is no hexadecimal number of up to 8 digits.")
                                   .arg(pszField, strText.left(24));
}

// Both windows, for a range that lies in neither.
QString WindowsText(const CHexEdit& prog, const CHexEdit& data)
{
    QString strText = QString("program memory %1-%2").arg(Hex(prog.m_nStart), Hex(prog.m_nEnd));
    if (data.HasRange())
        strText += QString(", data memory %1-%2").arg(Hex(data.m_nStart), Hex(data.m_nEnd));
    return strText;
}

void FillEmptyWithZero(QLineEdit* pEdit)
{
    if (FirstLine(pEdit).isEmpty())
        pEdit->setText("0");
}

// Both addresses in the same window of one pane.
bool InOneWindow(const CHexEdit& prog, const CHexEdit& data, long long nFirst, long long nLast)
{
    return (prog.IsInRange(nFirst) && prog.IsInRange(nLast)) ||
           (data.IsInRange(nFirst) && data.IsInRange(nLast));
}

// Copies bytes into a pane's buffer at their address; false (and nothing
// copied) when the pane does not hold the whole span.
bool PutIntoPane(CHexEdit& edit, uint32_t nAddress, const uint8_t* pBytes, size_t nCount)
{
    if (nCount == 0 || !edit.IsInRange(nAddress) || !edit.IsInRange(nAddress + (nCount - 1)))
        return false;
    std::memcpy(edit.m_pData + (nAddress - static_cast<uint32_t>(edit.m_nStart)), pBytes, nCount);
    return true;
}

// The bytes go into the pane whose window holds their first address.
void PutIntoImages(CHexEdit& prog, CHexEdit& data, uint32_t nAddress, const uint8_t* pBytes, size_t nCount,
                   bool& bProgChanged, bool& bDataChanged)
{
    if (prog.IsInRange(nAddress))
        bProgChanged |= PutIntoPane(prog, nAddress, pBytes, nCount);
    else if (data.IsInRange(nAddress))
        bDataChanged |= PutIntoPane(data, nAddress, pBytes, nCount);
}

}  // namespace

void CTarvonDlg::OnCalibrationEnable()
{
    // The user's own choice from now on.
    m_bCalibrationDefault = false;
    UpdateData(true);
    if (m_bCalibration)
    {
        FillEmptyWithZero(m_calStartEdit);
        FillEmptyWithZero(m_calStopEdit);
    }
    // Turning the feature off keeps the texts for the next time.
    m_calStartEdit->setEnabled(m_bCalibration != 0);
    m_calStopEdit->setEnabled(m_bCalibration != 0);
}

void CTarvonDlg::ApplyCalibrationDefault()
{
    // Until the user decides, the factory calibration of the chosen chip is
    // kept: a first Erase or Quick && Easy must not wipe it. A chip without
    // a locked segment has none to keep.
    m_bCalibrationDefault = true;
    const LockedSegment segment = DefaultCalibrationRange();
    const bool bLocked = segment.bPresent;
    m_bCalibration = bLocked ? 1 : 0;
    findChild<QCheckBox*>("1031")->setChecked(bLocked);
    m_calStartEdit->setEnabled(bLocked);
    m_calStopEdit->setEnabled(bLocked);
    if (!bLocked)
    {
        m_calStartEdit->clear();
        m_calStopEdit->clear();
        return;
    }
    m_calStartEdit->setText(QString::number(segment.nFirst, 16).toUpper());
    m_calStopEdit->setText(QString::number(segment.nLast, 16).toUpper());
}

LockedSegment CTarvonDlg::DefaultCalibrationRange() const
{
    if (m_posDevice == m_deviceList.end() || !m_posDevice->HasInfoMemory())
        return {0, -1, false};
    return LockedInfoSegment(m_posDevice->GetName(), m_posDevice->GetDataStart(), m_posDevice->GetDataEnd());
}

bool CTarvonDlg::IsDefaultCalibrationRange()
{
    const LockedSegment segment = DefaultCalibrationRange();
    if (!m_bCalibration || !segment.bPresent)
        return false;
    uint32_t nStart = 0xFFFFFFFF;
    uint32_t nStop = 0xFFFFFFFF;
    ReadHexField(m_calStartEdit, nStart);
    ReadHexField(m_calStopEdit, nStop);
    return nStart == static_cast<uint32_t>(segment.nFirst) && nStop == static_cast<uint32_t>(segment.nLast);
}

void CTarvonDlg::OnSerializationEnable()
{
    UpdateData(true);
    QLineEdit* const edits[] = {m_serAddrEdit, m_serStartEdit, m_serEndEdit, m_serCurrentEdit};
    if (m_bSerialization)
    {
        for (QLineEdit* pEdit : edits)
            FillEmptyWithZero(pEdit);
    }
    for (QLineEdit* pEdit : edits)
        pEdit->setEnabled(m_bSerialization != 0);
    m_randomCheck->setEnabled(m_bSerialization != 0);
    m_bigEndianCheck->setEnabled(m_bSerialization != 0);
}

void CTarvonDlg::MarkField(QLineEdit* pEdit, bool bInvalid)
{
    pEdit->setProperty("invalid", bInvalid);
    pEdit->setStyleSheet(bInvalid ? "QLineEdit { border: 2px solid #d00000; }" : QString());
    if (bInvalid)
    {
        pEdit->setFocus();
        pEdit->selectAll();
    }
}

bool CTarvonDlg::CheckRanges()
{
    for (QLineEdit* pEdit :
         {m_calStartEdit, m_calStopEdit, m_serAddrEdit, m_serStartEdit, m_serEndEdit, m_serCurrentEdit})
        MarkField(pEdit, false);
    bool bResult = true;
    if (m_bCalibration)
    {
        // Neither field may be unreadable: the range would be one the user
        // does not see.
        m_nCalStart = 0xFFFFFFFF;
        const bool bStart = ReadHexField(m_calStartEdit, m_nCalStart);
        const bool bStop = ReadHexField(m_calStopEdit, m_nCalStop);
        QString strWhy;
        QLineEdit* pBad = nullptr;
        if (!bStart)
            strWhy = NoNumberText("Start", m_calStartEdit), pBad = m_calStartEdit;
        else if (!bStop)
            strWhy = NoNumberText("Stop", m_calStopEdit), pBad = m_calStopEdit;
        else if (m_nCalStart > m_nCalStop)
            strWhy = QString("Start (%1) lies after Stop (%2).").arg(Hex(m_nCalStart), Hex(m_nCalStop)),
            pBad = m_calStopEdit;
        else if (!InOneWindow(m_progEdit, m_dataEdit, m_nCalStart, m_nCalStop))
        {
            const bool bStartIn = m_progEdit.IsInRange(m_nCalStart) || m_dataEdit.IsInRange(m_nCalStart);
            pBad = bStartIn ? m_calStopEdit : m_calStartEdit;
            strWhy = QString("%1 to %2 does not lie in one memory of the chip (%3): check %4.")
                         .arg(Hex(m_nCalStart), Hex(m_nCalStop), WindowsText(m_progEdit, m_dataEdit),
                              bStartIn ? "Stop" : "Start");
        }
        if (pBad)
        {
            MarkField(pBad, true);
            ShowError("Check callibration range values!", "Calibration area: " + strWhy);
            bResult = false;
        }
    }
    else
    {
        m_nCalStart = 0;
        m_nCalStop = 0;
    }

    if (m_bSerialization)
    {
        struct Field
        {
            const char* pszName;
            QLineEdit* pEdit;
            uint32_t& nValue;
        };
        const Field fields[] = {{"Address", m_serAddrEdit, m_nSerAddr},
                                {"Start", m_serStartEdit, m_nSerStart},
                                {"End", m_serEndEdit, m_nSerEnd},
                                {"Current", m_serCurrentEdit, m_nSerCurrent}};
        QString strWhy;
        QLineEdit* pBad = nullptr;
        for (const Field& field : fields)
            if (!ReadHexField(field.pEdit, field.nValue) && !pBad)
                strWhy = NoNumberText(field.pszName, field.pEdit), pBad = field.pEdit;
        // The number's four bytes and the address one past them must lie in
        // one window, so the last usable address is the window's last - 4.
        const long long nAddr = m_nSerAddr;
        if (pBad)
            ;
        else if (!InOneWindow(m_progEdit, m_dataEdit, nAddr, nAddr + 4))
            strWhy = QString("Address %1 leaves no room for the 4 bytes of the number and one more in one "
                             "memory of the chip (%2).")
                         .arg(Hex(m_nSerAddr), WindowsText(m_progEdit, m_dataEdit)),
            pBad = m_serAddrEdit;
        else if (m_nSerStart > m_nSerEnd)
            strWhy = QString("Start (%1) lies after End (%2).").arg(Hex(m_nSerStart), Hex(m_nSerEnd)),
            pBad = m_serEndEdit;
        else if (m_nSerStart > m_nSerCurrent || m_nSerCurrent > m_nSerEnd)
            strWhy = QString("Current (%1) lies outside Start to End (%2 to %3).")
                         .arg(Hex(m_nSerCurrent), Hex(m_nSerStart), Hex(m_nSerEnd)),
            pBad = m_serCurrentEdit;
        if (pBad)
        {
            MarkField(pBad, true);
            ShowError("Check serialization range values!", "Serialization: " + strWhy);
            bResult = false;
        }
    }
    else
    {
        m_nSerAddr = 0;
        m_nSerCurrent = 0;
        m_nSerStart = 0;
        m_nSerEnd = 0;
    }
    return bResult;
}

bool CTarvonDlg::ApplyCalibrationAndSerial()
{
    UpdateData(true);
    if (!CheckRanges())
        return true;
    // The user chose to open a locked boot loader by erasing all: there is
    // no calibration left to keep.
    if (m_bCalibrationGivenUp)
        m_bCalibration = 0;

    bool bProgChanged = false;
    bool bDataChanged = false;
    if (m_bCalibration)
    {
        std::unique_ptr<uint8_t[]> pCalData;
        // After a failed connect the latch fails this at once, and nothing is inserted.
        if (m_pTarget->ReadCalibration(static_cast<int32_t>(m_nCalStart), static_cast<int32_t>(m_nCalStop),
                                       pCalData))
            return true;
        PutIntoImages(m_progEdit, m_dataEdit, m_nCalStart, pCalData.get(), m_nCalStop - m_nCalStart + 1,
                      bProgChanged, bDataChanged);
    }
    if (m_bSerialization)
    {
        // The number does not depend on the connection: it goes into the
        // image even when nothing will be written.
        uint8_t serializationData[4];
        for (int i = 0; i < 4; ++i)
        {
            const int nShift = m_bBigEndian ? 8 * (3 - i) : 8 * i;
            serializationData[i] = static_cast<uint8_t>(m_nSerCurrent >> nShift);
        }
        PutIntoImages(m_progEdit, m_dataEdit, m_nSerAddr, serializationData, sizeof serializationData,
                      bProgChanged, bDataChanged);
    }
    // The buffers stay in stored order: they are what the command then
    // writes and verifies.
    if (bProgChanged)
        m_progEdit.DisplayInOrder();
    if (bDataChanged)
        m_dataEdit.DisplayInOrder();
    return false;
}

void CTarvonDlg::AdvanceSerial()
{
    if (!m_bSerialization)
        return;
    if (m_bRandom)
    {
        // Scaled by the generator's own maximum: this C library's rand()
        // reaches far beyond 32767, which would leave the range.
        const double r = std::rand() / static_cast<double>(RAND_MAX);
        m_nSerCurrent = m_nSerStart + static_cast<uint32_t>(r * static_cast<double>(m_nSerEnd - m_nSerStart));
    }
    else if (m_nSerCurrent < m_nSerStart || m_nSerCurrent >= m_nSerEnd)
    {
        m_nSerCurrent = m_nSerStart;
    }
    else
    {
        ++m_nSerCurrent;
    }
    m_serCurrentEdit->setText(QString::asprintf("%x", m_nSerCurrent));
}
