// Calls a debug library the way a client does with no probe attached and
// prints one row per call: the call, its result, what it gave back, and the
// error number read twice (the library resets it on the first read). Run
// against the vendor's library and against the simulator with its probe
// unplugged, the two outputs must be the same row for row; the libraries'
// texts are not printed, as their wording may differ.
//
//   call_table LIBRARY

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "msp430.h"

namespace {

void* g_library = nullptr;

template <typename F>
F Op(const char* name)
{
    void* symbol = dlsym(g_library, name);
    if (symbol == nullptr)
    {
        std::printf("missing %s\n", name);
        std::exit(2);
    }
    return reinterpret_cast<F>(symbol);
}

#define OP(name) Op<decltype(&MSP430_##name)>("MSP430_" #name)

void Row(const std::string& call, int32_t result, const std::string& gave = {})
{
    const int32_t first = OP(Error_Number)();
    const int32_t second = OP(Error_Number)();
    std::printf("%-34s -> %3d%s  error %d, then %d\n", call.c_str(), result,
                gave.empty() ? "" : ("  " + gave).c_str(), first, second);
}

// Every call a programmer makes around a session, none of which needs a probe
// to answer.
void Calls(const char* phase)
{
    std::printf("-- %s\n", phase);
    char buffer[256] = {};
    int32_t a = 1234;
    int32_t b = 5678;
    Row("VCC(3000)", OP(VCC)(3000));
    Row("GetCurVCCT", OP(GetCurVCCT)(&a), "mV " + std::to_string(a));
    a = 1234;
    Row("GetExtVoltage", OP(GetExtVoltage)(&a, &b), "mV " + std::to_string(a) + " state " + std::to_string(b));
    Row("Configure(8, 1)", OP(Configure)(8, 1));
    Row("Configure(0, 1)", OP(Configure)(0, 1));
    char unknown[] = "DEVICE_UNKNOWN";
    char none[] = "";
    Row("OpenDevice(DEVICE_UNKNOWN)", OP(OpenDevice)(unknown, none, 0, 0, 0));
    Row("GetFoundDevice(112)", OP(GetFoundDevice)(buffer, 112));
    Row("Erase(2, 0xFFFE, 2)", OP(Erase)(2, 0xFFFE, 2));
    Row("Memory(0xC000, 16, read)", OP(Memory)(0xC000, buffer, 16, 1));
    Row("EraseCheck(0xC000, 16)", OP(EraseCheck)(0xC000, 16));
    const uint8_t blank[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    Row("VerifyMem(0xC000, 16)", OP(VerifyMem)(0xC000, 16, blank));
    Row("Reset(1, 1, 1)", OP(Reset)(1, 1, 1));
    Row("Run(1, 1)", OP(Run)(1, 1));
    Row("Secure", OP(Secure)());
    Row("FET_FwUpdate(none)", OP(FET_FwUpdate)(nullptr, nullptr, 0));
    Row("Close(0)", OP(Close)(0));
    Row("Close(0) again", OP(Close)(0));
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: call_table LIBRARY\n");
        return 2;
    }
    g_library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (g_library == nullptr)
    {
        std::fprintf(stderr, "call_table: %s\n", dlerror());
        return 2;
    }
    std::printf("-- fresh\n");
    Row("Error_Number", OP(Error_Number)());
    Calls("before Initialize");

    for (const char* port : {"USB", "TIUSB", "CDC", "/dev/ttyACM0", "LPT1"})
    {
        int32_t version = 4321;
        char name[64];
        std::snprintf(name, sizeof name, "%s", port);
        Row(std::string("Initialize(") + port + ")", OP(Initialize)(name, &version),
            "version " + std::to_string(version));
    }
    Calls("after a failed Initialize");

    int32_t count = 99;
    Row("GetNumberOfUsbIfs", OP(GetNumberOfUsbIfs)(&count), "count " + std::to_string(count));
    return 0;
}
