#include "hexfile.h"
#include "programming_session.h"
#include "session_image.h"
#include "targetops.h"

using namespace session_image;

bool programming_session::load_file(buffer& code, buffer& info, int& code_loaded, int& info_loaded)
{
    CHexFile image(&boxes);
    set_device_windows(image, opts.device);
    code_loaded = 0;
    info_loaded = 0;
    int loaded = 0;
    if (opts.file_type != file_type_none)
        loaded = image.Read(format_of(opts.file_type), opts.file_name, info.data(), code.data(), &info_loaded,
                            &code_loaded);
    file_error = image.SystemError();
    // A file made for another chip must not go unnoticed; the session goes on
    // with what the windows took (or fails for want of it).
    if (image.OutsideCount() != 0)
        out << "WARNING: " << image.OutsideText() << "\n" << std::flush;
    return loaded != 0;
}
