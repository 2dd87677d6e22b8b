// One set of entry points per library generation. The library's functions
// are called through pointers of their real types (Int is int32_t for
// today's library, long for the older one), and every out-parameter points
// at a variable of the library's own width, which is then narrowed into the
// caller's 32-bit one. An older library therefore never writes 8 bytes into
// a 4-byte variable.

#include "library_abi.h"

#include <dlfcn.h>

#include <algorithm>
#include <string>

#include <type_traits>

namespace {

// The functions as one library exports them, in its own integer width. A null pointer means the
// symbol was not found; that is allowed for Run, VerifyMem and one of the two ways to identify a
// chip.
template <typename Int>
struct LibraryEntries
{
    Int (*Initialize)(char*, Int*) = nullptr;
    Int (*FET_FwUpdate)(char*, void*, Int) = nullptr;
    Int (*GetExtVoltage)(Int*, Int*) = nullptr;
    Int (*GetCurVCCT)(Int*) = nullptr;
    Int (*VCC)(Int) = nullptr;
    Int (*Configure)(Int, Int) = nullptr;
    Int (*Identify)(char*, Int, Int) = nullptr;
    Int (*OpenDevice)(char*, char*, Int, Int, Int) = nullptr;
    Int (*GetFoundDevice)(char*, Int) = nullptr;
    Int (*Erase)(Int, Int, Int) = nullptr;
    Int (*EraseCheck)(Int, Int) = nullptr;
    Int (*Memory)(Int, char*, Int, Int) = nullptr;
    Int (*Reset)(Int, Int, Int) = nullptr;
    Int (*Run)(Int, Int) = nullptr;
    Int (*VerifyMem)(Int, Int, const uint8_t*) = nullptr;
    Int (*Secure)() = nullptr;
    Int (*Close)(Int) = nullptr;
    Int (*Error_Number)() = nullptr;
    const char* (*Error_String)(Int) = nullptr;
};

// Takes a long so that one function serves both widths. Where long has 64 bits only the low 32 are
// kept; for an int32_t library the value does not change.
int32_t Narrow(long value)
{
    return static_cast<int32_t>(value);
}

// The wrappers are static so that their addresses fit the plain function pointers of TargetOps.
// They have no object to carry the library, so the table is static too, one for each Int:
// resolving a second library of the same width redirects the wrappers already handed out.
template <typename Int>
struct Adapter
{
    static inline LibraryEntries<Int> lib;

    static int32_t Initialize(char* port, int32_t* version)
    {
        // The caller's value goes in and the library's comes out, so a call that leaves the
        // variable alone gives the caller back its own value. A null pointer is passed on as null
        // and nothing is stored. The other wrappers with out-parameters work the same way.
        Int wide = version != nullptr ? *version : 0;
        const Int status = lib.Initialize(port, version != nullptr ? &wide : nullptr);
        if (version != nullptr)
            *version = Narrow(wide);
        return Narrow(status);
    }

    static int32_t FET_FwUpdate(char* file, MSP430_FwNotifyFunc callback, int32_t clientHandle)
    {
        // An older library would call back with its own integer widths; our
        // programs pass no callback, and none is handed to such a library.
        void* notify = std::is_same_v<Int, int32_t> ? reinterpret_cast<void*>(callback) : nullptr;
        return Narrow(lib.FET_FwUpdate(file, notify, clientHandle));
    }

    static int32_t GetExtVoltage(int32_t* voltage, int32_t* state)
    {
        // Each pointer is handled for itself, so a caller may ask for just one of the two values.
        Int wideVoltage = voltage != nullptr ? *voltage : 0;
        Int wideState = state != nullptr ? *state : 0;
        const Int status = lib.GetExtVoltage(voltage != nullptr ? &wideVoltage : nullptr,
                                             state != nullptr ? &wideState : nullptr);
        if (voltage != nullptr)
            *voltage = Narrow(wideVoltage);
        if (state != nullptr)
            *state = Narrow(wideState);
        return Narrow(status);
    }

    static int32_t GetCurVCCT(int32_t* voltage)
    {
        Int wide = voltage != nullptr ? *voltage : 0;
        const Int status = lib.GetCurVCCT(voltage != nullptr ? &wide : nullptr);
        if (voltage != nullptr)
            *voltage = Narrow(wide);
        return Narrow(status);
    }

    static int32_t VCC(int32_t voltage) { return Narrow(lib.VCC(voltage)); }
    static int32_t Configure(int32_t mode, int32_t value) { return Narrow(lib.Configure(mode, value)); }

    static int32_t Identify(char* buffer, int32_t count, int32_t setId)
    {
        return Narrow(lib.Identify(buffer, count, setId));
    }

    // Libraries without an identify of their own: open whatever device is
    // there, then copy its device record (as much as the buffer holds).
    static int32_t IdentifyThroughOpenDevice(char* buffer, int32_t count, int32_t setId)
    {
        // An array and not a literal, because the library takes a pointer to writable characters.
        char device[] = "DEVICE_UNKNOWN";
        char password[] = "";
        const Int status = lib.OpenDevice(device, password, 0, 0, setId);
        // A failed open returns its own status, and the device record is not asked for.
        if (status != 0)
            return Narrow(status);
        return Narrow(lib.GetFoundDevice(buffer, count));
    }

    static int32_t IdentifyWithPassword(const char* password, int32_t words, char* buffer, int32_t count,
                                        int32_t setId)
    {
        char device[] = "DEVICE_UNKNOWN";
        // The library wants a writable char*, while the caller's password is const; a null
        // password becomes an empty one.
        std::string given = password != nullptr ? password : "";
        const Int status = lib.OpenDevice(device, given.data(), words, 0, setId);
        // The copy held the password: it goes before anything else can see it.
        std::fill(given.begin(), given.end(), '\0');
        if (status != 0)
            return Narrow(status);
        return Narrow(lib.GetFoundDevice(buffer, count));
    }

