#include "programming_session.h"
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
