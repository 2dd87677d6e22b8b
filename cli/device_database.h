#pragma once
// The device database tardev.ini: which chips exist and where their two
// flash areas lie. It is the console programmer's only source of layout.

#include <cstdint>
#include <map>
#include <string>

struct device_properties
{
    std::string name;  // lower case, also the key in device_map
    int32_t code_start = 0;
    int32_t code_size = 0;
    int32_t info_start = 0;
    int32_t info_size = 0;
};

// Ordered by byte-wise comparison of the lower-cased names.
using device_map = std::map<std::string, device_properties>;

// Adds every device line of the file at path to devdb; a later line for the
// same name replaces the earlier one. Reading stops at the end of the file or
// at its first empty line. Throws a std::string error text on the first
// problem, leaving the entries read so far in devdb.
void read_device_database(const std::string& path, device_map& devdb);
