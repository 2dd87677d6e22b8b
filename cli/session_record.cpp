/*
 * Slips two wrappers in front of the target library's calls so that the session's record fills
 * while the session runs. Each wrapper calls the saved original, notes the result in
 * this_session() and hands the status back unchanged. count_memory_traffic() wraps the operations
 * in force at the moment it is called.
 */
#include "session_record.h"

#include "targetloader.h"
#include "targetops.h"

namespace {

TargetOps g_counting;
int32_t (*g_memory)(int32_t, char*, int32_t, int32_t) = nullptr;
int32_t (*g_initialize)(char*, int32_t*) = nullptr;

int32_t noted_initialize(char* port, int32_t* version)
{
    const int32_t status = g_initialize(port, version);
    if (status == 0 && version != nullptr && this_session().library)
        this_session().library->version = *version;
    // The boot loader library knows the simulator's line only once it has it.
    if (this_session().library && LoadedTargetIsSimulator())
        this_session().library->simulator = true;
    return status;
}

int32_t counted_memory(int32_t address, char* buffer, int32_t count, int32_t rw)
{
    const int32_t status = g_memory(address, buffer, count, rw);
    // A failed call adds nothing to either total; any rw other than MSP430_MEMORY_WRITE counts as
    // a read.
    if (status == 0 && count > 0)
        (rw == MSP430_MEMORY_WRITE ? this_session().bytes_written : this_session().bytes_read) +=
            static_cast<uint64_t>(count);
    return status;
}

}  // namespace

session_record& this_session()
{
    static session_record record;
    return record;
}

void count_memory_traffic()
{
    // Wrapping twice would save counted_memory as its own original, and the next memory call would
    // recurse without end.
    if (g_memory != nullptr)
        return;
    g_counting = GetTargetOps();
    g_memory = g_counting.Memory;
    g_initialize = g_counting.Initialize;
    if (g_memory == nullptr || g_initialize == nullptr)
        return;
    g_counting.Memory = counted_memory;
    g_counting.Initialize = noted_initialize;
    SetTargetOps(&g_counting);
}
