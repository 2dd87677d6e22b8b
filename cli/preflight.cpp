// What a session checks before it opens the probe: everything that can fail
// without the chip fails while the chip is still as it was.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "chip_identity.h"
#include "chipcatalog.h"
#include "jtaglock.h"
#include "jtagpassword.h"
#include "locked_segment.h"
#include "programming_session.h"

void programming_session::check_before_connect()
{
    const device_properties& dev = opts.device;
    if (opts.write_file || opts.verify_file)
    {
        // Read once, here: the reader's questions come before the board is
        // powered, and the write and verify use these bytes.
        session_file f;
        f.code.assign(static_cast<size_t>(dev.code_size), 0xFF);
        f.info.assign(static_cast<size_t>(dev.info_size), 0xFF);
        f.code_filled.assign(f.code.size(), 0);
        f.info_filled.assign(f.info.size(), 0);
        if (!load_file(f.code, f.info, f.code_loaded, f.info_loaded, &f.code_filled, &f.info_filled))
            report(input_file_failure(), false);
        // An erase followed by nothing to write would leave the chip empty
        // and a verify of nothing would pass.
        if (!f.code_loaded && !f.info_loaded)
            report_finding("The file \"" + opts.file_name + "\" holds no data for the device's memories",
                           "The device was not touched.", false);
        file = std::move(f);
    }
    if (opts.write_file && opts.calibration_given)
        if (step_failure failure = calibration_range_failure(
                opts.cal_start, opts.cal_end, memory_holding(opts.cal_start, opts.cal_end) >= 0))
            report(failure, false);
    if (opts.write_file && !opts.set_password)
        if (step_failure failure = jtag_password_failure())
            report(failure, false);
    if (opts.write_file && opts.lock_info)
        if (step_failure failure = locked_segment_failure())
            report(failure, false);
    if (opts.serial_address >= 0)
    {
        const std::string error = serial_place_error();
        if (!error.empty())
            report_finding(error, "The device was not touched.", false);
    }
    warn_of_lost_calibration();
}

// An image holding the password signature locks the chip behind a password
// the next session must give: only with the user's word.
step_failure programming_session::jtag_password_failure() const
{
    const device_properties& dev = opts.device;
    if (!file)
        return {};
    int32_t words = 0;
    int64_t at = file->code_loaded ? JtagPasswordInImage(dev.name, static_cast<uint32_t>(dev.code_start),
                                                         file->code.data(), file->code.size(), words)
                                   : -1;
    if (at < 0 && file->info_loaded)
        at = JtagPasswordInImage(dev.name, static_cast<uint32_t>(dev.info_start), file->info.data(),
                                 file->info.size(), words);
    if (at < 0)
        return {};
    return {"The file would lock JTAG with a password: it holds 0xAAAA at the JTAG signature " +
                JtagLockAddressText(at) + " (a password of " + std::to_string(words) + " words).",
            false,
            {},
            "The device was not touched; give /setpassword to write it, and the password with /password= to "
            "open the chip afterwards."};
}

// /li keeps the locked segment from being written: image bytes there would
// fail the verification on every board, after the erase.
step_failure programming_session::locked_segment_failure() const
{
    const device_properties& dev = opts.device;
    if (!file || !file->info_loaded || !dev.has_info_memory())
        return {};
    const LockedSegment locked =
        LockedInfoSegment(dev.name, dev.info_start, dev.info_start + dev.info_size - 1);
    if (!locked.bPresent)
        return {};
    int64_t held = -1;
    int64_t count = 0;
    for (int64_t a = locked.nFirst; a <= locked.nLast; ++a)
        if (file->info_filled[static_cast<size_t>(a - dev.info_start)])
        {
            held = held < 0 ? a : held;
            ++count;
        }
    if (held < 0)
        return {};
    char text[160];
    std::snprintf(
        text, sizeof text,
        "\" holds %lld bytes in the locked information segment 0x%04X-0x%04X (the first at 0x%04llX), "
        "which /li keeps from being written",
        static_cast<long long>(count), locked.nFirst, locked.nLast, static_cast<long long>(held));
    char keep[48];
    std::snprintf(keep, sizeof keep, "/cal=0x%04X:0x%04X", locked.nFirst, locked.nLast);
    return {"The file \"" + opts.file_name + text,
            false,
            {},
            std::string("The device was not touched. Drop /li, or drop the bytes from the file (") + keep +
                " instead of /li keeps the chip's own bytes there)."};
}

