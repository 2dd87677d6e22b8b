/*
 * Holds the common ground of loading and saving a chip's memory image: choosing the reader or
 * writer for a format, placing bytes in the two windows, computing record checksums and reporting
 * the outcome. PlaceByte sorts each byte it is given into a window or counts it as outside, and
 * ReportLoaded turns the results into messages or the caller's flags. Window bounds, the outside
 * count and the system's error text live in the object, so the bounds must be set before bytes are
 * placed and StartRead must clear the rest before a new read.
 */
#include "hexfile.h"

#include <cerrno>
#include <cstdio>
#include <utility>

#include "hexdigits.h"
#include "hexwindow.h"
#include "regularfile.h"
#include "safefile.h"

CHexFile::CHexFile() : CHexFile(nullptr)
{
}

CHexFile::CHexFile(CMessageBox* pMessageBox)
    : m_dataStart(0), m_dataEnd(0), m_progStart(0), m_progEnd(0), m_pMessageBox(pMessageBox)
{
}

void CHexFile::SetMessageBox(CMessageBox* pMessageBox)
{
    m_pMessageBox = pMessageBox;
}

int CHexFile::Read(Format format, std::string fileName, unsigned char* pDataBuf, unsigned char* pProgBuf,
                   int* pDataLoaded, int* pProgLoaded)
{
    // Runs before the switch so that the file's content overrides the requested format.
    if (format != Format::Elf && IsElfFile(fileName))
        format = Format::Elf;
    switch (format)
    {
    case Format::IntelHex:
        return ReadIntelHex(std::move(fileName), pDataBuf, pProgBuf, pDataLoaded, pProgLoaded);
    case Format::TiTxt: return ReadTiTxt(std::move(fileName), pDataBuf, pProgBuf, pDataLoaded, pProgLoaded);
    case Format::Binary: return ReadBinary(std::move(fileName), pDataBuf, pProgBuf, pDataLoaded, pProgLoaded);
    case Format::Elf: return ReadElf(std::move(fileName), pDataBuf, pProgBuf, pDataLoaded, pProgLoaded);
    }
    return 0;
}

int CHexFile::Write(Format format, std::string fileName, const unsigned char* pDataBuf,
                    const unsigned char* pProgBuf)
{
    switch (format)
    {
    case Format::IntelHex: return WriteIntelHex(std::move(fileName), pDataBuf, pProgBuf);
    case Format::TiTxt: return WriteTiTxt(std::move(fileName), pDataBuf, pProgBuf);
    case Format::Binary: return WriteBinary(std::move(fileName), pDataBuf, pProgBuf);
    case Format::Elf: break;
    }
    return 0;
}

msgbox::Answer CHexFile::Message(const std::string& text, const std::string& caption, msgbox::Buttons buttons,
                                 msgbox::Icon icon)
{
    if (m_pMessageBox == nullptr)
        return buttons == msgbox::Buttons::Ok ? msgbox::Answer::Ok : msgbox::Answer::No;
    return m_pMessageBox->Show(text, caption, buttons, icon);
}

// NoteOutside only adds to the count, so without this reset a second read would also report the
// bytes of the first.
void CHexFile::StartRead()
{
    m_strSystemError.clear();
    m_nOutsideCount = 0;
    m_nFirstOutside = 0;
}

void CHexFile::SetDataWindow(uint32_t nStart, uint32_t nSize)
{
    m_dataStart = nStart;
    // The end is inclusive: 0x100 bytes from 0x1000 end at 0x10FF, while a size of 0 gives 0x0FFF,
    // below the start and therefore empty.
    m_dataEnd = nStart + nSize - 1u;
}

void CHexFile::SetProgWindow(uint32_t nStart, uint32_t nSize)
{
    m_progStart = nStart;
    m_progEnd = nStart + nSize - 1u;
}

void CHexFile::NoteOutside(uint32_t address, uint64_t count)
{
    // Keeps the first address met in the order of the calls, which need not be the lowest.
    if (m_nOutsideCount == 0)
        m_nFirstOutside = address;
    m_nOutsideCount += count;
}

bool CHexFile::PlaceByte(uint64_t nAddress, unsigned char byte, unsigned char* pDataBuf, unsigned char* pProgBuf,
                         LoadState& state)
{
    // Past 32 bits no window holds it.
    const bool bAddressable = nAddress <= 0xFFFFFFFFu;
    const auto a = static_cast<uint32_t>(nAddress);
    // The program window is tested first, so where the windows overlap a byte goes to the program
    // buffer alone.
    if (bAddressable && hexwindow::Contains(m_progStart, m_progEnd, a))
    {
        pProgBuf[a - m_progStart] = byte;
        if (m_pProgFilled != nullptr)
            m_pProgFilled[a - m_progStart] = 1;
        state.bProgLoaded = true;
        return true;
    }
    if (bAddressable && hexwindow::Contains(m_dataStart, m_dataEnd, a))
    {
        pDataBuf[a - m_dataStart] = byte;
        if (m_pDataFilled != nullptr)
            m_pDataFilled[a - m_dataStart] = 1;
        state.bDataLoaded = true;
        return true;
    }
    // A Yes is remembered in state and covers the later outside bytes placed with the same state.
    // A No returns before the byte is counted, so OutsideText does not mention it.
    if (!state.bAsked)
    {
        if (Message("Found data at address unavailable in the device!\n"
                    "Continue processing file?",
                    "Problem processing file", msgbox::Buttons::YesNo, msgbox::Icon::Warning) != msgbox::Answer::Yes)
            return false;
        state.bAsked = true;
    }
    NoteOutside(a);
    return true;
}

