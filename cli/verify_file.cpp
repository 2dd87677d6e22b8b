#include <string>

#include "hexfile.h"
#include "programming_session.h"
#include "session_image.h"

using namespace session_image;

void programming_session::verify_file()
{
    if (opts.fast)
        return verify_filled_runs();
    const device_properties& dev = opts.device;
    const std::string message = "Verification failed";
    const session_file& f = *file;

    warn_unverified_sections(f.code_loaded, f.info_loaded);
    // Information memory first, then code memory; the first difference
    // found is the one reported. The whole memory is compared, so a byte
    // the file leaves blank must be blank on the chip too.
    step_failure failure;
    if (f.info_loaded)
        failure =
            compare_with_chip(message, dev.info_start, f.info.data(), static_cast<int32_t>(f.info.size()));
    stop_point();
    if (!failure && f.code_loaded)
        failure =
            compare_with_chip(message, dev.code_start, f.code.data(), static_cast<int32_t>(f.code.size()));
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
