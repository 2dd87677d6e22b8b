/*
 * Extracts the 32 interrupt vector bytes from an image file and formats them as hexadecimal
 * digits. BslVectorsOfFile narrows a temporary CHexFile to the vector range, reads the file
 * without showing boxes, and accepts the result only if every byte was marked as filled. Its
 * result is what BslPasswordDigits takes.
 */
#include "bslpassword.h"

#include <QFile>

#include <algorithm>
#include <string>
#include <vector>

#include "hexfile.h"
#include "messagebox.h"

namespace {

// The readers' questions and notes about the rest of the image (which lies
// outside the 32 bytes asked for) are answered without a box.
class CQuietBox : public CMessageBox
{
public:
    msgbox::Answer Show(const std::string&, const std::string&, msgbox::Buttons buttons,
                        msgbox::Icon) override
    {
        return buttons == msgbox::Buttons::YesNo ? msgbox::Answer::Yes : msgbox::Answer::Ok;
    }
};

CHexFile::Format FormatOfName(const QString& strPath)
{
    // Compares the last three characters in lower case, so IMAGE.TXT counts as TI-TXT; an ending
    // not listed here is read as Intel HEX.
    const QString strExt = strPath.right(3).toLower();
    if (strExt == "txt")
        return CHexFile::Format::TiTxt;
    if (strExt == "bin")
        return CHexFile::Format::Binary;
    if (strExt == "elf" || strExt == "out")
        return CHexFile::Format::Elf;
    return CHexFile::Format::IntelHex;
}

}  // namespace

std::optional<BslVectors> BslVectorsOfFile(const QString& strPath, QString& strError)
{
    CQuietBox quiet;
    CHexFile file(&quiet);
    BslVectors vectors;
    vectors.fill(0xFF);
    // Separate flags are needed because 0xFF is both the preset value and a possible vector byte,
    // so the bytes alone cannot show what the file supplied.
    std::vector<unsigned char> filled(vectors.size(), 0);
    unsigned char dataByte = 0xFF;
    file.SetProgWindow(kBslVectorsStart, static_cast<uint32_t>(vectors.size()));
    // No data memory is wanted, so this window has length zero; dataByte just gives the reader a
    // valid pointer for buffer and flags.
    file.SetDataWindow(0x1000, 0);
    file.m_pProgFilled = filled.data();
    file.m_pDataFilled = &dataByte;
    if (!file.Read(FormatOfName(strPath), QFile::encodeName(strPath).toStdString(), &dataByte,
                   vectors.data()))
    {
        strError = file.SystemError().empty()
                       ? "\"" + strPath + "\" holds no image with the interrupt vectors 0xFFE0-0xFFFF."
                       : QString::fromStdString(CHexFile::WithReason(
                             "\"" + strPath.toStdString() + "\" cannot be read", file.SystemError()));
        return std::nullopt;
    }
    // A file that supplies only the two bytes at 0xFFFE, for example, sets 2 of the 32 flags and
    // is refused.
    if (std::count(filled.begin(), filled.end(), 1) != static_cast<long>(filled.size()))
    {
        strError = "\"" + strPath + "\" does not hold all of the interrupt vectors 0xFFE0-0xFFFF.";
        return std::nullopt;
    }
    return vectors;
}

QString BslPasswordDigits(const BslVectors& vectors)
{
    QString strDigits;
    // Zero-padded to two digits, so 0x0A adds "0A" and the length stays fixed.
    for (uint8_t byValue : vectors)
        strDigits += QString::asprintf("%02X", byValue);
    return strDigits;
}
