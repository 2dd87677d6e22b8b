// The device database reader on any file: it either accepts entries that
// make sense as windows or throws its error; nothing else may happen.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "devicedatabase.h"
#include "fuzz_input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = WriteFuzzInput(data, size, ".ini");
    device_map devdb;
    try
    {
        read_device_database(path, devdb);
    }
    catch (const device_database_error& error)
    {
        if (error.what()[0] == '\0')
            std::abort();
    }
    for (const auto& [key, device] : devdb)
    {
        // An information size of 0 is a chip without information memory.
        if (key != device.name || device.code_size <= 0 || device.info_size < 0)
            std::abort();
        for (char c : key)
            if (c >= 'A' && c <= 'Z')
                std::abort();
    }
    return 0;
}
