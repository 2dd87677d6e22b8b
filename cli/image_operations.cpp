// The session's operations that move whole memories between the chip and a
// programming file: read to file, write (with calibration preservation and
// verification) and the stand-alone verify.

#include <algorithm>
#include <cstdint>

#include "hexfile.h"
#include "programming_session.h"
#include "targetops.h"

namespace {

char* as_chars(std::vector<unsigned char>& b)
{
    return reinterpret_cast<char*>(b.data());
}

// Both ends are inclusive: start 0xC000 with size 0x4000 gives 0xC000 to 0xFFFF. The sum is made
// in unsigned arithmetic, where passing the signed 32-bit limit is well defined.
void set_window(uint32_t& first, uint32_t& last, int32_t start, int32_t size)
{
    first = static_cast<uint32_t>(start);
    last = static_cast<uint32_t>(start) + static_cast<uint32_t>(size) - 1;
}

// A window whose end lies below its start holds nothing. At start 0 the end
// start - 1 would wrap to the top of the address space, so the empty window
// is moved up by one.
void set_empty_window(uint32_t& first, uint32_t& last, int32_t start)
{
    // Start 0x1000 gives the window 0x1000 to 0x0FFF; start 0 gives 1 to 0.
    first = start == 0 ? 1u : static_cast<uint32_t>(start);
    last = first - 1;
}

// The windows tie file addresses to the buffers, so they must describe the same start and size as
// the buffers passed along with the image.
void set_device_windows(CHexFile& image, const device_properties& dev)
{
    set_window(image.m_progStart, image.m_progEnd, dev.code_start, dev.code_size);
    set_window(image.m_dataStart, image.m_dataEnd, dev.info_start, dev.info_size);
}

}  // namespace

// Reads each requested memory whole and opens its window in the image; a memory that was not
// requested gets an empty window instead, which keeps its filler bytes out of the saved file. Both
// buffers go to the writer in either case, so the windows alone tell it what counts.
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
        set_window(image.m_progStart, image.m_progEnd, dev.code_start, dev.code_size);
    }
    else
    {
        set_empty_window(image.m_progStart, image.m_progEnd, dev.code_start);
    }
    if (opts.read_info)
    {
        if (ops.Memory(dev.info_start, as_chars(info), dev.info_size, MSP430_MEMORY_READ) != 0)
            report_error("Could not read information memory", true);
        set_window(image.m_dataStart, image.m_dataEnd, dev.info_start, dev.info_size);
    }
    else
    {
        set_empty_window(image.m_dataStart, image.m_dataEnd, dev.info_start);
    }

    // Stays 0 for a file type without a writer here, so such a type ends in the same error as a
    // failed save.
    int saved = 0;
    switch (opts.file_type)
    {
    case file_type_intel_hex:
        saved = image.WriteIntelHex(opts.file_name, info.data(), code.data());
        break;
    case file_type_ti_txt:
        saved = image.WriteTiTxt(opts.file_name, info.data(), code.data());
        break;
    case file_type_binary:
        saved = image.WriteBinary(opts.file_name, info.data(), code.data());
        break;
    default:
        break;
    }
    if (!saved)
        report_error("Could not store the data read from the device in file \"" +
                         opts.file_name + "\"",
                     true);
    out << "Read target device memory and stored data in \"" << opts.file_name << "\".\n"
        << std::flush;
}

// Reads the programming file into buffers the caller has sized to the device's two memories and
// filled with 0xFF, the value of erased flash. The two flags tell the caller which memories the
// file has data for; they are cleared first, so they are defined even when the result is false.
bool programming_session::load_file(buffer& code, buffer& info, int& code_loaded,
                                    int& info_loaded)
{
    CHexFile image(&boxes);
    set_device_windows(image, opts.device);
    code_loaded = 0;
    info_loaded = 0;
    switch (opts.file_type)
    {
    // The readers take information memory before code memory, for the buffers and for the flags
    // alike, which is the reverse of this method's own parameter order.
    case file_type_intel_hex:
        return image.ReadIntelHex(opts.file_name, info.data(), code.data(), &info_loaded,
                                  &code_loaded) != 0;
    case file_type_ti_txt:
        return image.ReadTiTxt(opts.file_name, info.data(), code.data(), &info_loaded,
                               &code_loaded) != 0;
    case file_type_binary:
        return image.ReadBinary(opts.file_name, info.data(), code.data(), &info_loaded,
                                &code_loaded) != 0;
    default:
        return false;
    }
}

// Copies the chip's calibration range into the image area that holds it, so
// that the write puts the chip's own values back after the erase.
bool programming_session::read_calibration(buffer& code, buffer& info)
{
    // Both ends of the range are inclusive, and it must lie wholly within one of the two memories;
    // a range that is reversed or crosses a border is refused. With information memory at 0x1000,
    // the range 0x10F8 to 0x10FF is 8 bytes read to offset 0xF8 of info.
    const device_properties& dev = opts.device;
    // Held in 64 bits so that neither the count nor the end of a memory can overflow while being
    // compared.
    const int64_t first = opts.cal_start;
    const int64_t last = opts.cal_end;
    if (last < first)
        return false;
    const int32_t count = static_cast<int32_t>(last - first + 1);

    const auto inside = [&](int32_t start, int32_t size) {
        return first >= start && last <= int64_t(start) + size - 1;
    };
    char* target = nullptr;
    if (inside(dev.code_start, dev.code_size))
        target = as_chars(code) + (first - dev.code_start);
    else if (inside(dev.info_start, dev.info_size))
        target = as_chars(info) + (first - dev.info_start);
    else
        return false;
    return GetTargetOps().Memory(opts.cal_start, target, count, MSP430_MEMORY_READ) == 0;
}

