/*
 * Converts between Intel HEX text and the bytes of a data window and a program window. Reading
 * takes one line at a time, tests its length and checksum before any field is used, and hands each
 * data byte with its full 32-bit address to PlaceByte, together with one LoadState kept for the
 * whole file. Writing runs each window through WriteWindow, which cuts it into records of up to 16
 * bytes, has PutRecord format them into a text buffer and passes that buffer to the CSafeFile
 * whenever it is nearly full.
 */
#include <cerrno>
#include <cstring>
#include <string_view>

#include "hexdigits.h"
#include "hexfile.h"
#include "hexwindow.h"
#include "linereader.h"
#include "regularfile.h"
#include "safefile.h"

namespace {

// Byte at hex text position p; the caller has checked the digits.
inline unsigned ByteAt(std::string_view line, size_t p)
{
    return static_cast<unsigned>(hexdigits::Value(line[p]) * 16 + hexdigits::Value(line[p + 1]));
}

inline char* PutByte(char* out, unsigned char byte)
{
    const char* digits = hexdigits::Upper(byte);
    out[0] = digits[0];
    out[1] = digits[1];
    return out + 2;
}

// Appends one record: ":" count address type data checksum CR LF.
char* PutRecord(char* out, unsigned char type, uint16_t address, const unsigned char* pData, unsigned count)
{
    *out++ = ':';
    // The checksum covers the hex text from here on, without the colon. Count 02, address 0000,
    // type 04 and data 00 01 add up to 7, so the record reads :020000040001F9.
    char* body = out;
    out = PutByte(out, static_cast<unsigned char>(count));
    out = PutByte(out, static_cast<unsigned char>(address >> 8));
    out = PutByte(out, static_cast<unsigned char>(address & 0xFF));
    out = PutByte(out, type);
    for (unsigned i = 0; i < count; ++i)
        out = PutByte(out, pData[i]);
    const std::string checksum =
        CHexFile::CalcChecksum(std::string_view(body, static_cast<size_t>(out - body)));
    *out++ = checksum[0];
    *out++ = checksum[1];
    *out++ = '\r';
    *out++ = '\n';
    return out;
}

void WriteWindow(CSafeFile& file, uint32_t start, uint32_t end, const unsigned char* pBuf)
{
    constexpr size_t kChunk = 64 * 1024;
    // A colon, 5 fixed bytes (count, two of address, type, checksum) and up to 16 data bytes at
    // two digits each, then CR LF: 45 characters.
    constexpr size_t kMaxRecord = 1 + 2 * (5 + 16) + 2;
    char chunk[kChunk];
    char* out = chunk;

    const uint64_t size = hexwindow::Size(start, end);
    // Starts true so that each window opens with its own 04 record and does not depend on the page
    // the previous window ended in.
    bool bAddressDue = true;
    for (uint64_t pos = 0; pos < size;)
    {
        const uint32_t a = static_cast<uint32_t>(start + pos);
        const unsigned n = static_cast<unsigned>(size - pos < 16 ? size - pos : 16);
        // One pass can append an address record and a data record, so there must be room for two
        // before either is formatted.
        if (static_cast<size_t>(out - chunk) > kChunk - 2 * kMaxRecord)
        {
            file.Write(chunk, static_cast<size_t>(out - chunk));
            out = chunk;
        }
        if (bAddressDue)
        {
            const unsigned char page[2] = {static_cast<unsigned char>(a >> 24),
                                           static_cast<unsigned char>(a >> 16)};
            out = PutRecord(out, 0x04, 0, page, 2);
            bAddressDue = false;
        }
        // A 04 record is needed before the next data record when that one starts in another 64 KB
        // page: with a = 0xFFF0 and n = 16 the next address is 0x10000, page 1. At the top of the
        // address space the sum wraps to 0, but the loop ends there anyway.
        if ((a >> 16) != (static_cast<uint32_t>(a + n) >> 16))
            bAddressDue = true;
        out = PutRecord(out, 0x00, static_cast<uint16_t>(a & 0xFFFF), pBuf + pos, n);
        pos += n;
    }
    file.Write(chunk, static_cast<size_t>(out - chunk));
}

}  // namespace

