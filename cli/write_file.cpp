#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "hexfile.h"
#include "jtaglock.h"
#include "programming_session.h"
#include "session_record.h"
#include "session_image.h"
#include "targetops.h"

using namespace session_image;

namespace {

step_failure library_failure(const std::string& message)
{
    return {message, true, TakeTargetError(GetTargetOps()), {}};
}

}  // namespace

// Copies the chip's calibration range into the image area that holds it, so
// that the write puts the chip's own values back after the erase.
step_failure programming_session::read_calibration(buffer& code, buffer& info)
{
    const std::string message = "Could not read calibration memory!";
    const device_properties& dev = opts.device;
    const int64_t first = opts.cal_start;
    const int64_t last = opts.cal_end;
    char range_text[64];
    std::snprintf(range_text, sizeof range_text, "0x%04llX-0x%04llX", static_cast<long long>(first),
                  static_cast<long long>(last));
    if (last < first)
        return {message, false, {}, std::string("The range ") + range_text + " ends before it starts."};
    const int32_t count = static_cast<int32_t>(last - first + 1);

    const auto inside = [&](int32_t start, int32_t size) {
        return first >= start && last <= int64_t(start) + size - 1;
    };
    char* target = nullptr;
    PreservedRange range;
    if (inside(dev.code_start, dev.code_size))
    {
        target = as_chars(code) + (first - dev.code_start);
        range.nAreaStart = dev.code_start;
        range.nAreaSize = dev.code_size;
    }
    else if (inside(dev.info_start, dev.info_size))
    {
        target = as_chars(info) + (first - dev.info_start);
        range.nAreaStart = dev.info_start;
        range.nAreaSize = dev.info_size;
    }
    else
        return {message,
                false,
                {},
                std::string("The range ") + range_text +
                    " lies in neither the code nor the information memory."};
    if (GetTargetOps().Memory(opts.cal_start, target, count, MSP430_MEMORY_READ) != 0)
        return library_failure(message);
    range.nFirst = opts.cal_start;
    range.bytes.assign(target, target + count);
    preserved = std::move(range);
    this_session().calibration_read = true;
    return {};
}

bool programming_session::restore_preserved()
{
    if (!preserved)
        return true;
    const PreservedRange range = std::move(*preserved);
    preserved.reset();
    switch (RestorePreservedRange(GetTargetOps(), range))
    {
    case RestoreOutcome::Intact: break;
    case RestoreOutcome::Restored: out << "Calibration memory restored.\n" << std::flush; break;
    case RestoreOutcome::Failed:
        this_session().calibration_lost = true;
        out << "Could not restore calibration memory! Its bytes were:\n"
            << FormatPreservedBytes(range) << "\n"
            << std::flush;
        return false;
    }
    return true;
}

step_failure programming_session::compare_with_device(int32_t address, const buffer& expected,
                                                      const std::string& message)
{
    buffer device(expected.size(), 0xFF);
    const int32_t size = static_cast<int32_t>(device.size());
    if (GetTargetOps().Memory(address, as_chars(device), size, MSP430_MEMORY_READ) != 0)
        return library_failure(message);
    return difference(message, address, expected, device);
}

// The steps of the write, stopping at the first failure, which it returns.
step_failure programming_session::write_steps(buffer& code, buffer& info)
{
    const TargetOps& ops = GetTargetOps();
    const device_properties& dev = opts.device;

    int codeMemUpdated = 0;
    int dataMemUpdated = 0;
    // Which bytes the file gave: /fast writes only those, /serial= adds its own.
    buffer code_filled, info_filled;
    if (opts.fast || opts.serial_address >= 0)
    {
        code_filled.assign(code.size(), 0);
        info_filled.assign(info.size(), 0);
    }
    if (!load_file(code, info, codeMemUpdated, dataMemUpdated, &code_filled, &info_filled))
        return input_file_failure();
    if (!dataMemUpdated)
        out << "WARNING: Info memory section not present in file!\n";
    if (!codeMemUpdated)
        out << "WARNING: Program memory section not present in file!\n";
    out << std::flush;

    // Writing such an image is the same irreversible step as /blowjtag, so
    // it is taken only together with that switch, before anything is erased.
    if (!opts.blow_fuse)
    {
        int64_t lock =
            codeMemUpdated ? JtagLockInImage(dev.name, dev.code_start, code.data(), code.size()) : -1;
        if (lock < 0 && dataMemUpdated)
            lock = JtagLockInImage(dev.name, dev.info_start, info.data(), info.size());
        if (lock >= 0)
            return {"The file would lock JTAG: it holds 0x5555 0x5555 at the JTAG signature " +
                        JtagLockAddressText(lock) + ".",
                    false,
                    {},
                    "The device was not touched; give /blowjtag to write it."};
    }

    // A range starting at address 0 is never preserved.
    if (opts.cal_start != 0 && opts.cal_end != 0)
        if (step_failure failure = read_calibration(code, info))
            return failure;
    if (opts.serial_address >= 0)
    {
        const std::string error =
            put_serial_number(code, info, code_filled, info_filled, codeMemUpdated, dataMemUpdated);
        if (!error.empty())
            return {error, false, {}, {}};
    }
    stop_point();
    if (opts.erase_code && ops.Erase(MSP430_ERASE_MAIN, dev.code_start, dev.code_size) != 0)
        return library_failure("Could not erase code memory!");
    stop_point();
    // The code memory's range is passed here, unlike the erase without /w;
    // erasing all flash ignores the range anyway.
    if (opts.erase_all && ops.Erase(MSP430_ERASE_ALL, dev.code_start, dev.code_size) != 0)
        return library_failure("Could not erase all memories!");
    stop_point();
    if (opts.fast)
        return write_filled_runs(code, info, code_filled, info_filled, codeMemUpdated, dataMemUpdated);
    if (codeMemUpdated && ops.Memory(dev.code_start, as_chars(code), dev.code_size, MSP430_MEMORY_WRITE) != 0)
        return library_failure("Could not write to device flash code memory!");
    stop_point();
    if (dataMemUpdated && ops.Memory(dev.info_start, as_chars(info), dev.info_size, MSP430_MEMORY_WRITE) != 0)
        return library_failure("Could not write to device flash info memory!");
    stop_point();
    if (opts.verify_file)
    {
        // Information memory first, then code memory; the first difference
        // found is the one reported.
        const std::string message = "Could not verify written data!";
        if (dataMemUpdated)
            if (step_failure failure = compare_with_device(dev.info_start, info, message))
                return failure;
        if (codeMemUpdated)
            if (step_failure failure = compare_with_device(dev.code_start, code, message))
                return failure;
    }
    return {};
}

void programming_session::write_file()
{
    step_failure failure;
    {
        // The image is released before the error is reported.
        buffer code(opts.device.code_size, 0xFF);
        buffer info(opts.device.info_size, 0xFF);
        failure = write_steps(code, info);
    }
    if (failure)
        report(failure, true);
    stop_point();
    // An image without data for the range's memory did not write it back.
    if (!restore_preserved())
        report_error("Could not write calibration memory back!", true);
    out << "Wrote file \"" << opts.file_name << "\" to device memory.\n" << std::flush;
}
