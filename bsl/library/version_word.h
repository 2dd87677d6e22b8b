#pragma once
// The version word MSP430_Initialize reports: the project's version as the
// debug library writes its own, major * 10000000 + minor * 100000 +
// patch * 1000 + tweak (3.15.1.1 gives 31501001).

#include <cstdint>

constexpr int32_t kLibraryVersionWord = ZELKON_VERSION_MAJOR * 10000000 + ZELKON_VERSION_MINOR * 100000 +
                                        ZELKON_VERSION_PATCH * 1000 + ZELKON_VERSION_TWEAK;
