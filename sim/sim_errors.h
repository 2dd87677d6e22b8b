#pragma once
// The texts of the library's error numbers, in our own words. The numbers
// are the vendor library's (msp430_values.h), so a program that tells errors
// apart by number behaves the same on the simulator and on a real probe.

#include <cstdint>

#include "device_record.h"
#include "msp430_values.h"

namespace msp430sim {

// The number whose text Error_String gives for anything it does not know:
// 99 in today's generation (3.15: 0-98 are errors), 91 in the old one.
int32_t invalid_error_number(library_generation generation);

// The fixed text of an error number (never empty).
const char* error_text(int64_t number, library_generation generation = library_generation::current);

// What Error_String answers, whatever the number, before the process's
// first MSP430_Initialize.
const char* not_initialized_text();

}  // namespace msp430sim
