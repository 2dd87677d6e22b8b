// Intel HEX reader under any input; see fuzz_text_reader.h.

#include "fuzz_text_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzTextReader(data, size, ".hex", &CHexFile::ReadIntelHex, &CHexFile::WriteIntelHex);
}
