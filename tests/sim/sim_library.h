#pragma once
// The simulator library opened the way a client opens a vendor library:
// dlopen and a typed pointer per operation, with the integer type of the
// library's generation (int32_t today, long for the old one). Independent of
// the programs' loader, so these tests see exactly what the library exports.

#include <dlfcn.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace simtest {

template <typename Int>
struct SimLibrary
{
    explicit SimLibrary(const char* path)
    {
        handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            throw std::runtime_error(std::string("cannot open ") + path + ": " + dlerror());
        Bind(Initialize, "MSP430_Initialize");
        Bind(FET_FwUpdate, "MSP430_FET_FwUpdate");
        Bind(GetExtVoltage, "MSP430_GetExtVoltage");
        Bind(GetCurVCCT, "MSP430_GetCurVCCT");
        Bind(VCC, "MSP430_VCC");
        Bind(Configure, "MSP430_Configure");
        Bind(OpenDevice, "MSP430_OpenDevice");
        Bind(GetFoundDevice, "MSP430_GetFoundDevice");
        Bind(Erase, "MSP430_Erase");
        Bind(EraseCheck, "MSP430_EraseCheck");
        Bind(Memory, "MSP430_Memory");
        Bind(VerifyMem, "MSP430_VerifyMem");
        Bind(Reset, "MSP430_Reset");
        Bind(Run, "MSP430_Run");
        Bind(State, "MSP430_State");
        Bind(Registers, "MSP430_Registers");
        Bind(EEM_Init, "MSP430_EEM_Init");
        Bind(EEM_SetBreakpoint, "MSP430_EEM_SetBreakpoint");
        Bind(GetNumberOfUsbIfs, "MSP430_GetNumberOfUsbIfs");
        Bind(GetNameOfUsbIf, "MSP430_GetNameOfUsbIf");
        Bind(Secure, "MSP430_Secure");
        Bind(Close, "MSP430_Close");
        Bind(Error_Number, "MSP430_Error_Number");
        Bind(Error_String, "MSP430_Error_String");
    }
    // The library stays loaded: its session is the process's, as in a client.
    SimLibrary(const SimLibrary&) = delete;
    SimLibrary& operator=(const SimLibrary&) = delete;

    bool Exports(const char* symbol) const { return dlsym(handle, symbol) != nullptr; }

    // Initialize on a port, and the version it reported.
    Int Open(const char* port, Int* version = nullptr)
    {
        std::string name = port;
        Int ignored = 0;
        return Initialize(name.data(), version != nullptr ? version : &ignored);
    }

    // Initialize, power and open whatever device is there; true when all worked.
    bool Connect(const char* port = "USB")
    {
        char unknown[] = "DEVICE_UNKNOWN", none[] = "";
        return Open(port) == 0 && VCC(3000) == 0 && OpenDevice(unknown, none, 0, 0, 0) == 0;
    }

    std::string LastError() { return Error_String(Error_Number()); }

    void* handle = nullptr;
    Int (*Initialize)(char*, Int*) = nullptr;
    Int (*FET_FwUpdate)(char*, void*, Int) = nullptr;
    Int (*GetExtVoltage)(Int*, Int*) = nullptr;
    Int (*GetCurVCCT)(Int*) = nullptr;
    Int (*VCC)(Int) = nullptr;
    Int (*Configure)(Int, Int) = nullptr;
    Int (*OpenDevice)(char*, char*, Int, Int, Int) = nullptr;
    Int (*GetFoundDevice)(char*, Int) = nullptr;
    Int (*Erase)(Int, Int, Int) = nullptr;
    Int (*EraseCheck)(Int, Int) = nullptr;
    Int (*Memory)(Int, char*, Int, Int) = nullptr;
    Int (*VerifyMem)(Int, Int, const uint8_t*) = nullptr;
    Int (*Reset)(Int, Int, Int) = nullptr;
    Int (*Run)(Int, Int) = nullptr;
    Int (*State)(Int*, Int, Int*) = nullptr;
    Int (*Registers)(Int*, Int, Int) = nullptr;
    Int (*EEM_Init)(void*, Int, void*) = nullptr;
    Int (*EEM_SetBreakpoint)(uint16_t*, void*) = nullptr;
    Int (*GetNumberOfUsbIfs)(Int*) = nullptr;
    Int (*GetNameOfUsbIf)(Int, char**, Int*) = nullptr;
    Int (*Secure)() = nullptr;
    Int (*Close)(Int) = nullptr;
    Int (*Error_Number)() = nullptr;
    const char* (*Error_String)(Int) = nullptr;

private:
    template <typename F>
    void Bind(F& function, const char* symbol)
    {
        function = reinterpret_cast<F>(dlsym(handle, symbol));
        if (function == nullptr)
            throw std::runtime_error(std::string("the library lacks ") + symbol);
    }
};

// One instance per flavour and process, like a client's single load.
inline SimLibrary<int32_t>& CurrentLibrary()
{
    static SimLibrary<int32_t> library(SIM_LIBRARY);
    return library;
}

inline SimLibrary<long>& LegacyLibrary()
{
    static SimLibrary<long> library(LEGACY_LIBRARY);
    return library;
}

}  // namespace simtest
