#include "programming_session.h"

// The fuse countdown waits one second per step. Only the test build of the
// program (zelkon-cli-test, never installed) is compiled with a shorter wait:
// nothing a user can set shortens the one chance to stop the fuse blow.
#ifndef ZELKON_FUSE_WAIT_MS
#define ZELKON_FUSE_WAIT_MS 1000
#endif
#ifndef ZELKON_SERIAL_LOCK_WAIT_MS
#define ZELKON_SERIAL_LOCK_WAIT_MS 10000
#endif

programming_session::programming_session(const cli_options& options, CMessageBox& boxes, std::ostream& out)
    : fuse_wait(ZELKON_FUSE_WAIT_MS), serial_lock_wait(ZELKON_SERIAL_LOCK_WAIT_MS), opts(options),
      boxes(boxes), out(out)
{
}
