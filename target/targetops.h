#pragma once
// The table of library operations that both programs call through. The
// loader fills it from the library ChooseTargetLibrary picks (a probe's
// library where one is installed, else the simulator), whichever generation of the library that
// is: the table always speaks 32-bit integers. Tests may install a table of
// their own.

#include <string>

#include "msp430.h"

struct TargetOps
{
    int32_t (*Initialize)(char* port, int32_t* version);
    int32_t (*FET_FwUpdate)(char* file, MSP430_FwNotifyFunc callback, int32_t clientHandle);
    int32_t (*GetExtVoltage)(int32_t* voltage, int32_t* state);
    int32_t (*GetCurVCCT)(int32_t* voltage);
    int32_t (*VCC)(int32_t voltage);
    int32_t (*Configure)(int32_t mode, int32_t value);
    // The library's own identify where it has one; otherwise opening whatever
    // device is found and copying its device record into the buffer.
    int32_t (*Identify)(char* buffer, int32_t count, int32_t setId);
    int32_t (*Erase)(int32_t type, int32_t address, int32_t length);
    int32_t (*EraseCheck)(int32_t address, int32_t length);
    int32_t (*Memory)(int32_t address, char* buffer, int32_t count, int32_t rw);
    int32_t (*Reset)(int32_t method, int32_t execute, int32_t releaseJtag);
    int32_t (*Secure)(void);
    int32_t (*Close)(int32_t vccOff);
    int32_t (*Error_Number)(void);
    const char* (*Error_String)(int32_t errorNumber);
    // Lets a stopped chip run without a reset; nullptr when the library
    // does not export it.
    int32_t (*Run)(int32_t mode, int32_t releaseJtag);
    // Compares a range of the chip with a buffer without reading it back
    // (see VerifyRange); nullptr when the library does not export it.
    int32_t (*VerifyMem)(int32_t address, int32_t length, const uint8_t* buffer);
    // Identify for a chip whose JTAG is locked by a password: opens whatever
    // device is there with the password ("0x" and four hexadecimal digits
    // per word, nWords words) and copies its device record. nullptr when the
    // library has no OpenDevice.
    int32_t (*IdentifyWithPassword)(const char* password, int32_t words, char* buffer, int32_t count,
                                    int32_t setId);
};

// True for the version words of MSP430_Initialize that ask for a firmware
// update (FET_FwUpdate): outdated firmware, firmware that does not match the
// library, a probe waiting in its boot loader.
inline bool FirmwareNeedsUpdate(int32_t version)
{
    return version == MSP430_FIRMWARE_OUTDATED || version == MSP430_FIRMWARE_MISMATCH ||
           version == MSP430_PROBE_IN_BOOTLOADER;
}

// The operations, loading the library on first use. When the library cannot
// be loaded or lacks a symbol, the table returned fails Initialize and its
// Error_String gives the loader's reason, so callers need no second path.
const TargetOps& GetTargetOps();

// Replaces the table for the rest of the run (tests); nullptr goes back to
// the loaded library.
void SetTargetOps(const TargetOps* ops);

// The path of the library GetTargetOps loads (or would load).
std::string TargetLibraryPath();
