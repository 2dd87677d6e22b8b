/*
 * Ends a session that failed or was stopped. The report functions build a two-line std::string and
 * throw it, after putting the preserved range back and closing the connection when close is set.
 * None of them returns, so callers need no code after them.
 */
#include <cstdio>

#include "programming_session.h"
#include "stop_signals.h"
#include "targetops.h"

void programming_session::close_for_error()
{
    // The restore needs the connection still open, so it comes before Close. Its result is not
    // looked at, because an error is already on its way out.
    restore_preserved();
    GetTargetOps().Close(0);
}

void programming_session::report_error(const std::string& message, bool close)
{
    // Taken at once: reading the number resets it, and any later call could
    // replace it.
    report_error(message, TakeTargetError(GetTargetOps()), close);
}

void programming_session::report_error(const std::string& message, const TargetError& error, bool close)
{
    if (close)
        close_for_error();
    throw message + "\nJTAG DLL had this to say: " + error.strText;
}

void programming_session::report_finding(const std::string& message, const std::string& cause, bool close)
{
    if (close)
        close_for_error();
    throw cause.empty() ? message : message + "\n" + cause;
}

void programming_session::report(const step_failure& failure, bool close)
{
    if (failure.library)
        report_error(failure.message, failure.error, close);
    report_finding(failure.message, failure.cause, close);
}

void programming_session::stop_point()
{
    const int signal = stop_signal();
    if (signal == 0)
        return;
    // Unlike the report functions, a stop has no close flag: it restores and closes every time.
    restore_preserved();
    GetTargetOps().Close(0);
    out << "JTAG connection closed.\n" << std::flush;
    throw "Session stopped by " + signal_name(signal) + "\n" + chip_now;
}
