#pragma once
// The chip's fixed places the boot loader library uses, shared by the
// connection's files (bsl_target.cpp, bsl_target_erase.cpp) and the ROM
// loader's messages.

#include <cstdint>
#include <cstdio>
#include <string>

#include "msp430_values.h"

namespace bsl {
namespace detail {

// The ROM loaders' identification is rom::kVersionAddress (TX version, or
// the ROM there): the chip id high byte first.

// 5xx/FRAM: the id word is MSP430_DESCRIPTOR_ID (msp430_values.h);
// information memory comes in segments of 128 bytes.
constexpr uint32_t kDescriptorInfoFirst = MSP430_DESCRIPTOR_INFO_START;
constexpr uint32_t kDescriptorInfoSegment = 128;
constexpr uint32_t kDescriptorInfoA = 0x1980;

inline std::string Hex(uint32_t nValue, int nDigits = 4)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", nDigits, nValue);
    return text;
}

}  // namespace detail
}  // namespace bsl
