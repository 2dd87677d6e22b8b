#include "programming_session.h"
#include "stop_signals.h"
#include "targetops.h"

void programming_session::report_error(const std::string& message, bool close)
{
    // The library's text must be fetched before any other call replaces it.
    const TargetOps& ops = GetTargetOps();
    const char* text = ops.Error_String(ops.Error_Number());
    const std::string errdescr = text ? text : "";
    if (close)
    {
        restore_preserved();
        ops.Close(0);
    }
    throw message + "\nJTAG DLL had this to say: " + errdescr;
}

void programming_session::stop_point()
{
    const int signal = stop_signal();
    if (signal == 0)
        return;
    restore_preserved();
    GetTargetOps().Close(0);
    out << "JTAG connection closed.\n" << std::flush;
    throw "Session stopped by " + signal_name(signal);
}
