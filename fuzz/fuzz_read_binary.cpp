// Any file against any window shape, including windows far larger than any
// input: those get a one-byte buffer, which the reader must never touch
// because no input is long enough to hold their end.

#include <cstdint>
#include <cstdlib>

#include "fuzz_input_file.h"
#include "fuzz_windows.h"
#include "scripted_message_box.h"

namespace {

constexpr FuzzWindows kHugeWindows[] = {
    {0x1000, 0xFFFFFFFE, 0x0, 0xFFFFFFFF},
    {0x100000, 0x7FFFFFFF, 0x800000, 0xFFFFFFFE},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = WriteFuzzInput(data, size, ".bin");
    for (const FuzzWindows& w : kFuzzWindows)
    {
        ScriptedMessageBox box;
        CHexFile hex(&box);
        SetWindows(hex, w);
        FuzzBuffers buffers(w);
        int dataLoaded = -1, progLoaded = -1;
        int result = hex.ReadBinary(path, buffers.data.data(), buffers.prog.data(), &dataLoaded, &progLoaded);
        if (result != (dataLoaded | progLoaded))
            std::abort();
        // A loaded window holds the file's bytes at its addresses.
        if (dataLoaded == 1 && buffers.data[0] != data[w.dataStart])
            std::abort();
        if (progLoaded == 1 && buffers.prog[0] != data[w.progStart])
            std::abort();
    }
    for (const FuzzWindows& w : kHugeWindows)
    {
        CHexFile hex;
        SetWindows(hex, w);
        unsigned char spare[2] = {0x5A, 0xA5};
        if (hex.ReadBinary(path, spare, spare + 1) != 0 || spare[0] != 0x5A || spare[1] != 0xA5)
            std::abort();
    }
    return 0;
}
