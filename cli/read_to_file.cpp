/*
 * Copies the chosen memories of the connected chip into one image file. Each chosen memory is read
 * whole into its buffer, a window tells the CHexFile which part of that buffer counts, and one
 * Write then saves both. A failed read, a failed save or a stop signal leaves by an exception, so
 * the hash and the closing message come only after a successful save.
 */
#include <cstdint>

#include "hexfile.h"
#include "programming_session.h"
#include "session_image.h"
#include "session_record.h"
#include "sha256.h"
#include "targetops.h"

using namespace session_image;

void programming_session::read_to_file()
{
    const TargetOps& ops = GetTargetOps();
    const device_properties& dev = opts.device;

    CHexFile image(&boxes);
    buffer code(dev.code_size, 0xFF);
    buffer info(dev.info_size, 0xFF);

    if (opts.read_code)
    {
        if (ops.Memory(dev.code_start, as_chars(code), dev.code_size, MSP430_MEMORY_READ) != 0)
            report_error("Could not read code memory", true);
        // A stop after either read ends the session before Write is called, so the output file is
        // not touched.
        stop_point();
    }
    // A memory not read is an empty window at its own start, which a TI-TXT
    // file still names.
    image.SetProgWindow(static_cast<uint32_t>(dev.code_start),
                        opts.read_code ? static_cast<uint32_t>(dev.code_size) : 0);
    if (opts.read_info && !dev.has_info_memory())
        out << no_info_memory << std::flush;
    const bool info_read = opts.read_info && dev.has_info_memory();
    if (info_read)
    {
        if (ops.Memory(dev.info_start, as_chars(info), dev.info_size, MSP430_MEMORY_READ) != 0)
            report_error("Could not read information memory", true);
        stop_point();
    }
    image.SetDataWindow(static_cast<uint32_t>(dev.info_start),
                        info_read ? static_cast<uint32_t>(dev.info_size) : 0);

    // Starting at 0 makes file_type_none end like a failed save: Write is skipped and the report
    // below follows, with a cause only if the image has one.
    int saved = 0;
    if (opts.file_type != file_type_none)
        saved = image.Write(format_of(opts.file_type), opts.file_name, info.data(), code.data());
    if (!saved)
        report_finding("Could not store the data read from the device in file \"" + opts.file_name + "\"",
                       image.SystemError().empty()
                           ? std::string()
                           : "The file writer had this to say: " + image.SystemError(),
                       true);
    // Taken at once from the file just saved, for the record.
    this_session().file_sha256 = sha256_of_file(opts.file_name);
    out << "Read target device memory and stored data in \"" << opts.file_name << "\".\n" << std::flush;
}
