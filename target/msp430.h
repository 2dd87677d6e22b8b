#pragma once
// Our declarations of the debug-interface library's operations, with C
// linkage and the integer types of today's generation of the library:
// 32-bit signed status (0 success, anything else failure), 32-bit signed
// addresses, lengths, modes and flags, out-parameters and results. The older
// generation uses C long for all of these; the loader adapts it (see
// targetloader.cpp), so nothing else ever sees a long.

#include <stdint.h>

#include "msp430_values.h"

#ifdef __cplusplus
extern "C"
{
#endif

// Progress callback of the firmware update; the programmers always pass none.
typedef void (*MSP430_FwNotifyFunc)(uint32_t msg, uint32_t wParam, uint32_t lParam, int32_t clientHandle);
// Event callback of the debugger's breakpoint unit.
typedef void (*MSP430_EventNotifyFunc)(uint32_t msg, uint32_t wParam, uint32_t lParam, int32_t clientHandle);

// What a flash programmer uses.
int32_t MSP430_Initialize(char* port, int32_t* version);
int32_t MSP430_FET_FwUpdate(char* file, MSP430_FwNotifyFunc callback, int32_t clientHandle);
int32_t MSP430_GetExtVoltage(int32_t* voltage, int32_t* state);
int32_t MSP430_GetCurVCCT(int32_t* voltage);
int32_t MSP430_VCC(int32_t voltage);
int32_t MSP430_Configure(int32_t mode, int32_t value);
int32_t MSP430_OpenDevice(char* device, char* password, int32_t passwordLength, int32_t deviceCode,
                          int32_t setId);
int32_t MSP430_GetFoundDevice(char* buffer, int32_t count);
int32_t MSP430_Erase(int32_t type, int32_t address, int32_t length);
int32_t MSP430_EraseCheck(int32_t address, int32_t length);
int32_t MSP430_Memory(int32_t address, char* buffer, int32_t count, int32_t rw);
// Compares the range with buffer on the probe (a signature of the chip's
// memory against the buffer's); a mismatch fails with MSP430_ERR_VERIFY.
// Not every library has it.
int32_t MSP430_VerifyMem(int32_t address, int32_t length, const uint8_t* buffer);
int32_t MSP430_Reset(int32_t method, int32_t execute, int32_t releaseJtag);
int32_t MSP430_Run(int32_t mode, int32_t releaseJtag);
int32_t MSP430_Secure(void);
int32_t MSP430_Close(int32_t vccOff);
int32_t MSP430_Error_Number(void);
const char* MSP430_Error_String(int32_t errorNumber);

// Older libraries identified the chip with one call; no current one exports it.
int32_t MSP430_Identify(char* buffer, int32_t count, int32_t setId);

// What debugger clients use beyond that.
int32_t MSP430_GetNumberOfUsbIfs(int32_t* number);
int32_t MSP430_GetNameOfUsbIf(int32_t index, char** name, int32_t* status);
int32_t MSP430_State(int32_t* state, int32_t stop, int32_t* cpuCycles);
int32_t MSP430_Registers(int32_t* registers, int32_t mask, int32_t rw);
int32_t MSP430_EEM_Init(MSP430_EventNotifyFunc callback, int32_t clientHandle, void* messageIds);
int32_t MSP430_EEM_SetBreakpoint(uint16_t* handle, void* parameters);

#ifdef __cplusplus
}
#endif