    static int32_t Erase(int32_t type, int32_t address, int32_t length)
    {
        return Narrow(lib.Erase(type, address, length));
    }
    static int32_t EraseCheck(int32_t address, int32_t length)
    {
        return Narrow(lib.EraseCheck(address, length));
    }
    static int32_t Memory(int32_t address, char* buffer, int32_t count, int32_t rw)
    {
        return Narrow(lib.Memory(address, buffer, count, rw));
    }
    static int32_t Reset(int32_t method, int32_t execute, int32_t release)
    {
        return Narrow(lib.Reset(method, execute, release));
    }
    static int32_t Run(int32_t mode, int32_t release) { return Narrow(lib.Run(mode, release)); }
    static int32_t VerifyMem(int32_t address, int32_t length, const uint8_t* buffer)
    {
        return Narrow(lib.VerifyMem(address, length, buffer));
    }
    static int32_t Secure() { return Narrow(lib.Secure()); }
    static int32_t Close(int32_t vccOff) { return Narrow(lib.Close(vccOff)); }
    static int32_t Error_Number() { return Narrow(lib.Error_Number()); }
    // The text is handed on as the library returned it, without a copy, so it is valid only as
    // long as the library keeps it.
    static const char* Error_String(int32_t number) { return lib.Error_String(number); }
};

// F is deduced from the slot, so the symbol is cast to exactly the type it will be called through.
// When the name is missing the slot stays as it was, which is null in a new table.
template <typename F>
bool Resolve(void* handle, const char* name, F& slot)
{
    dlerror();
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr)
        return false;
    slot = reinterpret_cast<F>(symbol);
    return true;
}

// Collects the symbols in a local table and publishes it only when everything required is there.
// After a failure both ops and the wrappers' table are therefore unchanged, and the name of the
// first missing function is returned.
template <typename Int>
const char* ResolveEntries(void* handle, TargetOps& ops)
{
    using A = Adapter<Int>;
    LibraryEntries<Int> lib;
    const char* missing = nullptr;
    // Keeps the first missing name: once one is recorded, later calls look nothing up.
    auto need = [&](const char* name, auto& slot) {
        if (missing == nullptr && !Resolve(handle, name, slot))
            missing = name;
    };
    need("MSP430_Initialize", lib.Initialize);
    need("MSP430_FET_FwUpdate", lib.FET_FwUpdate);
    need("MSP430_GetExtVoltage", lib.GetExtVoltage);
    need("MSP430_GetCurVCCT", lib.GetCurVCCT);
    need("MSP430_VCC", lib.VCC);
    need("MSP430_Configure", lib.Configure);
    const bool identify = Resolve(handle, "MSP430_Identify", lib.Identify);
    // Both functions are needed, as opening the device only helps when its record can then be
    // fetched.
    const bool openDevice = Resolve(handle, "MSP430_OpenDevice", lib.OpenDevice) &&
                            Resolve(handle, "MSP430_GetFoundDevice", lib.GetFoundDevice);
    // Either way to identify a chip is enough. Only when both are missing is it an error, and a
    // name recorded earlier is not replaced.
    if (!identify && !openDevice && missing == nullptr)
        missing = "MSP430_Identify";
    need("MSP430_Erase", lib.Erase);
    need("MSP430_EraseCheck", lib.EraseCheck);
    need("MSP430_Memory", lib.Memory);
    need("MSP430_Reset", lib.Reset);
    need("MSP430_Secure", lib.Secure);
    need("MSP430_Close", lib.Close);
    need("MSP430_Error_Number", lib.Error_Number);
    need("MSP430_Error_String", lib.Error_String);
    // The results are ignored because these two are optional; their slots stay null and are tested
    // below.
    Resolve(handle, "MSP430_Run", lib.Run);
    Resolve(handle, "MSP430_VerifyMem", lib.VerifyMem);
    if (missing != nullptr)
        return missing;

    // The wrappers call through this table, so it has to be filled before anyone uses ops.
    A::lib = lib;
    // Filled by position, so the order must follow the members of TargetOps. Erase and Reset have
    // the same signature, and swapping them would still compile. Null entries tell the caller that
    // the library lacks Run, VerifyMem or the opening with a password.
    ops = TargetOps{
        A::Initialize,
        A::FET_FwUpdate,
        A::GetExtVoltage,
        A::GetCurVCCT,
        A::VCC,
        A::Configure,
        identify ? A::Identify : A::IdentifyThroughOpenDevice,
        A::Erase,
        A::EraseCheck,
        A::Memory,
        A::Reset,
        A::Secure,
        A::Close,
        A::Error_Number,
        A::Error_String,
        lib.Run != nullptr ? A::Run : nullptr,
        lib.VerifyMem != nullptr ? A::VerifyMem : nullptr,
        openDevice ? A::IdentifyWithPassword : nullptr,
    };
    return nullptr;
}

}  // namespace

// Returns null on success, else the name of a missing function, a string literal that stays valid
// after the library is closed. The abi must match the library loaded: dlsym gives bare addresses,
// so a wrong width would go unnoticed here.
const char* ResolveLibraryOps(void* handle, TargetAbi abi, TargetOps& ops)
{
    return abi == TargetAbi::Long ? ResolveEntries<long>(handle, ops) : ResolveEntries<int32_t>(handle, ops);
}
