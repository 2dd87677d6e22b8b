/*
 * Opens a library, resolves its operations into one process-wide table and looks up the marker
 * symbols and optional hooks that describe it. Any step that fails goes through Fail, which
 * installs a table of failing stubs instead, so callers get a usable reference either way. That
 * reference is to the same object each time: a later load or refusal changes the table under
 * everyone who holds it.
 */
#include "targetloader.h"

#include <dlfcn.h>

#include "library_abi.h"
#include "library_file.h"

namespace {

// The table of the library loaded last; the failing table's Error_String
// reaches the loader's reason through g_reason.
TargetOps g_loaded{};
TargetAbi g_abi = TargetAbi::None;
bool g_simulator = false;
bool g_bootLoader = false;
// Optional hooks, null when the library does not export them; each use tests for null first.
void (*g_choosePart)(const char*) = nullptr;
void (*g_refuseSimulator)(const char*) = nullptr;
int (*g_lineIsSimulator)() = nullptr;
int (*g_firstDifference)(int32_t*, uint8_t*) = nullptr;
// Tells a refusal from a failed load, since both leave their text in g_reason.
bool g_refused = false;
std::string g_reason;

// A library that could not be loaded behaves like a probe that cannot be
// opened: every operation fails and the error text is the loader's reason.
int32_t FailInitialize(char*, int32_t*)
{
    // The stubs leave out-parameters and buffers unwritten, so their contents mean nothing after
    // this status.
    return TARGET_LOADER_ERROR;
}
int32_t FailFwUpdate(char*, MSP430_FwNotifyFunc, int32_t)
{
    return TARGET_LOADER_ERROR;
}
int32_t FailGetExtVoltage(int32_t*, int32_t*)
{
    return TARGET_LOADER_ERROR;
}
int32_t FailGetCurVCCT(int32_t*)
{
    return TARGET_LOADER_ERROR;
}
int32_t FailVCC(int32_t)
{
    return TARGET_LOADER_ERROR;
}
int32_t FailConfigure(int32_t, int32_t)
{
    return TARGET_LOADER_ERROR;
}
int32_t FailIdentify(char*, int32_t, int32_t)
{
    return TARGET_LOADER_ERROR;
}
int32_t FailErase(int32_t, int32_t, int32_t)
{
    return TARGET_LOADER_ERROR;
}
int32_t FailEraseCheck(int32_t, int32_t)
{
    return TARGET_LOADER_ERROR;
}
int32_t FailMemory(int32_t, char*, int32_t, int32_t)
{
    return TARGET_LOADER_ERROR;
}
int32_t FailReset(int32_t, int32_t, int32_t)
{
    return TARGET_LOADER_ERROR;
}
int32_t FailSecure()
{
    return TARGET_LOADER_ERROR;
}
int32_t FailClose(int32_t)
{
    return TARGET_LOADER_ERROR;
}
int32_t FailErrorNumber()
{
    // Unlike a real library's number, this one does not reset when read.
    return TARGET_LOADER_ERROR;
}
int32_t FailVerifyMem(int32_t, int32_t, const uint8_t*)
{
    return TARGET_LOADER_ERROR;
}
int32_t FailIdentifyWithPassword(const char*, int32_t, char*, int32_t, int32_t)
{
    return TARGET_LOADER_ERROR;
}
const char* FailErrorString(int32_t)
{
    // The pointer leads into g_reason, so it holds only until the next load or refusal changes
    // that string; callers copy the text.
    return g_reason.c_str();
}

// Filled by position, so the order must follow the members of TargetOps. The nullptr is Run, which
// callers must already expect to be absent.
constexpr TargetOps kFailingOps = {
    FailInitialize, FailFwUpdate,    FailGetExtVoltage,
    FailGetCurVCCT, FailVCC,         FailConfigure,
    FailIdentify,   FailErase,       FailEraseCheck,
    FailMemory,     FailReset,       FailSecure,
    FailClose,      FailErrorNumber, FailErrorString,
    nullptr,        FailVerifyMem,   FailIdentifyWithPassword,
};

// Resets every global, not just the table: a hook left from an earlier library would otherwise
// still be called and answer for the failed one.
const TargetOps& Fail(std::string reason)
{
    g_reason = std::move(reason);
    g_loaded = kFailingOps;
    g_abi = TargetAbi::None;
    g_simulator = false;
    g_bootLoader = false;
    g_choosePart = nullptr;
    g_refuseSimulator = nullptr;
    g_lineIsSimulator = nullptr;
    g_firstDifference = nullptr;
    g_refused = false;
    return g_loaded;
}

}  // namespace

