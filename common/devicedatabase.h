#pragma once
// The device database tardev.ini: which chips exist and where their two
// flash areas lie. It is the console programmer's only source of layout, and
// the simulator command takes a new chip's layout from it. (The graphical
// programmer reads the same lines by its own fixed-column rule: CDevice.)

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>

struct device_properties
{
    std::string name;  // lower case, also the key in device_map
    int32_t code_start = 0;
    int32_t code_size = 0;
    int32_t info_start = 0;
    int32_t info_size = 0;  // 0: the chip has no information memory

    bool has_info_memory() const { return info_size > 0; }
};

// A chip without information memory is written with an empty information
// range: its last address one below its first (e.g. 00001800 000017FF).
// Both programs' readers accept that line and tell it by this rule.
constexpr bool IsInfoRange(int64_t first, int64_t last)
{
    return last >= first;
}

// Ordered by byte-wise comparison of the lower-cased names.
using device_map = std::map<std::string, device_properties>;

// The error text of a database that cannot be read, as the user sees it.
class device_database_error : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Adds every device line of the file at path to devdb; a later line for the
// same name replaces the earlier one. Reading stops at the end of the file or
// at its first empty line. Throws device_database_error on the first problem,
// leaving the entries read so far in devdb.
void read_device_database(const std::string& path, device_map& devdb);
