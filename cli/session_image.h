#pragma once
// Helpers of the session's operations that move whole memories between the
// chip and a programming file.

#include <cstdint>
#include <vector>

#include "devicedatabase.h"
#include "hexfile.h"

namespace session_image {

inline char* as_chars(std::vector<unsigned char>& b)
{
    return reinterpret_cast<char*>(b.data());
}

inline void set_window(uint32_t& first, uint32_t& last, int32_t start, int32_t size)
{
    first = static_cast<uint32_t>(start);
    last = static_cast<uint32_t>(start) + static_cast<uint32_t>(size) - 1;
}

// A window whose end is one below its start holds nothing; the start stays
// the memory's own, since a TI-TXT file names it in the window's address
// line. At start 0 the end wraps to 0xFFFFFFFF, which CHexFile also takes as
// empty.
inline void set_empty_window(uint32_t& first, uint32_t& last, int32_t start)
{
    first = static_cast<uint32_t>(start);
    last = first - 1u;
}

inline void set_device_windows(CHexFile& image, const device_properties& dev)
{
    set_window(image.m_progStart, image.m_progEnd, dev.code_start, dev.code_size);
    set_window(image.m_dataStart, image.m_dataEnd, dev.info_start, dev.info_size);
}

}  // namespace session_image
