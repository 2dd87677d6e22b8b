#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "chipcatalog.h"
#include "hexfile.h"
#include "jtaglock.h"
#include "locked_segment.h"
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

int32_t programming_session::memory_holding(int64_t first, int64_t last) const
{
    const device_properties& dev = opts.device;
    const auto inside = [&](int32_t start, int32_t size) {
        return size > 0 && first >= start && last <= int64_t(start) + size - 1;
    };
    if (inside(dev.code_start, dev.code_size))
        return dev.code_start;
    if (inside(dev.info_start, dev.info_size))
        return dev.info_start;
    return -1;
}

// The calibration range's fault, if it has one: it must lie wholly in one
// of the two memories.
step_failure calibration_range_failure(int64_t first, int64_t last, bool inside_a_memory)
{
    if (inside_a_memory && first <= last)
        return {};
    char range_text[64];
    std::snprintf(range_text, sizeof range_text, "0x%04llX-0x%04llX", static_cast<long long>(first),
                  static_cast<long long>(last));
    if (last < first)
        return {"Could not read calibration memory!", false, {},
                std::string("The range ") + range_text + " ends before it starts."};
    return {"Could not read calibration memory!", false, {},
            std::string("The range ") + range_text + " lies in neither the code nor the information memory."};
}

// Copies the chip's calibration range into the image area that holds it, so
// that the write puts the chip's own values back after the erase.
step_failure programming_session::read_calibration(buffer& code, buffer& info)
{
    const device_properties& dev = opts.device;
    const int64_t first = opts.cal_start;
    const int64_t last = opts.cal_end;
    const int32_t area = memory_holding(first, last);
    if (step_failure failure = calibration_range_failure(first, last, area >= 0))
        return failure;
    const int32_t count = static_cast<int32_t>(last - first + 1);
    PreservedRange range;
    range.nAreaStart = area;
    range.nAreaSize = area == dev.code_start ? dev.code_size : dev.info_size;
    char* target = (area == dev.code_start ? as_chars(code) : as_chars(info)) + (first - area);
    if (GetTargetOps().Memory(opts.cal_start, target, count, MSP430_MEMORY_READ) != 0)
        return library_failure("Could not read calibration memory!");
    range.nFirst = opts.cal_start;
    range.bytes.assign(target, target + count);
    preserved = std::move(range);
    this_session().calibration_read = true;
    return {};
}

// /li keeps the locked segment as the chip has it; the file holds nothing
// there (checked before the probe was opened), so the image takes the chip's
// own bytes and the write and verify of the whole memory agree with it.
step_failure programming_session::read_locked_segment(buffer& info)
{
    const device_properties& dev = opts.device;
    const LockedSegment locked = LockedInfoSegment(dev.name, dev.info_start, dev.info_start + dev.info_size - 1);
    if (!locked.bPresent)
        return {};
    char* target = as_chars(info) + (locked.nFirst - dev.info_start);
    if (GetTargetOps().Memory(locked.nFirst, target, locked.nLast - locked.nFirst + 1, MSP430_MEMORY_READ) != 0)
        return library_failure("Could not read the locked information segment!");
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
    return compare_with_chip(message, address, expected.data(), static_cast<int32_t>(expected.size()));
}

int64_t programming_session::jtag_lock_in(const session_file& f) const
{
    const device_properties& dev = opts.device;
    // The chip's own signature decides, also when /anydevice writes another
    // part's image to it.
    const std::string& model = found_part.empty() ? dev.name : found_part;
    int64_t lock = f.code_loaded ? JtagLockInImage(model, dev.code_start, f.code.data(), f.code.size()) : -1;
    if (lock < 0 && f.info_loaded)
        lock = JtagLockInImage(model, dev.info_start, f.info.data(), f.info.size());
    return lock;
}

void programming_session::hold_back_lock_words(session_file& f)
{
    const int64_t lock = jtag_lock_in(f);
    if (lock < 0)
        return;
    const bool in_code = memory_holding(lock, lock + 3) == opts.device.code_start;
    buffer* image = in_code ? &f.code : &f.info;
    const int32_t start = in_code ? opts.device.code_start : opts.device.info_start;
    // Written as blank now, the words go on only after the countdown, the
    // user's last chance to keep the chip open.
    lock_words.address = lock;
    for (size_t i = 0; i < sizeof lock_words.bytes; ++i)
    {
        unsigned char& byte = (*image)[static_cast<size_t>(lock - start) + i];
        lock_words.bytes[i] = byte;
        byte = 0xFF;
    }
}

