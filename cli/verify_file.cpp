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

    step_failure failure;
    {
        buffer device_code(dev.code_size, 0xFF);
        buffer device_info(dev.info_size, 0xFF);
        buffer file_code(dev.code_size, 0xFF);
        buffer file_info(dev.info_size, 0xFF);
        int codeMemUpdated = 0;
        int dataMemUpdated = 0;

        // A read that failed must not pass for a match, whatever the buffer
        // happens to hold; its error is taken at once, before the next call.
        step_failure code_read, info_read;
        if (ops.Memory(dev.code_start, as_chars(device_code), dev.code_size, MSP430_MEMORY_READ) != 0)
            code_read = {message, true, TakeTargetError(ops), {}};
        if (ops.Memory(dev.info_start, as_chars(device_info), dev.info_size, MSP430_MEMORY_READ) != 0)
            info_read = {message, true, TakeTargetError(ops), {}};
        stop_point();

        if (!load_file(file_code, file_info, codeMemUpdated, dataMemUpdated))
        {
            failure = input_file_failure();
        }
        else
        {
            warn_unverified_sections(codeMemUpdated, dataMemUpdated);
            if (dataMemUpdated)
                failure = info_read ? info_read : difference(message, dev.info_start, file_info, device_info);
            if (!failure && codeMemUpdated)
                failure = code_read ? code_read : difference(message, dev.code_start, file_code, device_code);
        }
    }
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