const TargetOps& LoadTargetLibrary(const std::string& path)
{
    // A file we can name is checked first; a bare name that is not in the
    // current folder is left to the dynamic loader's search.
    const std::string file = LibraryPathToOpen(path);
    // A slash decides because dlopen takes such a name as a path and searches only for names
    // without one.
    if (file.find('/') != std::string::npos)
    {
        if (const std::string why = CheckLibraryFile(file); !why.empty())
            return Fail("Cannot load the target library \"" + path + "\": " + why);
    }

    // Earlier libraries stay loaded: a caller may still hold their texts.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        // Reading dlerror also clears it, so the message is fetched once and kept for both the
        // null test and the text.
        const char* why = dlerror();
        return Fail("Cannot load the target library \"" + path +
                    "\": " + (why != nullptr ? why : "unknown reason"));
    }

    // Only the marker's presence counts, and it must be known before the operations are resolved
    // for that generation.
    const TargetAbi abi = dlsym(handle, "MSP430_HIL_MEMAP") != nullptr ? TargetAbi::Int32 : TargetAbi::Long;
    // Resolved into a local table, so a library that lacks an operation never becomes the loaded
    // one half filled.
    TargetOps ops{};
    if (const char* missing = ResolveLibraryOps(handle, abi, ops))
    {
        dlclose(handle);
        return Fail("The target library \"" + path + "\" lacks the operation " + missing);
    }
    // Nothing below can fail, so the table and all that describes it change together. The handle
    // is not closed from here on, because the table and hooks point into the library.
    g_reason.clear();
    g_refused = false;
    g_loaded = ops;
    g_abi = abi;
    g_simulator = dlsym(handle, "ZELKON_SIMULATED_PROBE") != nullptr;
    g_bootLoader = dlsym(handle, "ZELKON_BOOT_LOADER") != nullptr;
    // dlsym gives an untyped address, so each cast must match the exported function's real
    // signature.
    g_choosePart = reinterpret_cast<void (*)(const char*)>(dlsym(handle, "ZELKON_BSL_ChoosePart"));
    g_refuseSimulator = reinterpret_cast<void (*)(const char*)>(dlsym(handle, "ZELKON_BSL_RefuseSimulator"));
    g_lineIsSimulator = reinterpret_cast<int (*)()>(dlsym(handle, "ZELKON_BSL_LineIsSimulator"));
    g_firstDifference =
        reinterpret_cast<int (*)(int32_t*, uint8_t*)>(dlsym(handle, "ZELKON_BSL_FirstDifference"));
    return g_loaded;
}

TargetAbi LoadedTargetAbi()
{
    return g_abi;
}

// The answer can turn from false to true while the same library stays loaded, so it should not be
// cached before the line is open.
bool LoadedTargetIsSimulator()
{
    // The boot loader library knows once its line is open.
    return g_simulator || (g_lineIsSimulator != nullptr && g_lineIsSimulator() != 0);
}

bool TargetFirstDifference(int32_t& nAddress, uint8_t& nChip)
{
    // Without the hook both arguments stay as they were. VerifyRange checks the reported address
    // against its own range before using it.
    return g_firstDifference != nullptr && g_firstDifference(&nAddress, &nChip) != 0;
}

void TellTargetSimulatorRefused(const std::string& strBy)
{
    if (g_refuseSimulator != nullptr)
        g_refuseSimulator(strBy.c_str());
}

bool LoadedTargetIsBootLoader()
{
    return g_bootLoader;
}

void TellTargetChosenPart(const std::string& strModel)
{
    // Goes to the library loaded at this moment; one loaded later is not told.
    if (g_choosePart != nullptr)
        g_choosePart(strModel.c_str());
}

const TargetOps& RefuseTargetLibrary(const std::string& reason)
{
    // Fail has to come first: it clears g_refused, so a flag set before it would be lost and
    // TargetRefusal would return an empty string.
    const TargetOps& ops = Fail(reason);
    g_refused = true;
    return ops;
}

std::string TargetRefusal()
{
    return g_refused ? g_reason : std::string();
}
