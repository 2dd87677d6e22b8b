#pragma once
// The body shared by the text-format harnesses: any input, any window shape,
// the reader must stay inside the buffers, and whatever it accepted must
// survive a write and a second read unchanged.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_input_file.h"
#include "fuzz_windows.h"
#include "scripted_message_box.h"

using FuzzReader = int (CHexFile::*)(std::string, unsigned char*, unsigned char*, int*, int*);
using FuzzWriter = int (CHexFile::*)(std::string, const unsigned char*, const unsigned char*);

inline int FuzzTextReader(const uint8_t* data, size_t size, const char* extension, FuzzReader read,
                          FuzzWriter write)
{
    const std::string path = WriteFuzzInput(data, size, extension);
    for (const FuzzWindows& w : kFuzzWindows)
    {
        ScriptedMessageBox box;
        box.answers = {msgbox::Answer::Yes, msgbox::Answer::No};
        CHexFile hex(&box);
        SetWindows(hex, w);
        FuzzBuffers buffers(w);
        int dataLoaded = -1, progLoaded = -1;
        if ((hex.*read)(path, buffers.data.data(), buffers.prog.data(), &dataLoaded, &progLoaded) != 1)
            continue;
        if (dataLoaded < 0 || dataLoaded > 1 || progLoaded < 0 || progLoaded > 1)
            std::abort();
        // Where windows overlap, the format's window order decides which
        // buffer a byte lands in, so a write and read need not restore both.
        if (Overlap(w))
            continue;

        const std::string copy = path + ".out" + extension;
        if ((hex.*write)(copy, buffers.data.data(), buffers.prog.data()) != 1)
            std::abort();
        FuzzBuffers again(w);
        if ((hex.*read)(copy, again.data.data(), again.prog.data(), &dataLoaded, &progLoaded) != 1)
            std::abort();
        if (buffers.data != again.data || buffers.prog != again.prog)
            std::abort();
    }
    return 0;
}
