/*
 * Replaces close() so that a test can have one successful close reported as an EIO failure.
 */
#include "close_fault.h"

#include <cerrno>

#include <dlfcn.h>

namespace {

bool g_armed = false;
bool g_used = false;

}  // namespace

void FailNextClose()
{
    g_armed = true;
    g_used = false;
}

bool CloseFailureUsed()
{
    return g_used;
}

// This program's close() stands in front of the C library's.
extern "C" int close(int fd)
{
    using CloseFunction = int (*)(int);
    static const auto realClose = reinterpret_cast<CloseFunction>(dlsym(RTLD_NEXT, "close"));
    const int result = realClose(fd);
    // A close that really fails passes through and leaves the fault armed for the next one.
    if (g_armed && result == 0)
    {
        g_armed = false;
        g_used = true;
        errno = EIO;
        return -1;
    }
    return result;
}
