#include "targetloader.h"

#include <dlfcn.h>

#include <cstring>

namespace {

// The table of the library loaded last; the substitutes below reach the
// library's optional operations and the loader's reason through these.
TargetOps g_loaded{};
std::string g_reason;
int32_t (*g_openDevice)(char*, char*, int32_t, int32_t, int32_t) = nullptr;
int32_t (*g_getFoundDevice)(char*, int32_t) = nullptr;
int32_t (*g_loadDeviceDb)(const char*) = nullptr;
int32_t (*g_initialize)(char*, int32_t*) = nullptr;

// A library that could not be loaded behaves like a probe that cannot be
// opened: every operation fails and the error text is the loader's reason.
int32_t FailInitialize(char*, int32_t*) { return TARGET_LOADER_ERROR; }
int32_t FailFwUpdate(char*, MSP430_FwNotifyFunc, int32_t) { return TARGET_LOADER_ERROR; }
int32_t FailGetExtVoltage(int32_t*, int32_t*) { return TARGET_LOADER_ERROR; }
int32_t FailGetCurVCCT(int32_t*) { return TARGET_LOADER_ERROR; }
int32_t FailVCC(int32_t) { return TARGET_LOADER_ERROR; }
int32_t FailConfigure(int32_t, int32_t) { return TARGET_LOADER_ERROR; }
int32_t FailIdentify(char*, int32_t, int32_t) { return TARGET_LOADER_ERROR; }
int32_t FailErase(int32_t, int32_t, int32_t) { return TARGET_LOADER_ERROR; }
int32_t FailEraseCheck(int32_t, int32_t) { return TARGET_LOADER_ERROR; }
int32_t FailMemory(int32_t, char*, int32_t, int32_t) { return TARGET_LOADER_ERROR; }
int32_t FailReset(int32_t, int32_t, int32_t) { return TARGET_LOADER_ERROR; }
int32_t FailSecure() { return TARGET_LOADER_ERROR; }
int32_t FailClose(int32_t) { return TARGET_LOADER_ERROR; }
int32_t FailErrorNumber() { return TARGET_LOADER_ERROR; }
const char* FailErrorString(int32_t) { return g_reason.c_str(); }

constexpr TargetOps kFailingOps = {
    FailInitialize, FailFwUpdate, FailGetExtVoltage, FailGetCurVCCT, FailVCC,
    FailConfigure,  FailIdentify, FailErase,         FailEraseCheck, FailMemory,
    FailReset,      FailSecure,   FailClose,         FailErrorNumber, FailErrorString,
};

// Newer library builds need their device database loaded before the chip
// can be identified; it belongs right after the probe is opened.
int32_t InitializeAndLoadDeviceDb(char* port, int32_t* version)
{
    int32_t status = g_initialize(port, version);
    if (status == 0)
        g_loadDeviceDb(nullptr);  // a missing database shows up as a failed identify, with its text
    return status;
}

// Newer library builds dropped MSP430_Identify: the same is done by opening
// whatever device is found and asking for its description.
int32_t IdentifyThroughOpenDevice(char* buffer, int32_t count, int32_t setId)
{
    char device[] = "DEVICE_UNKNOWN";
    char password[] = "";
    int32_t status = g_openDevice(device, password, 0, 0, setId);
    if (status != 0)
        return status;
    return g_getFoundDevice(buffer, count);
}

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

const TargetOps& Fail(std::string reason)
{
    g_reason = std::move(reason);
    g_loaded = kFailingOps;
    return g_loaded;
}

}  // namespace

const TargetOps& LoadTargetLibrary(const std::string& path)
{
    g_openDevice = nullptr;
    g_getFoundDevice = nullptr;
    g_loadDeviceDb = nullptr;
    g_initialize = nullptr;

    // Earlier libraries stay loaded: a caller may still hold their texts.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        const char* why = dlerror();
        return Fail("Cannot load the target library \"" + path + "\": " +
                    (why != nullptr ? why : "unknown reason"));
    }

    TargetOps ops{};
    const char* missing = nullptr;
    auto need = [&](const char* name, auto& slot) {
        if (missing == nullptr && !Resolve(handle, name, slot))
            missing = name;
    };
    need("MSP430_Initialize", ops.Initialize);
    need("MSP430_FET_FwUpdate", ops.FET_FwUpdate);
    need("MSP430_GetExtVoltage", ops.GetExtVoltage);
    need("MSP430_GetCurVCCT", ops.GetCurVCCT);
    need("MSP430_VCC", ops.VCC);
    need("MSP430_Configure", ops.Configure);
    if (!Resolve(handle, "MSP430_Identify", ops.Identify))
    {
        if (Resolve(handle, "MSP430_OpenDevice", g_openDevice) &&
            Resolve(handle, "MSP430_GetFoundDevice", g_getFoundDevice))
            ops.Identify = IdentifyThroughOpenDevice;
        else if (missing == nullptr)
            missing = "MSP430_Identify";
    }
    need("MSP430_Erase", ops.Erase);
    need("MSP430_EraseCheck", ops.EraseCheck);
    need("MSP430_Memory", ops.Memory);
    need("MSP430_Reset", ops.Reset);
    need("MSP430_Secure", ops.Secure);
    need("MSP430_Close", ops.Close);
    need("MSP430_Error_Number", ops.Error_Number);
    need("MSP430_Error_String", ops.Error_String);
    if (missing != nullptr)
    {
        dlclose(handle);
        g_openDevice = nullptr;
        g_getFoundDevice = nullptr;
        return Fail("The target library \"" + path + "\" lacks the operation " + missing);
    }

    if (Resolve(handle, "MSP430_LoadDeviceDb", g_loadDeviceDb))
    {
        g_initialize = ops.Initialize;
        ops.Initialize = InitializeAndLoadDeviceDb;
    }
    g_reason.clear();
    g_loaded = ops;
    return g_loaded;
}
