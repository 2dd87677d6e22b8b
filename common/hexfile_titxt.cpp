#include <cerrno>
#include <cstdio>
#include <cstring>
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
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Reads the hex numbers of one data line at positions 0, 3, 6, ... Each
// number skips leading blanks and runs to the first non-hex character; only
// its low 8 bits count. Blanks that run to the end of the line give no byte:
// tools do write lines ending in two blanks, and reading a 0 there would put
// a byte into flash that the file never held. The run ends found so far are
// remembered, so that a line of one endless run of digits or blanks is still
// read in linear time.
class CDataLineScanner
{
public:
    explicit CDataLineScanner(std::string_view line) : m_line(line) {}

    // False when only blanks stand from p to the end of the line.
    bool ByteAt(size_t p, unsigned char& byte)
    {
        if (p >= m_nBlankEnd)
        {
            m_nBlankEnd = p;
            while (m_nBlankEnd < m_line.size() && IsBlank(m_line[m_nBlankEnd]))
                ++m_nBlankEnd;
        }
        if (m_nBlankEnd == m_line.size())
            return false;
        const size_t first = m_nBlankEnd;
        if (first >= m_nDigitEnd)
        {
            m_nDigitEnd = first;
            while (m_nDigitEnd < m_line.size() && hexdigits::Value(m_line[m_nDigitEnd]) >= 0)
                ++m_nDigitEnd;
        }
        unsigned value = 0;
        const size_t lowDigits = m_nDigitEnd - first < 2 ? m_nDigitEnd - first : 2;
        for (size_t q = m_nDigitEnd - lowDigits; q < m_nDigitEnd; ++q)
            value = value * 16 + static_cast<unsigned>(hexdigits::Value(m_line[q]));
        byte = static_cast<unsigned char>(value);
        return true;
    }

private:
    std::string_view m_line;
    size_t m_nBlankEnd = 0;
    size_t m_nDigitEnd = 0;
};

// The number after "@": blanks skipped, then hex digits; low 32 bits kept.
uint32_t ParseAddress(std::string_view text)
{
    size_t p = 0;
    while (p < text.size() && IsBlank(text[p]))
        ++p;
    uint32_t value = 0;
    for (; p < text.size() && hexdigits::Value(text[p]) >= 0; ++p)
        value = (value << 4) | static_cast<uint32_t>(hexdigits::Value(text[p]));
    return value;
}

void WriteSection(CSafeFile& file, uint32_t start, uint32_t end, const unsigned char* pBuf)
{
    char address[16];
    int n = std::snprintf(address, sizeof address, "@%X\r\n", start);
    file.Write(address, static_cast<size_t>(n));

    constexpr size_t kChunk = 64 * 1024;
    constexpr size_t kMaxLine = 16 * 3 + 2;
    char chunk[kChunk];
    char* out = chunk;
    const uint64_t size = hexwindow::Size(start, end);
    for (uint64_t pos = 0; pos < size; pos += 16)
    {
        const bool bLast = size - pos <= 16;
        const unsigned count = static_cast<unsigned>(bLast ? size - pos : 16);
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

    uint32_t address = 0;
    bool bDataLoaded = false;
    bool bProgLoaded = false;
    std::string_view line;
    while (reader.Next(line))
    {
        if (line.empty())
            continue;
        if (line[0] == 'q')
        {
            ReportLoaded(bDataLoaded, bProgLoaded, pDataLoaded, pProgLoaded);
            return 1;
        }
        if (line[0] == '@')
        {
            address = ParseAddress(line.substr(1));
            continue;
        }
        CDataLineScanner scanner(line);
        unsigned char byte = 0;
        for (size_t p = 0; p < line.size() && scanner.ByteAt(p, byte); p += 3)
        {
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
                char text[64];
                std::snprintf(text, sizeof text, "Incorrect address: 0x%08x", address);
                Message(text, "Error address");
                return 0;
            }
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
    return Save(fileName, "Cannot save file!", [&](CSafeFile& file) {
        WriteSection(file, m_dataStart, m_dataEnd, pDataBuf);
        WriteSection(file, m_progStart, m_progEnd, pProgBuf);
        file.Write("q\r\n");
    });
}
