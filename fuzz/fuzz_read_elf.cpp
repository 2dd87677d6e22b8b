// ELF reader under any input and any window shape: it stays inside the
// buffers, and a file it refuses leaves them as they were (every question
// about bytes outside the windows is answered Yes, so only a refusal ends a
// read early).

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "fuzz_input_file.h"
#include "fuzz_windows.h"
#include "scripted_message_box.h"

namespace {

bool Blank(const std::vector<unsigned char>& buf)
{
    return std::all_of(buf.begin(), buf.end(), [](unsigned char b) { return b == 0xFF; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = WriteFuzzInput(data, size, ".elf");
    for (const FuzzWindows& w : kFuzzWindows)
    {
        ScriptedMessageBox box;
        box.answers = {msgbox::Answer::Yes};
        CHexFile hex(&box);
        SetWindows(hex, w);
        FuzzBuffers buffers(w);
        int dataLoaded = -1, progLoaded = -1;
        const int result =
            hex.ReadElf(path, buffers.data.data(), buffers.prog.data(), &dataLoaded, &progLoaded);
        if (result == 1 && (dataLoaded < 0 || dataLoaded > 1 || progLoaded < 0 || progLoaded > 1))
            std::abort();
        if (result == 0 && (!Blank(buffers.data) || !Blank(buffers.prog) || box.shown.size() != 1))
            std::abort();
        if (result != 0 && result != 1)
            std::abort();

        // The graphical variant reads the same bytes.
        ScriptedMessageBox graphicalBox;
        graphicalBox.answers = {msgbox::Answer::Yes};
        CHexFile graphical(&graphicalBox);
        SetWindows(graphical, w);
        FuzzBuffers again(w);
        if (graphical.ReadElf(path, again.data.data(), again.prog.data()) != result ||
            again.data != buffers.data || again.prog != buffers.prog)
            std::abort();
    }
    return 0;
}
