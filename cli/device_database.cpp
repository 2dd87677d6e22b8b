#include "device_database.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::string line_error(const char* what, const std::string& path, const std::string& line)
{
    return std::string(what) + " (file \"" + path + "\").\nOffending line was:\n" + line;
}

std::string to_lower_ascii(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

void read_device_database(const std::string& path, device_map& devdb)
{
    // A folder opens like an empty file here; it is no database.
    std::error_code ec;
    std::ifstream file;
    if (!std::filesystem::is_directory(path, ec))
        file.open(path, std::ios::binary);
    if (!file.is_open())
        throw "Could not open device database file \"" + path + "\".";

    std::string line;
    while (std::getline(file, line))
    {
        // The file may come with either line end; a lone CR is part of the end.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            return;

        std::istringstream fields(line);
        char first = 0;
        // A line of blanks and tabs only carries nothing: skipped like a
        // comment rather than ending the file or counting as an error.
        if (!(fields >> first) || first == '#')
            continue;
        if (first != ':')
            throw line_error("Missing the leading \":\" character", path, line);

        device_properties dev;
        int32_t code_end = 0;
        int32_t info_end = 0;
        fields >> std::hex >> dev.name >> dev.code_start >> code_end >> dev.info_start >> info_end;
        if (!fields)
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
        dev.name = to_lower_ascii(dev.name);
        devdb[dev.name] = dev;
    }
}