int CHexFile::ReadIntelHex(std::string fileName, unsigned char* pDataBuf, unsigned char* pProgBuf,
                           int* pDataLoaded, int* pProgLoaded)
{
    CLineReader reader;
    StartRead();
    if (!Opened(reader.Open(fileName), nullptr))
        return 0;

    uint32_t offset = 0;
    LoadState state;
    std::string_view line;
    while (reader.Next(line))
    {
        if (line.empty() || line[0] != ':')
            continue;

        // A line too short for the byte count it gives, or with a non-hex
        // character in its fields, is reported like a wrong checksum.
        int count = -1;
        if (line.size() >= 3 && hexdigits::Value(line[1]) >= 0 && hexdigits::Value(line[2]) >= 0)
            count = static_cast<int>(ByteAt(line, 1));
        // The length test must come before CheckLine, which is told to cover count + 5 bytes. A
        // count of 16 needs 1 + 2 * 21 = 43 characters; past this test the fixed fields and all
        // data digits can be read without further checks.
        if (count < 0 || line.size() < 1 + 2 * (static_cast<size_t>(count) + 5) ||
            CheckLine(line.data() + 1, count + 5) == 0)
        {
            std::string_view address = line.size() > 3 ? line.substr(3, 4) : std::string_view();
            Message("Incorrect check sum in row starting with address: " + std::string(address),
                    "Error check sum");
            return 0;
        }

        const uint32_t recordAddress = (ByteAt(line, 3) << 8) | ByteAt(line, 5);
        const unsigned type = ByteAt(line, 7);
        switch (type)
        {
        case 0x00:
            for (int i = 0; i < count; ++i)
            {
                // With an offset of 0x10000 and a record address of 0x4400, the third byte goes to
                // 0x14402. The offset stays in force until the next 02 or 04 record.
                const uint32_t a = recordAddress + offset + static_cast<uint32_t>(i);
                const unsigned char byte = static_cast<unsigned char>(ByteAt(line, 9 + 2 * i));
                if (!PlaceByte(a, byte, pDataBuf, pProgBuf, state))
                    return 0;
            }
            break;
        case 0x02:
        case 0x04:
            // An address record needs its two bytes; with fewer there is no
            // address to take, so the file cannot be processed.
            if (count < 2)
            {
                Message("Encountered error while processing file!", "Error in file");
                return 0;
            }
            // A 02 record counts in units of 16 bytes and a 04 record in units of 64 KB, so 1000
            // in the first and 0001 in the second both give 0x10000.
            offset = ((ByteAt(line, 9) << 8) | ByteAt(line, 11)) << (type == 0x02 ? 4 : 16);
            break;
        case 0x01:
        case 0x03:
        case 0x05: break;
        default: Message("Encountered error while processing file!", "Error in file"); return 0;
        }
    }
    // The loop also ends when the reader gives up, so both reader states must be ruled out before
    // the load is reported as done.
    if (reader.TooLong())
    {
        Message("Encountered error while processing file!", "Error in file");
        return 0;
    }
    if (reader.Failed())
        return 0;

    ReportLoaded(state.bDataLoaded, state.bProgLoaded, pDataLoaded, pProgLoaded);
    return 1;
}

int CHexFile::WriteIntelHex(std::string fileName, const unsigned char* pDataBuf,
                            const unsigned char* pProgBuf)
{
    return Save(fileName, "Cannot save file!", [&](CSafeFile& file) {
        WriteWindow(file, m_dataStart, m_dataEnd, pDataBuf);
        WriteWindow(file, m_progStart, m_progEnd, pProgBuf);
        // The end record closes the file as a whole, so it follows both windows. An empty window
        // adds no records.
        file.Write(":00000001FF\r\n");
    });
}