// Reads back as many bytes as expected holds and compares them all, filler included. A failed read
// counts as a difference, so the caller cannot tell the two apart.
bool programming_session::device_matches(int32_t address, const buffer& expected)
{
    buffer device(expected.size(), 0xFF);
    const int32_t size = static_cast<int32_t>(device.size());
    if (GetTargetOps().Memory(address, as_chars(device), size, MSP430_MEMORY_READ) != 0)
        return false;
    return device == expected;
}

// The order protects what the erase would destroy: the file is loaded first, so an unreadable one
// leaves the chip untouched, and the calibration bytes are fetched while the chip still has them.
// They overwrite the file's bytes in the image, so the later write and verification both use the
// chip's values for that range.
void programming_session::write_file()
{
    const TargetOps& ops = GetTargetOps();
    const device_properties& dev = opts.device;

    // Every step stops at its first failure; the buffers are released before
    // the error is reported.
    std::string errorMsg;
    {
        buffer code(dev.code_size, 0xFF);
        buffer info(dev.info_size, 0xFF);
        int codeMemUpdated = 0;
        int dataMemUpdated = 0;

        // A return inside the lambda leaves only the lambda; control then passes the end of the
        // block, which frees the buffers, and reaches the one place that reports errorMsg.
        [&] {
            if (!load_file(code, info, codeMemUpdated, dataMemUpdated))
            {
                errorMsg = "Could not open input file!";
                return;
            }
            // A missing section is only a warning: that memory is then neither written nor
            // verified below.
            if (!dataMemUpdated)
                out << "WARNING: Info memory section not present in file!\n";
            if (!codeMemUpdated)
                out << "WARNING: Program memory section not present in file!\n";
            out << std::flush;

            // A range starting at address 0 is never preserved.
            if (opts.cal_start != 0 && opts.cal_end != 0 && !read_calibration(code, info))
            {
                errorMsg = "Could not read calibration memory!";
                return;
            }
            // Nothing is erased unless an option asks for it, and the two erase options are
            // independent: with both set, both erases run.
            if (opts.erase_code &&
                ops.Erase(MSP430_ERASE_MAIN, dev.code_start, dev.code_size) != 0)
            {
                errorMsg = "Could not erase code memory!";
                return;
            }
            if (opts.erase_all &&
                ops.Erase(MSP430_ERASE_ALL, dev.code_start, dev.code_size) != 0)
            {
                errorMsg = "Could not erase all memories!";
                return;
            }
            // The whole memory is written, not just the file's bytes, so gaps in the file go out
            // as whatever the buffer holds there.
            if (codeMemUpdated &&
                ops.Memory(dev.code_start, as_chars(code), dev.code_size, MSP430_MEMORY_WRITE) != 0)
            {
                errorMsg = "Could not write to device flash code memory!";
                return;
            }
            if (dataMemUpdated &&
                ops.Memory(dev.info_start, as_chars(info), dev.info_size, MSP430_MEMORY_WRITE) != 0)
            {
                errorMsg = "Could not write to device flash info memory!";
                return;
            }
            if (opts.verify_file)
            {
                bool same = true;
                if (dataMemUpdated && !device_matches(dev.info_start, info))
                    same = false;
                if (codeMemUpdated && !device_matches(dev.code_start, code))
                    same = false;
                if (!same)
                    errorMsg = "Could not verify written data!";
            }
        }();
    }
    if (!errorMsg.empty())
        report_error(errorMsg, true);
    out << "Wrote file \"" << opts.file_name << "\" to device memory.\n" << std::flush;
}

// Reads both memories from the chip, loads the file into a second pair of buffers and compares
// whole memories. Every buffer starts as 0xFF, so a failed read could look like a blank chip
// matching a blank image; the results of the reads are therefore kept and tested with the
// comparison.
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
        const bool code_read = ops.Memory(dev.code_start, as_chars(device_code), dev.code_size,
                                          MSP430_MEMORY_READ) == 0;
        const bool info_read = ops.Memory(dev.info_start, as_chars(device_info), dev.info_size,
                                          MSP430_MEMORY_READ) == 0;

        if (!load_file(file_code, file_info, codeMemUpdated, dataMemUpdated))
        {
            errorMsg = "Could not open input file!";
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
            // A memory absent from the file passes without a look at its read: for a file with
            // code only, a failed information read does not matter, while a failed code read fails
            // the verification.
            const bool info_ok = !dataMemUpdated || (info_read && device_info == file_info);
            const bool code_ok = !codeMemUpdated || (code_read && device_code == file_code);
            if (!info_ok || !code_ok)
                errorMsg = "Verification failed";
        }
    }
    // Reported only here, after the block has released all four buffers.
    if (!errorMsg.empty())
        report_error(errorMsg, true);
    out << "Contents of file \"" << opts.file_name << "\" match device memory.\n" << std::flush;
}
