// File commands: Open, Reload and Save As of both panes through the memory image.

#include <QFile>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

#include "regularfile.h"
#include "tarvondlg.h"

namespace {

// Open also takes the linker's output; Save As writes the three image formats.
const QString kOpenFilter = "Hex Files (*.hex *.a43)|*.hex;*.a43|Text Files (*.txt)|*.txt|Binary Files "
                            "(*.bin)|*.bin|ELF Files (*.elf *.out)|*.elf;*.out|All files (*)|*||";
const QString kSaveFilter = "Hex Files (*.hex *.a43)|*.hex;*.a43|Text Files (*.txt)|*.txt|Binary Files "
                            "(*.bin)|*.bin|All files (*)|*||";

std::string NativePath(const QString& strPath)
{
    return QFile::encodeName(strPath).toStdString();
}

// Tarvon's naming rule: hex or a43 (the other common name of Intel HEX),
// txt, bin. A load compares the last three characters of the name in any
// case, a save the exact suffix.
bool IsImageExtension(const QString& strExt)
{
    return strExt == "hex" || strExt == "a43" || strExt == "txt" || strExt == "bin";
}

// The linker's output, loaded but never saved; an ELF file is also known by
// its first bytes whatever its name.
bool IsElfExtension(const QString& strExt)
{
    return strExt == "elf" || strExt == "out";
}

CHexFile::Format FormatOfExtension(const QString& strExt)
{
    if (strExt == "txt")
        return CHexFile::Format::TiTxt;
    if (strExt == "bin")
        return CHexFile::Format::Binary;
    if (IsElfExtension(strExt))
        return CHexFile::Format::Elf;
    return CHexFile::Format::IntelHex;
}

}  // namespace

void CTarvonDlg::OnFileOpen()
{
    if (!ConfirmReplaceEdits(true, true))
        return;
    const QString strPath = Services().GetOpenFileName(this, kOpenFilter, LastFileFolder());
    if (strPath.isEmpty())
        return;
    m_strFileName = strPath;
    LoadFile();
}

void CTarvonDlg::OpenStartFile()
{
    if (m_strStartFile.isEmpty())
        return;
    m_strFileName = m_strStartFile;
    // The readers say nothing of a file that does not open, which a file
    // dialog never offers but a command line may name.
    std::FILE* pFile = OpenRegularFile(NativePath(m_strFileName));
    if (pFile == nullptr)
    {
        const std::string strReason = FileErrorText(errno);
        SetTitle("Tarvon - " + m_strFileName);
        Services().Show(
            CHexFile::WithReason("Cannot open \"" + m_strFileName.toStdString() + "\"!", strReason), "",
            msgbox::Buttons::Ok, msgbox::Icon::Warning);
        return;
    }
    std::fclose(pFile);
    LoadFile();
}

void CTarvonDlg::OnFileReload()
{
    if (m_strFileName.isEmpty())
    {
        ShowStatusText("Nothing reloaded: no file was opened yet.");
        return;
    }
    if (!ConfirmReplaceEdits(true, true))
        return;
    LoadFile();
}

bool CTarvonDlg::PanesHoldDevice() const
{
    return m_posDevice != m_deviceList.end() && m_progEdit.HasRange() &&
           (m_dataEdit.HasRange() || !m_posDevice->HasInfoMemory());
}

void CTarvonDlg::SetFileWindows()
{
    m_hexFile.m_progStart = m_progEdit.m_nStart;
    m_hexFile.m_progEnd = m_progEdit.m_nEnd;
    m_hexFile.m_dataStart = m_dataEdit.m_nStart;
    m_hexFile.m_dataEnd = m_dataEdit.m_nEnd;
    if (!m_dataEdit.HasRange() && m_posDevice != m_deviceList.end() && !m_posDevice->HasInfoMemory())
        m_hexFile.SetDataWindow(static_cast<uint32_t>(m_posDevice->GetDataStart()), 0);
}

