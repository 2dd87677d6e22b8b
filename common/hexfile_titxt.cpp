/*
 * Converts between TI-TXT text and the bytes of a data window and a program window. ReadTiTxt
 * keeps a running address that an "@" line sets and each stored byte advances, and it succeeds
 * only on reaching a line that starts with "q". ParseAddress and CheckDataLine vet a line first
 * and describe what is wrong as a LineFault, which is turned into a message with line and column.
 * Writing gives each window an "@" line and rows of 16 bytes, with one "q" line at the end.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "hexdigits.h"
#include "hexfile.h"
#include "hexwindow.h"
#include "linereader.h"
#include "regularfile.h"
#include "safefile.h"

namespace {

inline bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// A character as a reader shows it: itself when printable, else its code.
std::string Shown(char c)
{
    char text[16];
    // Where char is signed, a byte such as 0x80 would be negative and print as 0xFFFFFF80; the
    // unsigned copy keeps it at two digits.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F)
        std::snprintf(text, sizeof text, "\"%c\"", c);
    else
        std::snprintf(text, sizeof text, "0x%02X", u);
    return text;
}

// Where a line of a file went wrong, in words: "app.txt", line 3, column 13.
std::string Place(const std::string& fileName, uint64_t nLine, size_t nColumn)
{
    return "\"" + fileName + "\", line " + std::to_string(nLine) + ", column " + std::to_string(nColumn + 1);
}

// One line's fault: the place and what stands there; empty when none.
struct LineFault
{
    // Counted from 0 within the whole line; Place adds 1 for display. An empty strWhat is what
    // marks a line without fault.
    size_t nColumn = 0;
    std::string strWhat;
};

// A data line is bytes of exactly two hex digits with blanks between them.
// Anything else stands at a column the reader names: a byte is never made up
// from one digit, three digits or a stray character.
LineFault CheckDataLine(std::string_view line)
{
    size_t p = 0;
    while (p < line.size())
    {
        if (IsBlank(line[p]))
        {
            ++p;
            continue;
        }
        if (hexdigits::Value(line[p]) < 0)
            return {p, "the character " + Shown(line[p]) + " is not a hex digit"};
        size_t q = p;
        while (q < line.size() && hexdigits::Value(line[q]) >= 0)
            ++q;
        // Tested before the digit count, so that "3x" is blamed on the x and not on a byte of one
        // digit.
        if (q < line.size() && !IsBlank(line[q]))
            return {q, "the character " + Shown(line[q]) + " is not a hex digit"};
        // In "31 4 F2" the lone 4 is a run of length 1 at index 3, shown to the user as column 4.
        if (q - p != 2)
            return {p, "a byte is two hex digits, not " + std::to_string(q - p)};
        p = q;
    }
    return {};
}

// The number after "@" (blanks around it allowed); its low 32 bits are the address.
LineFault ParseAddress(std::string_view text, uint32_t& value)
{
    size_t p = 0;
    while (p < text.size() && IsBlank(text[p]))
        ++p;
    const size_t first = p;
    value = 0;
    // Digits beyond eight push the first ones out at the top: "123456789" gives 0x23456789.
    for (; p < text.size() && hexdigits::Value(text[p]) >= 0; ++p)
        value = (value << 4) | static_cast<uint32_t>(hexdigits::Value(text[p]));
    // The text passed in starts after the "@", so 1 is added to get back to a column of the whole
    // line.
    if (p == first)
        return {1 + p, p < text.size() ? "the character " + Shown(text[p]) + " is not a hex digit"
                                       : std::string("the address line has no address")};
    while (p < text.size() && IsBlank(text[p]))
        ++p;
    if (p < text.size())
        return {1 + p, "the character " + Shown(text[p]) + " is not a hex digit"};
    return {};
}

void WriteSection(CSafeFile& file, uint32_t start, uint32_t end, const unsigned char* pBuf)
{
    char address[16];
    // The address has no leading zeros, as in "@4400". An empty window still gets this line, with
    // no data rows after it.
    int n = std::snprintf(address, sizeof address, "@%X\r\n", start);
    file.Write(address, static_cast<size_t>(n));

    constexpr size_t kChunk = 64 * 1024;
    constexpr size_t kMaxLine = 16 * 3 + 2;
    char chunk[kChunk];
    char* out = chunk;
    const uint64_t size = hexwindow::Size(start, end);
    for (uint64_t pos = 0; pos < size; pos += 16)
    {
        // For 40 bytes the rows hold 16, 16 and 8. For 32 bytes the second row is full and still
        // the last, hence the comparison with <= and not <.
        const bool bLast = size - pos <= 16;
        const unsigned count = static_cast<unsigned>(bLast ? size - pos : 16);
        // Room for one whole row of 50 characters is made before it is started, so the inner loop
        // needs no checks.
        if (static_cast<size_t>(out - chunk) > kChunk - kMaxLine)
        {
            file.Write(chunk, static_cast<size_t>(out - chunk));
            out = chunk;
        }
        for (unsigned i = 0; i < count; ++i)
        {
            const char* digits = hexdigits::Upper(pBuf[pos + i]);
            out[0] = digits[0];
            out[1] = digits[1];
            out[2] = ' ';
            out += 3;
        }
        // Full lines lose their trailing blank; the section's last line keeps it.
        if (!bLast)
            --out;
        *out++ = '\r';
        *out++ = '\n';
    }
    file.Write(chunk, static_cast<size_t>(out - chunk));
}

}  // namespace

int CHexFile::ReadTiTxt(std::string fileName, unsigned char* pDataBuf, unsigned char* pProgBuf,
                        int* pDataLoaded, int* pProgLoaded)
{
    CLineReader reader;
    StartRead();
    if (!Opened(reader.Open(fileName), nullptr))
        return 0;

    // Data lines that come before any "@" line are placed from address 0.
    uint32_t address = 0;
    bool bDataLoaded = false;
    bool bProgLoaded = false;
    uint64_t nLine = 0;
    std::string_view line;
    // Captures nLine by reference, so the message names the line being read at the time of the
    // call.
    auto refuse = [&](const LineFault& fault) {
        Message("Error in TI-TXT file " + Place(fileName, nLine, fault.nColumn) + ": " + fault.strWhat + ".",
                "Error in file");
        return 0;
    };
    while (reader.Next(line))
    {
        ++nLine;
        if (line.empty())
            continue;
        // Only the first character counts, and nothing after this line is read.
        if (line[0] == 'q')
        {
            ReportLoaded(bDataLoaded, bProgLoaded, pDataLoaded, pProgLoaded);
            return 1;
        }
        if (line[0] == '@')
        {
            if (LineFault fault = ParseAddress(line.substr(1), address); !fault.strWhat.empty())
                return refuse(fault);
            continue;
        }
        // The whole line is checked before its first byte is stored, so a refused line changes
        // nothing; bytes of earlier lines stay in the buffers. The loop below can then rely on
        // digits standing in pairs.
        if (LineFault fault = CheckDataLine(line); !fault.strWhat.empty())
            return refuse(fault);
        for (size_t p = 0; p < line.size(); ++p)
        {
            if (IsBlank(line[p]))
                continue;
            const unsigned char byte =
                static_cast<unsigned char>(hexdigits::Value(line[p]) * 16 + hexdigits::Value(line[p + 1]));
            // Steps over the second digit; the loop's own ++p steps over the first.
            ++p;
            // The data window is asked first, so where the two windows overlap a byte goes to data
            // memory only.
            if (hexwindow::Contains(m_dataStart, m_dataEnd, address))
            {
                pDataBuf[address - m_dataStart] = byte;
                if (m_pDataFilled != nullptr)
                    m_pDataFilled[address - m_dataStart] = 1;
                bDataLoaded = true;
            }
            else if (hexwindow::Contains(m_progStart, m_progEnd, address))
            {
                pProgBuf[address - m_progStart] = byte;
                if (m_pProgFilled != nullptr)
                    m_pProgFilled[address - m_progStart] = 1;
                bProgLoaded = true;
            }
            else
            {
                // One byte outside both windows ends the load, even if the rest of the file would
                // fit.
                char text[64];
                std::snprintf(text, sizeof text, "Incorrect address: 0x%08x", address);
                Message(text, "Error address");
                return 0;
            }
            // Carries on across line ends, so consecutive rows need no "@" line between them.
            ++address;
        }
    }
    // No file of this format has a line this long: it is none of ours.
    if (reader.TooLong())
        Message("Encountered error while processing file!", "Error in file");
    return 0;
}

int CHexFile::WriteTiTxt(std::string fileName, const unsigned char* pDataBuf, const unsigned char* pProgBuf)
{
    // The "q" line must come after both sections, because ReadTiTxt stops at the first one it
    // meets.
    return Save(fileName, "Cannot save file!", [&](CSafeFile& file) {
        WriteSection(file, m_dataStart, m_dataEnd, pDataBuf);
        WriteSection(file, m_progStart, m_progEnd, pProgBuf);
        file.Write("q\r\n");
    });
}
