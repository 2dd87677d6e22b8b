#include "devicedatabase.h"

#include <cerrno>

#include "asciicase.h"
#include "fieldreader.h"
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

        CFieldReader fields(line);
        char first = 0;
        // A line of blanks and tabs only carries nothing: skipped like a
        // comment rather than ending the file or counting as an error.
        if (!fields.NextChar(first) || first == '#')
            continue;
        if (first != ':')
            throw line_error("Missing the leading \":\" character", path, line);

        device_properties dev;
        int32_t code_end = 0;
        int32_t info_end = 0;
        if (!fields.NextWord(dev.name) || !fields.NextHex(dev.code_start) || !fields.NextHex(code_end) ||
            !fields.NextHex(dev.info_start) || !fields.NextHex(info_end))
            throw line_error("Syntax error in the device database entry", path, line);
        const bool no_info = int64_t(info_end) == int64_t(dev.info_start) - 1;
        if (code_end <= dev.code_start || (info_end <= dev.info_start && !no_info))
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