void CTarvonDlg::LoadFile()
{
    const QString strExt = m_strFileName.right(3).toLower();
    SetFileWindows();
    // The last command's result was about other bytes.
    ShowReady();

    SetTitle("Tarvon - " + m_strFileName);

    if (!IsImageExtension(strExt) && !IsElfExtension(strExt) &&
        !CHexFile::IsElfFile(NativePath(m_strFileName)))
    {
        Services().Show("Error openning file!", "", msgbox::Buttons::Ok, msgbox::Icon::None);
        return;
    }
    // Without a device there is nowhere to put the bytes.
    if (!PanesHoldDevice())
        return;

    try
    {
        const std::string strPath = NativePath(m_strFileName);
        unsigned char* pData = m_dataEdit.m_pData;
        unsigned char* pProg = m_progEdit.m_pData;
        // Which bytes the file gave: the others keep what the panes held.
        std::vector<unsigned char> progFilled(static_cast<size_t>(std::max(m_progEdit.GetSize(), 0)), 0);
        std::vector<unsigned char> dataFilled(static_cast<size_t>(std::max(m_dataEdit.GetSize(), 0)), 0);
        m_hexFile.m_pProgFilled = progFilled.empty() ? nullptr : progFilled.data();
        m_hexFile.m_pDataFilled = dataFilled.empty() ? nullptr : dataFilled.data();
        const int bRead = m_hexFile.Read(FormatOfExtension(strExt), strPath, pData, pProg);
        m_hexFile.m_pProgFilled = nullptr;
        m_hexFile.m_pDataFilled = nullptr;

        // The readers show their own messages; the panes show the buffers
        // as the reader left them, also after a failed read.
        for (CHexEdit* pEdit : {&m_progEdit, &m_dataEdit})
            pEdit->DisplayInOrder();
        MarkUnmodified(true, true);
        if (bRead)
            NoteBytesKept(progFilled, dataFilled);
    }
    catch (...)
    {
        m_hexFile.m_pProgFilled = nullptr;
        m_hexFile.m_pDataFilled = nullptr;
        Services().Show("Invalid file format!", "", msgbox::Buttons::Ok, msgbox::Icon::None);
    }
}

void CTarvonDlg::NoteBytesKept(const std::vector<unsigned char>& progFilled,
                               const std::vector<unsigned char>& dataFilled)
{
    // A file fills only its own bytes; a Write or Quick & Easy would program
    // the rest of the panes as they are, so they must not pass unnoticed.
    int64_t nKept = 0;
    int64_t nFirst = -1;
    for (const auto& [pEdit, pFilled] :
         {std::pair{&m_progEdit, &progFilled}, std::pair{&m_dataEdit, &dataFilled}})
        for (size_t i = 0; i < pFilled->size(); ++i)
            if (!(*pFilled)[i] && pEdit->m_pData[i] != 0xFF)
            {
                if (nKept++ == 0 || pEdit->m_nStart + static_cast<int64_t>(i) < nFirst)
                    nFirst = pEdit->m_nStart + static_cast<int64_t>(i);
            }
    if (nKept == 0)
        return;
    char szText[320];
    std::snprintf(szText, sizeof szText,
                  "%lld bytes of the panes lie outside this file's data and still hold what they held before "
                  "(the first at 0x%04llX).\nA Write or Quick & Easy programs them too. New clears the panes "
                  "before a file is opened.",
                  static_cast<long long>(nKept), static_cast<long long>(nFirst));
    Services().Show(szText, "", msgbox::Buttons::Ok, msgbox::Icon::Warning);
}

void CTarvonDlg::OnFileSaveAs()
{
    QString strFilter;
    QString strPath = Services().GetSaveFileName(this, kSaveFilter, "hex", &strFilter, LastFileFolder());
    if (strPath.isEmpty())
        return;
    // A name typed without an extension gets the chosen entry's, and so its
    // format; a typed extension names the format itself, as it does on load.
    if (QFileInfo(strPath).suffix().isEmpty())
    {
        const QString strExt = CDialogServices::FilterExtension(strFilter);
        strPath += '.' + (strExt.isEmpty() ? QString("hex") : strExt);
    }
    m_strFileName = strPath;

    SetFileWindows();
    m_progEdit.SyncFromText();
    m_dataEdit.SyncFromText();

    // Unlike a load, a save compares the extension exactly.
    const QString strExt = QFileInfo(strPath).suffix();
    // Without a device there is no image to write either.
    if (!IsImageExtension(strExt) || !PanesHoldDevice())
    {
        Services().Show("Cannot save file!", "Error", msgbox::Buttons::Ok, msgbox::Icon::Error);
        return;
    }

    const std::string strNative = NativePath(strPath);
    const unsigned char* pData = m_dataEdit.m_pData;
    const unsigned char* pProg = m_progEdit.m_pData;
    if (m_hexFile.Write(FormatOfExtension(strExt), strNative, pData, pProg))
    {
        MarkUnmodified(true, true);
        // The panes now are that file.
        SetTitle("Tarvon - " + m_strFileName);
    }
}

QString CTarvonDlg::LastFileFolder() const
{
    if (m_strFileName.isEmpty())
        return QString();
    const QFileInfo file(m_strFileName);
    return file.absoluteDir().exists() ? file.absolutePath() : QString();
}
