#include "programming_session.h"

#include <cstdlib>
#include <string>

namespace {

std::chrono::milliseconds fuse_wait_from_environment()
{
    const char* value = std::getenv("ZELKON_FUSE_DELAY_MS");
    if (value && *value)
    {
        char* end = nullptr;
        const long ms = std::strtol(value, &end, 10);
        if (*end == '\0' && ms >= 0)
            return std::chrono::milliseconds(ms);
    }
    return std::chrono::milliseconds(1000);
}

}  // namespace

programming_session::programming_session(const cli_options& options, CMessageBox& boxes,
                                         std::ostream& out)
    : fuse_wait(fuse_wait_from_environment()), opts(options), boxes(boxes), out(out)
{
}