std::string CHexFile::OutsideText() const
{
    if (m_nOutsideCount == 0)
        return {};
    const bool bOne = m_nOutsideCount == 1;
    // Large enough for a count of 20 digits and an address of 8, which make a text of 118
    // characters.
    char text[160];
    std::snprintf(
        text, sizeof text,
        "%llu %s of the file %s outside the device's memory (the first at 0x%04X) and %s NOT loaded!",
        static_cast<unsigned long long>(m_nOutsideCount), bOne ? "byte" : "bytes", bOne ? "lies" : "lie",
        m_nFirstOutside, bOne ? "was" : "were");
    return text;
}

void CHexFile::ReportOutside(bool bConsoleVariant)
{
    if (!bConsoleVariant && m_nOutsideCount != 0)
        Message(OutsideText(), "Problem processing file", msgbox::Buttons::Ok, msgbox::Icon::Warning);
}

void CHexFile::ReportLoaded(bool bDataLoaded, bool bProgLoaded, int* pDataLoaded, int* pProgLoaded)
{
    // One flag pointer is enough to select the console variant, which also silences the messages
    // about empty sections below.
    ReportOutside(pDataLoaded != nullptr || pProgLoaded != nullptr);
    if (pDataLoaded == nullptr && pProgLoaded == nullptr)
    {
        // An empty window (a part without information memory) could take
        // nothing, which is no news.
        if (!bDataLoaded && hexwindow::Size(m_dataStart, m_dataEnd) > 0)
            Message("No data loaded in data section!", "");
        if (!bProgLoaded && hexwindow::Size(m_progStart, m_progEnd) > 0)
            Message("No data loaded in program section!", "");
        return;
    }
    // Either pointer may still be null here, as the early return needs both to be.
    if (pDataLoaded != nullptr)
        *pDataLoaded = bDataLoaded ? 1 : 0;
    if (pProgLoaded != nullptr)
        *pProgLoaded = bProgLoaded ? 1 : 0;
}

int CHexFile::CheckLine(const char* p, int count)
{
    // Every digit is tested first, so that a short line's terminating NUL
    // ends the test before anything past it is read.
    for (int i = 0; i < 2 * count; ++i)
    {
        if (hexdigits::Value(p[i]) < 0)
            return 0;
    }
    // The loop has read nothing for such a count, and the checksum position below would underflow.
    if (count <= 0)
        return 1;
    // The checksum is the last of the count bytes. For "0300300002337A1E" and count 8 the body is
    // the first 14 digits, which sum to 0xE2, and 0x100 - 0xE2 gives the expected 1E.
    const size_t body = 2 * static_cast<size_t>(count - 1);
    const std::string expected = CalcChecksum(std::string_view(p, body));
    // Comparing digit values rather than characters accepts a checksum in lower case too.
    return hexdigits::Value(p[body]) == hexdigits::Value(expected[0]) &&
                   hexdigits::Value(p[body + 1]) == hexdigits::Value(expected[1])
               ? 1
               : 0;
}

std::string CHexFile::CalcChecksum(std::string_view body)
{
    unsigned sum = 0;
    // Takes whole pairs only, so a lone last digit is left out of the sum.
    for (size_t i = 0; i + 1 < body.size(); i += 2)
    {
        int hi = hexdigits::Value(body[i]);
        int lo = hexdigits::Value(body[i + 1]);
        sum += static_cast<unsigned>((hi < 0 ? 0 : hi) * 16 + (lo < 0 ? 0 : lo));
    }
    // A sum of 0 gives 0x100, which the cast cuts to 0x00.
    unsigned char check = static_cast<unsigned char>(0x100 - (sum & 0xFF));
    const char* digits = hexdigits::Upper(check);
    return std::string(digits, 2);
}

bool CHexFile::Opened(bool bOpened, const char* pszFailText)
{
    // errno still has to be that of the failed open, so call this straight after it, with no other
    // library call between. A successful open clears the earlier reason.
    m_strSystemError = bOpened ? std::string() : FileErrorText(errno);
    if (!bOpened && pszFailText != nullptr)
        Message(WithReason(pszFailText, m_strSystemError), "");
    return bOpened;
}

int CHexFile::Save(const std::string& fileName, const char* pszFailText,
                   const std::function<void(CSafeFile&)>& writeBody)
{
    CSafeFile file;
    bool bOk = file.Create(fileName);
    if (bOk)
    {
        // The callback returns nothing, so a write that fails inside it can only show in the
        // result of Commit.
        writeBody(file);
        bOk = file.Commit();
    }
    if (!bOk)
    {
        m_strSystemError = file.ErrorText();
        // Unlike in Opened, the text must not be null here, as it is made into a std::string.
        Message(WithReason(pszFailText, m_strSystemError), "");
        return 0;
    }
    return 1;
}

std::string CHexFile::WithReason(const std::string& text, const std::string& reason)
{
    return reason.empty() ? text : text + " (" + reason + ")";
}
