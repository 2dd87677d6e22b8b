#include "devicedatabase.h"

#include <cerrno>
#include <cstdint>

#include "asciicase.h"
#include "hexfile.h"
#include "linereader.h"
#include "quotedtext.h"
#include "regularfile.h"

namespace {

device_database_error line_error(const char* what, const std::string& path, std::string_view line)
{
    return device_database_error(std::string(what) + " (file \"" + path + "\").\nOffending line was:\n" +
                                 QuotedStart(line));
}

// The fields of a line, read the way a C++ stream in the "C" locale reads
// them, without building a stream for every line of the file.
class field_reader
{
public:
    explicit field_reader(std::string_view line) : m_line(line) {}

    // The next character that is not white space.
    bool character(char& c)
    {
        if (!skip_space())
            return false;
        c = m_line[m_pos++];
        return true;
    }

    // The next run of characters that are not white space.
    bool word(std::string& out)
    {
        if (!skip_space())
            return false;
        const size_t first = m_pos;
        while (m_pos < m_line.size() && !is_space(m_line[m_pos]))
            ++m_pos;
        out.assign(m_line.substr(first, m_pos - first));
        return true;
    }

    // A hexadecimal number: an optional sign, an optional 0x, its digits up
    // to the first character that is not one. False when there is none
    // (a 0x needs digits after it) or it does not fit.
    bool hex_number(int32_t& out)
    {
        if (!skip_space())
            return false;
        bool negative = false;
        if (m_line[m_pos] == '+' || m_line[m_pos] == '-')
            negative = m_line[m_pos++] == '-';
        bool digits = false;
        if (m_pos < m_line.size() && m_line[m_pos] == '0')
        {
            digits = true;
            ++m_pos;
            if (m_pos < m_line.size() && (m_line[m_pos] == 'x' || m_line[m_pos] == 'X'))
            {
                digits = false;
                ++m_pos;
            }
        }
        const uint64_t limit = negative ? uint64_t(INT32_MAX) + 1 : uint64_t(INT32_MAX);
        uint64_t value = 0;
        bool fits = true;
        for (int digit; m_pos < m_line.size() && (digit = hex_digit(m_line[m_pos])) >= 0; ++m_pos)
        {
            digits = true;
            value = value * 16 + uint64_t(digit);
            fits = fits && value <= limit;
            if (!fits)
                value = limit + 1;  // stays past the limit, never wraps
        }
        if (!digits || !fits)
            return false;
        out = negative ? int32_t(-int64_t(value)) : int32_t(value);
        return true;
    }

private:
    static bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
    static int hex_digit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }
    bool skip_space()
    {
        while (m_pos < m_line.size() && is_space(m_line[m_pos]))
            ++m_pos;
        return m_pos < m_line.size();
    }

    std::string_view m_line;
    size_t m_pos = 0;
};

}  // namespace

void read_device_database(const std::string& path, device_map& devdb)
{
    // Only a regular file is a database: a folder, a named pipe or a socket
    // is refused at once.
    CLineReader file;
    if (!file.Open(path))
        throw device_database_error(CHexFile::WithReason(
            "Could not open device database file \"" + path + "\".", FileErrorText(errno)));

    std::string_view line;
    while (file.Next(line))
    {
        if (line.empty())
            return;

        field_reader fields(line);
        char first = 0;
        // A line of blanks and tabs only carries nothing: skipped like a
        // comment rather than ending the file or counting as an error.
        if (!fields.character(first) || first == '#')
            continue;
        if (first != ':')
            throw line_error("Missing the leading \":\" character", path, line);

        device_properties dev;
        int32_t code_end = 0;
        int32_t info_end = 0;
        if (!fields.word(dev.name) || !fields.hex_number(dev.code_start) || !fields.hex_number(code_end) ||
            !fields.hex_number(dev.info_start) || !fields.hex_number(info_end))
            throw line_error("Syntax error in the device database entry", path, line);
        if (code_end <= dev.code_start || info_end <= dev.info_start)
            throw line_error("Invalid entry in the device database entry", path, line);

        // Ranges wider than a signed 32-bit size would wrap to a bogus size.
        const int64_t code_size = int64_t(code_end) - dev.code_start + 1;
        const int64_t info_size = int64_t(info_end) - dev.info_start + 1;
        if (code_size > INT32_MAX || info_size > INT32_MAX)
            throw line_error("Invalid entry in the device database entry", path, line);
        dev.code_size = static_cast<int32_t>(code_size);
        dev.info_size = static_cast<int32_t>(info_size);
        dev.name = ToLowerAscii(dev.name);
        devdb[dev.name] = dev;
    }
    if (file.TooLong())
        throw device_database_error("Line too long in the device database (file \"" + path +
                                    "\"): more than " + std::to_string(CLineReader::kMaxLineLength) +
                                    " characters.");
    if (file.Failed())
        throw device_database_error(CHexFile::WithReason(
            "Could not read device database file \"" + path + "\".", FileErrorText(errno)));
}
