#pragma once
// The texts of the library's error numbers, in our own words. The numbers
// are the vendor library's (msp430_values.h), so a program that tells errors
// apart by number behaves the same on the simulator and on a real probe.

#include <cstdint>

#include "msp430_values.h"

namespace msp430sim {

// The highest error number the library knows; Error_String answers the text
// of MSP430_ERR_INVALID_NUMBER for anything outside 0..kLastErrorNumber.
constexpr int32_t kLastErrorNumber = MSP430_ERR_INVALID_NUMBER;

// The fixed text of an error number (never empty).
const char* error_text(int64_t number);

}  // namespace msp430sim
