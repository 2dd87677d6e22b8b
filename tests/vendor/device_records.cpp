// Prints the device record the vendor's library fills from its device
// database for every entry, one line per entry: its position and the 184
// bytes in hexadecimal. The library fills it without a probe (MSP430_Device,
// once MSP430_Initialize made an instance, whether or not a probe answered);
// the fields that need an open chip stay 0.
//
//   device_records LIBRARY

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>

namespace {

using InitializeFn = int32_t (*)(const char*, int32_t*);
using DeviceFn = int32_t (*)(int32_t, uint8_t*, int32_t);

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: device_records LIBRARY\n");
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
    {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    const auto initialize = reinterpret_cast<InitializeFn>(dlsym(library, "MSP430_Initialize"));
    const auto device = reinterpret_cast<DeviceFn>(dlsym(library, "MSP430_Device"));
    if (initialize == nullptr || device == nullptr)
    {
        std::fprintf(stderr, "the library has no MSP430_Initialize or MSP430_Device\n");
        return 2;
    }
    int32_t version = 0;
    initialize("USB", &version);  // no probe: fails, but the database is loaded
    for (int32_t id = 0;; ++id)
    {
        uint8_t record[184] = {};
        if (device(id, record, sizeof record) != 0)
            break;
        std::printf("%d", id);
        for (uint8_t byte : record)
            std::printf(" %02X", byte);
        std::printf("\n");
    }
    return 0;
}