// Said on standard error, so the transcript stays as it is: an erase (or a
// write over the segment) that takes the chip's factory calibration, which
// no file holds a copy of.
void programming_session::warn_of_lost_calibration()
{
    const ChipFacts* chip = FindChip(opts.device.name);
    if (chip == nullptr || !chip->HasFactoryCalibration() || opts.lock_info)
        return;
    const device_properties& dev = opts.device;
    // The range /cal= keeps is read before the erase and written back: only
    // with /w.
    const bool kept_by_cal = opts.calibration_given && opts.write_file;
    const auto kept = [&](int64_t a) { return kept_by_cal && a >= opts.cal_start && a <= opts.cal_end; };
    const auto written_over = [&](int64_t a) {
        if (!opts.write_file || !file || !file->info_loaded || a < dev.info_start ||
            a >= int64_t(dev.info_start) + dev.info_size)
            return false;
        const size_t i = static_cast<size_t>(a - dev.info_start);
        return file->info_filled[i] && file->info[i] != 0xFF;
    };
    // The bytes lost, as runs of addresses.
    std::vector<std::pair<int64_t, int64_t>> lost;
    for (int64_t a = chip->locked.nFirst; a <= chip->locked.nLast; ++a)
    {
        const bool over = written_over(a);
        if (kept(a) || (!opts.erase_all && !over))
            continue;
        if (!lost.empty() && lost.back().second == a - 1)
            lost.back().second = a;
        else
            lost.emplace_back(a, a);
    }
    if (lost.empty())
        return;
    char range[32];
    std::snprintf(range, sizeof range, "0x%04X-0x%04X", chip->locked.nFirst, chip->locked.nLast);
    char keep[48];
    std::snprintf(keep, sizeof keep, "/cal=0x%04X:0x%04X", chip->locked.nFirst, chip->locked.nLast);
    std::cerr << "WARNING: This session " << (opts.erase_all ? "erases" : "writes over")
              << " the factory calibration of the " << chip->szName << " (" << range
              << "), which no file holds a copy of. Give /li to keep it locked, or " << keep
              << " with /w to keep its bytes.";
    // A range that keeps part of the segment: which bytes go all the same.
    int64_t lost_count = 0;
    for (const auto& [first, last] : lost)
        lost_count += last - first + 1;
    if (kept_by_cal && lost_count < int64_t(chip->locked.nLast) - chip->locked.nFirst + 1)
    {
        int64_t count = 0;
        std::string runs;
        for (const auto& [first, last] : lost)
        {
            char run[32];
            std::snprintf(run, sizeof run, first == last ? "0x%04llX" : "0x%04llX-0x%04llX",
                          static_cast<unsigned long long>(first), static_cast<unsigned long long>(last));
            runs += (runs.empty() ? "" : ", ") + std::string(run);
            count += last - first + 1;
        }
        char given[48];
        std::snprintf(given, sizeof given, "/cal=0x%04X:0x%04X", static_cast<unsigned>(opts.cal_start),
                      static_cast<unsigned>(opts.cal_end));
        std::cerr << " " << given << " keeps only part of it: " << count << " bytes (" << runs
                  << ") are lost.";
    }
    std::cerr << "\n" << std::flush;
    // A user at the terminal says whether that is meant; a script goes on
    // with the warning it always had.
    if (isatty(STDIN_FILENO) == 0)
        return;
    const std::string question = std::string("Erase the factory calibration of the ") + chip->szName + " anyway?";
    if (boxes.Show(question, "", msgbox::Buttons::YesNo, msgbox::Icon::Warning) != msgbox::Answer::Yes)
        throw std::string("Stopped before the probe was opened: the factory calibration is kept. Give /li or ") +
            keep + " to keep it, or answer Y.";
}

void programming_session::check_chip_identity(const char* record, int32_t count)
{
    const device_properties& dev = opts.device;
    const ChipIdentity identity =
        CheckChipIdentity(record, count, dev.name, dev.code_start, int64_t(dev.code_start) + dev.code_size - 1);
    found_part = identity.strFoundPart;
    if (identity.bFailed)
        report_finding(identity.strText, "The device was not touched.", true);
    if (!identity.bMismatch)
        return;
    std::cerr << "WARNING: " << identity.strText << "\n" << std::flush;
    if (opts.any_device)
        return;
    report_finding(identity.strText,
                   "The device was not touched. Choose the part on the probe with /d=, or give /anydevice to "
                   "go on with it as the chosen part.",
                   true);
}
