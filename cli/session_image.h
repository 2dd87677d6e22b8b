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
#include "targetops.h"
#include "verify_range.h"

namespace session_image {

inline char* as_chars(std::vector<unsigned char>& b)
{
    return reinterpret_cast<char*>(b.data());
}

// Empty when the chip holds the file's count bytes at address; else the
// finding named message with the first differing address and both bytes,
// or the library's failure under that message.
inline step_failure compare_with_chip(const std::string& message, int32_t address, const unsigned char* file,
                                      int32_t count)
{
    const VerifyResult result = VerifyRange(GetTargetOps(), address, file, count);
    switch (result.outcome)
    {
    case VerifyOutcome::Match: return {};
    case VerifyOutcome::Failed: return {message, true, result.error, {}};
    case VerifyOutcome::Differs: break;
    }
    char cause[96];
    std::snprintf(cause, sizeof cause,
                  "First difference at 0x%04X: 0x%02X in the file, 0x%02X in the device.",
                  static_cast<unsigned>(result.nAddress), result.nImage, result.nChip);
    return {message, false, {}, cause};
}

inline void set_device_windows(CHexFile& image, const device_properties& dev)
{
    image.SetProgWindow(static_cast<uint32_t>(dev.code_start), static_cast<uint32_t>(dev.code_size));
    image.SetDataWindow(static_cast<uint32_t>(dev.info_start), static_cast<uint32_t>(dev.info_size));
}

}  // namespace session_image
