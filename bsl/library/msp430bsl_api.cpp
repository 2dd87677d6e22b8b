// The debug library's operations, today's generation (int32_t integers,
// the marker MSP430_HIL_MEMAP), over the chip's serial boot loader. One
// connection per process; calls from several threads take turns.

#include <mutex>

#include "bsl_target.h"
#include "msp430.h"

namespace {

std::recursive_mutex g_mutex;
bsl::BslTarget g_target;

}  // namespace

// The symbol by which the programs tell this library from a probe's.
extern "C" __attribute__((visibility("default"))) const char ZELKON_BOOT_LOADER[] =
    "zelkon serial boot loader";

extern "C"
{
// The part the user chose, named by the programs before they read the
// chip's id: the library checks the chip against it as soon as its loader
// is open, before anything is written.
__attribute__((visibility("default"))) void ZELKON_BSL_ChoosePart(const char* name)
{
    const std::lock_guard<std::recursive_mutex> hold(g_mutex);
    g_target.ChoosePart(name);
}

// The simulator refused by the program (/nosim) or its setting: a line
// that msp430sim serves is then not opened.
__attribute__((visibility("default"))) void ZELKON_BSL_RefuseSimulator(const char* by)
{
    const std::lock_guard<std::recursive_mutex> hold(g_mutex);
    g_target.RefuseSimulator(by);
}

// After MSP430_VerifyMem found a difference: where it starts and the chip's
// byte there, when the loader narrowed it down (1); else 0, and the range
// is to be read back.
__attribute__((visibility("default"))) int ZELKON_BSL_FirstDifference(int32_t* address, uint8_t* chip)
{
    const std::lock_guard<std::recursive_mutex> hold(g_mutex);
    return g_target.FirstDifference(address, chip) ? 1 : 0;
}

// Whether the line opened last is msp430sim's boot loader terminal.
__attribute__((visibility("default"))) int ZELKON_BSL_LineIsSimulator(void)
{
    const std::lock_guard<std::recursive_mutex> hold(g_mutex);
    return g_target.LineIsSimulator() ? 1 : 0;
}

int32_t MSP430_Initialize(char* port, int32_t* version)
{
    const std::lock_guard<std::recursive_mutex> hold(g_mutex);
    return g_target.Initialize(port, version);
}

int32_t MSP430_FET_FwUpdate(char*, MSP430_FwNotifyFunc, int32_t)
{
    const std::lock_guard<std::recursive_mutex> hold(g_mutex);
    return g_target.FwUpdate();
}

int32_t MSP430_GetExtVoltage(int32_t* voltage, int32_t* state)
{
    const std::lock_guard<std::recursive_mutex> hold(g_mutex);
    return g_target.GetExtVoltage(voltage, state);
}

int32_t MSP430_GetCurVCCT(int32_t* voltage)
{
    const std::lock_guard<std::recursive_mutex> hold(g_mutex);
    return g_target.GetCurVCCT(voltage);
}

int32_t MSP430_VCC(int32_t voltage)
{
    const std::lock_guard<std::recursive_mutex> hold(g_mutex);
    return g_target.VCC(voltage);
}

int32_t MSP430_Configure(int32_t mode, int32_t value)
{
    const std::lock_guard<std::recursive_mutex> hold(g_mutex);
    return g_target.Configure(mode, value);
}

// The device name, password and code of the JTAG world mean nothing here:
// the boot loader says which chip it is.
int32_t MSP430_OpenDevice(char*, char*, int32_t, int32_t, int32_t)
{
    const std::lock_guard<std::recursive_mutex> hold(g_mutex);
    return g_target.OpenDevice();
}

int32_t MSP430_GetFoundDevice(char* buffer, int32_t count)
{
    const std::lock_guard<std::recursive_mutex> hold(g_mutex);
    return g_target.GetFoundDevice(buffer, count);
}

int32_t MSP430_Erase(int32_t type, int32_t address, int32_t length)
{
    const std::lock_guard<std::recursive_mutex> hold(g_mutex);
    return g_target.Erase(type, address, length);
}

int32_t MSP430_EraseCheck(int32_t address, int32_t length)
{
    const std::lock_guard<std::recursive_mutex> hold(g_mutex);
    return g_target.EraseCheck(address, length);
}

int32_t MSP430_Memory(int32_t address, char* buffer, int32_t count, int32_t rw)
{
    const std::lock_guard<std::recursive_mutex> hold(g_mutex);
    return g_target.Memory(address, buffer, count, rw);
}

int32_t MSP430_VerifyMem(int32_t address, int32_t length, const uint8_t* buffer)
{
    const std::lock_guard<std::recursive_mutex> hold(g_mutex);
    return g_target.VerifyMem(address, length, buffer);
}

int32_t MSP430_Reset(int32_t method, int32_t execute, int32_t releaseJtag)
{
    const std::lock_guard<std::recursive_mutex> hold(g_mutex);
    return g_target.Reset(method, execute, releaseJtag);
}

int32_t MSP430_Run(int32_t mode, int32_t releaseJtag)
{
    const std::lock_guard<std::recursive_mutex> hold(g_mutex);
    return g_target.Run(mode, releaseJtag);
}

int32_t MSP430_Secure(void)
{
    const std::lock_guard<std::recursive_mutex> hold(g_mutex);
    return g_target.Secure();
}

int32_t MSP430_Close(int32_t)
{
    const std::lock_guard<std::recursive_mutex> hold(g_mutex);
    return g_target.Close();
}

int32_t MSP430_Error_Number(void)
{
    const std::lock_guard<std::recursive_mutex> hold(g_mutex);
    return g_target.ErrorNumber();
}

const char* MSP430_Error_String(int32_t errorNumber)
{
    const std::lock_guard<std::recursive_mutex> hold(g_mutex);
    return g_target.ErrorString(errorNumber);
}

// Exported by today's generation, by which clients tell the generations
// apart; an adapter has no memory map of its own.
int32_t MSP430_HIL_MEMAP(void)
{
    return -1;
}
}  // extern "C"
