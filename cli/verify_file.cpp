#include <string>

#include "hexfile.h"
#include "programming_session.h"
#include "session_image.h"
#include "targetops.h"

using namespace session_image;

void programming_session::verify_file()
{
    if (opts.fast)
        return verify_filled_runs();
    const TargetOps& ops = GetTargetOps();
    const device_properties& dev = opts.device;
    const std::string message = "Verification failed";
    const session_file& f = *file;

    step_failure failure;
    {
        buffer device_code(dev.code_size, 0xFF);
        buffer device_info(dev.info_size, 0xFF);
        // A read that failed is the failure: its error is taken at once, and
        // nothing is read or compared after it.
        if (ops.Memory(dev.code_start, as_chars(device_code), dev.code_size, MSP430_MEMORY_READ) != 0)
            failure = {message, true, TakeTargetError(ops), {}};
        else if (ops.Memory(dev.info_start, as_chars(device_info), dev.info_size, MSP430_MEMORY_READ) != 0)
            failure = {message, true, TakeTargetError(ops), {}};
        stop_point();

        if (!failure)
        {
            warn_unverified_sections(f.code_loaded, f.info_loaded);
            if (f.info_loaded)
                failure = difference(message, dev.info_start, f.info, device_info);
            if (!failure && f.code_loaded)
                failure = difference(message, dev.code_start, f.code, device_code);
        }
    }
    file.reset();
    if (failure)
        report(failure, true);
    out << "Contents of file \"" << opts.file_name << "\" match device memory.\n" << std::flush;
}

void programming_session::warn_unverified_sections(int code_loaded, int info_loaded)
{
    if (!info_loaded)
        out << "WARNING: Info memory section not present in file and will NOT be verified!\n";
    if (!code_loaded)
        out << "WARNING: Program memory section not present in file and will NOT be verified!\n";
    out << std::flush;
}
