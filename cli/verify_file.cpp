#include <string>

#include "hexfile.h"
#include "programming_session.h"
#include "session_image.h"
#include "targetops.h"

using namespace session_image;

void programming_session::verify_file()
{
    const TargetOps& ops = GetTargetOps();
    const device_properties& dev = opts.device;

    std::string errorMsg;
    {
        buffer device_code(dev.code_size, 0xFF);
        buffer device_info(dev.info_size, 0xFF);
        buffer file_code(dev.code_size, 0xFF);
        buffer file_info(dev.info_size, 0xFF);
        int codeMemUpdated = 0;
        int dataMemUpdated = 0;

        // A read that failed must not pass for a match, whatever the buffer
        // happens to hold.
        const bool code_read =
            ops.Memory(dev.code_start, as_chars(device_code), dev.code_size, MSP430_MEMORY_READ) == 0;
        const bool info_read =
            ops.Memory(dev.info_start, as_chars(device_info), dev.info_size, MSP430_MEMORY_READ) == 0;
        stop_point();

        if (!load_file(file_code, file_info, codeMemUpdated, dataMemUpdated))
        {
            errorMsg = CHexFile::WithReason("Could not open input file!", file_error);
        }
        else
        {
            if (!dataMemUpdated)
                out << "WARNING: Info memory section not present in file and will NOT be "
                       "verified!\n";
            if (!codeMemUpdated)
                out << "WARNING: Program memory section not present in file and will NOT be "
                       "verified!\n";
            out << std::flush;
            const bool info_ok = !dataMemUpdated || (info_read && device_info == file_info);
            const bool code_ok = !codeMemUpdated || (code_read && device_code == file_code);
            if (!info_ok || !code_ok)
                errorMsg = "Verification failed";
        }
    }
    if (!errorMsg.empty())
        report_error(errorMsg, true);
    out << "Contents of file \"" << opts.file_name << "\" match device memory.\n" << std::flush;
}
