#pragma once
// Our declarations of the debug-interface library's operations that the
// programmers use, with C linkage and the argument types of the library's
// Linux build: 32-bit signed status (0 success, anything else failure),
// 32-bit signed addresses, lengths, modes and flags, char* buffers and texts.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Progress callback of the firmware update; the programmers always pass none.
typedef void (*MSP430_FwNotifyFunc)(uint32_t msg, uint32_t wParam, uint32_t lParam, int32_t clientHandle);

int32_t MSP430_Initialize(char* port, int32_t* version);
int32_t MSP430_FET_FwUpdate(char* file, MSP430_FwNotifyFunc callback, int32_t clientHandle);
int32_t MSP430_GetExtVoltage(int32_t* voltage, int32_t* state);
int32_t MSP430_GetCurVCCT(int32_t* voltage);
int32_t MSP430_VCC(int32_t voltage);
int32_t MSP430_Configure(int32_t mode, int32_t value);
int32_t MSP430_Identify(char* buffer, int32_t count, int32_t setId);
int32_t MSP430_Erase(int32_t type, int32_t address, int32_t length);
int32_t MSP430_EraseCheck(int32_t address, int32_t length);
int32_t MSP430_Memory(int32_t address, char* buffer, int32_t count, int32_t rw);
int32_t MSP430_Reset(int32_t method, int32_t execute, int32_t releaseJtag);
int32_t MSP430_Secure(void);
int32_t MSP430_Close(int32_t vccOff);
int32_t MSP430_Error_Number(void);
const char* MSP430_Error_String(int32_t errorNumber);

// Exported by newer library builds only; looked up, never required.
int32_t MSP430_OpenDevice(char* device, char* password, int32_t passwordLength, int32_t deviceCode, int32_t setId);
int32_t MSP430_GetFoundDevice(char* buffer, int32_t count);
int32_t MSP430_LoadDeviceDb(const char* file);

#ifdef __cplusplus
}
#endif

// Values the programmers pass and rely on.
enum
{
    MSP430_CONFIGURE_VERIFICATION = 0,   // Configure(0, 1): verification on
    MSP430_CONFIGURE_LOCKED_SEGMENT = 5, // Configure(5, 1) writable, (5, 0) locked
    MSP430_CONFIGURE_INTERFACE = 8,      // Configure(8, 1) Spy-Bi-Wire, (8, 2) JTAG

    MSP430_ERASE_SEGMENTS = 0,
    MSP430_ERASE_MAIN = 1,
    MSP430_ERASE_ALL = 2,

    MSP430_MEMORY_WRITE = 0,
    MSP430_MEMORY_READ = 1,

    MSP430_RESET_PUC = 1,
    MSP430_RESET_RST = 2,
    MSP430_RESET_VCC = 4,

    MSP430_SUPPLY_NONE = 36,
    MSP430_SUPPLY_LOW = 37,
    MSP430_SUPPLY_OK = 38,
    MSP430_SUPPLY_HIGH = 39,

    MSP430_FIRMWARE_OUTDATED = -1,
};