void programming_session::write_held_lock_words()
{
    if (lock_words.address < 0)
        return;
    if (GetTargetOps().Memory(static_cast<int32_t>(lock_words.address), reinterpret_cast<char*>(lock_words.bytes),
                              sizeof lock_words.bytes, MSP430_MEMORY_WRITE) != 0)
        report_error("Could not write the file's JTAG lock words at " + JtagLockAddressText(lock_words.address),
                     true);
    out << "Wrote the file's JTAG lock words at " << JtagLockAddressText(lock_words.address) << ".\n"
        << std::flush;
}

// The steps of the write, stopping at the first failure, which it returns.
step_failure programming_session::write_steps(session_file& f)
{
    const TargetOps& ops = GetTargetOps();
    const device_properties& dev = opts.device;
    buffer& code = f.code;
    buffer& info = f.info;

    if (!f.info_loaded)
        out << "WARNING: Info memory section not present in file!\n";
    if (!f.code_loaded)
        out << "WARNING: Program memory section not present in file!\n";
    out << std::flush;

    // Writing such an image is the same irreversible step as /blowjtag, so
    // it is taken only together with that switch, before anything is erased.
    if (!opts.blow_fuse)
    {
        const int64_t lock = jtag_lock_in(f);
        if (lock >= 0)
            return {"The file would lock JTAG: it holds 0x5555 0x5555 at the JTAG signature " +
                        JtagLockAddressText(lock) + ".",
                    false,
                    {},
                    "The device was not touched; give /blowjtag to write it."};
    }
    else
        hold_back_lock_words(f);

    if (opts.calibration_given)
        if (step_failure failure = read_calibration(code, info))
            return failure;
    if (opts.lock_info && f.info_loaded && !opts.fast)
        if (step_failure failure = read_locked_segment(info))
            return failure;
    if (opts.serial_address >= 0)
    {
        const std::string error = put_serial_number(f);
        if (!error.empty())
            return {error, false, {}, {}};
    }
    stop_point();
    if (opts.erase_code && ops.Erase(MSP430_ERASE_MAIN, dev.code_start, dev.code_size) != 0)
        return library_failure("Could not erase code memory!");
    if (opts.erase_code)
        chip_now = "Stopped after the erase: the code memory is blank, nothing of the file is written.";
    stop_point();
    // The code memory's range is passed here, unlike the erase without /w;
    // erasing all flash ignores the range anyway.
    if (opts.erase_all && ops.Erase(MSP430_ERASE_ALL, dev.code_start, dev.code_size) != 0)
        return library_failure("Could not erase all memories!");
    if (opts.erase_all)
        chip_now = "Stopped after the erase: the chip's flash is blank, nothing of the file is written.";
    stop_point();
    if (opts.fast)
        return write_filled_runs(f);
    if (f.code_loaded && ops.Memory(dev.code_start, as_chars(code), dev.code_size, MSP430_MEMORY_WRITE) != 0)
        return library_failure("Could not write to device flash code memory!");
    if (f.code_loaded)
        chip_now = written_not_verified;
    stop_point();
    if (f.info_loaded && ops.Memory(dev.info_start, as_chars(info), dev.info_size, MSP430_MEMORY_WRITE) != 0)
        return library_failure("Could not write to device flash info memory!");
    chip_now = written_not_verified;
    stop_point();
    if (opts.verify_file)
    {
        // Information memory first, then code memory; the first difference
        // found is the one reported.
        const std::string message = written_verify_failure;
        if (f.info_loaded)
            if (step_failure failure = compare_with_device(dev.info_start, info, message))
                return failure;
        if (f.code_loaded)
            if (step_failure failure = compare_with_device(dev.code_start, code, message))
                return failure;
    }
    return {};
}

void programming_session::write_file()
{
    // The image is released before the error is reported.
    step_failure failure = write_steps(*file);
    file.reset();
    // Flash bits are only cleared by a write: over a programmed chip the
    // file's ones stay zeros wherever the chip had them.
    const ChipFacts* chip = FindChip(opts.device.name);
    if (failure && !failure.library && failure.message == written_verify_failure && !opts.erase_code &&
        !opts.erase_all && (chip == nullptr || chip->memory == ChipMemory::Flash))
        failure.cause += "\nThe chip was not erased before the write: give /eall or /ec with /w unless it "
                         "was blank.";
    if (failure)
        report(failure, true);
    chip_now = opts.verify_file ? "Stopped after the write and verify: the file is written and verified."
                                : "Stopped after the write: the file is written.";
    stop_point();
    // An image without data for the range's memory did not write it back.
    if (!restore_preserved())
        report_error("Could not write calibration memory back!", true);
    out << "Wrote file \"" << opts.file_name << "\" to device memory.\n" << std::flush;
}
