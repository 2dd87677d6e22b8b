#pragma once
// Helpers of the session's operations that move whole memories between the
// chip and a programming file.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "devicedatabase.h"
#include "hexfile.h"
#include "programming_session.h"

namespace session_image {

inline char* as_chars(std::vector<unsigned char>& b)
{
    return reinterpret_cast<char*>(b.data());
}

// Empty when the device holds what the file does, else the finding named
// message with the first differing address and both bytes.
inline step_failure difference(const std::string& message, int32_t address,
                               const std::vector<unsigned char>& file,
                               const std::vector<unsigned char>& device)
{
    const auto diff = std::mismatch(file.begin(), file.end(), device.begin(), device.end());
    if (diff.first == file.end())
        return {};
    char cause[96];
    std::snprintf(cause, sizeof cause,
                  "First difference at 0x%04X: 0x%02X in the file, 0x%02X in the device.",
                  static_cast<unsigned>(address + (diff.first - file.begin())), *diff.first, *diff.second);
    return {message, false, {}, cause};
}

inline void set_device_windows(CHexFile& image, const device_properties& dev)
{
    image.SetProgWindow(static_cast<uint32_t>(dev.code_start), static_cast<uint32_t>(dev.code_size));
    image.SetDataWindow(static_cast<uint32_t>(dev.info_start), static_cast<uint32_t>(dev.info_size));
}

}  // namespace session_image
