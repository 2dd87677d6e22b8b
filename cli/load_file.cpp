#include "hexfile.h"
#include "programming_session.h"
#include "session_image.h"
#include "targetops.h"

using namespace session_image;

bool programming_session::load_file(buffer& code, buffer& info, int& code_loaded,
                                    int& info_loaded)
{
    CHexFile image(&boxes);
    set_device_windows(image, opts.device);
    code_loaded = 0;
    info_loaded = 0;
    int loaded = 0;
    switch (opts.file_type)
    {
    case file_type_intel_hex:
        loaded = image.ReadIntelHex(opts.file_name, info.data(), code.data(), &info_loaded, &code_loaded);
        break;
    case file_type_ti_txt:
        loaded = image.ReadTiTxt(opts.file_name, info.data(), code.data(), &info_loaded, &code_loaded);
        break;
    case file_type_binary:
        loaded = image.ReadBinary(opts.file_name, info.data(), code.data(), &info_loaded, &code_loaded);
        break;
    default:
        break;
    }
    file_error = image.SystemError();
    return loaded != 0;
}
