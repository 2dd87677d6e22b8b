#include <unistd.h>

#include <exception>
#include <iostream>

#include "stop_signals.h"

#include "programming_session.h"
#include "session_record.h"
#include "targetops.h"

// The operations run in this order whatever the order of the switches, so
// that the fuse is blown only after everything else succeeded.
void programming_session::run()
{
    try
    {
        run_operations();
    }
    catch (const std::exception& e)
    {
        // Exhausted memory and the like end the session like any failed
        // step: the connection is closed and nothing preserved is lost.
        report_finding(e.what(), "", true);
    }
}

void programming_session::run_operations()
{
    check_before_connect();
    timed_step("connect", [&] { connect(); });
    stop_point();
    timed_step("info lock", [&] { set_info_lock(); });
    stop_point();
    if (opts.read_code || opts.read_info)
        timed_step("read", [&] { read_to_file(); });
    stop_point();
    erase_and_blank_check();
    stop_point();
    if (opts.write_file)
        timed_step("write", [&] { write_file(); });
    stop_point();
    if (opts.verify_file && !opts.write_file)
        timed_step("verify", [&] { verify_file(); });
    stop_point();
    if (opts.blow_fuse)
        timed_step("fuse", [&] { blow_fuse(); });
    stop_point();
    timed_step("post-session", [&] { finish(); });
}

void programming_session::set_info_lock()
{
    const TargetOps& ops = GetTargetOps();
    if (opts.lock_info)
    {
        if (ops.Configure(MSP430_CONFIGURE_LOCKED_SEGMENT, 0) != 0)
            report_error("Cannot lock the INFO memory", true);
        out << "INFO memory locked.\n" << std::flush;
    }
    else
    {
        if (ops.Configure(MSP430_CONFIGURE_LOCKED_SEGMENT, 1) != 0)
            report_error("Cannot unlock the INFO memory", true);
        out << "INFO memory unlocked.\n" << std::flush;
    }
}

void programming_session::erase_and_blank_check()
{
    const TargetOps& ops = GetTargetOps();
    const device_properties& dev = opts.device;

    // With /w the erase waits until the file is loaded and the calibration
    // range was saved from the chip.
    if (opts.erase_code && !opts.write_file)
    {
        timed_step("erase code", [&] {
            if (ops.Erase(MSP430_ERASE_MAIN, dev.code_start, dev.code_size) != 0)
                report_error("Could not erase code memory", true);
        });
        out << "Erased code memory.\n" << std::flush;
        chip_now = "Stopped after the erase: the code memory is blank.";
        stop_point();
    }
    if (opts.erase_all && !opts.write_file)
    {
        timed_step("erase all", [&] {
            if (ops.Erase(MSP430_ERASE_ALL, dev.info_start, dev.info_size) != 0)
                report_error("Could not erase all memories", true);
        });
        out << "Erased all memories.\n" << std::flush;
        chip_now = "Stopped after the erase: the chip's flash is blank.";
        stop_point();
    }

    if (opts.blank_check_code)
    {
        bool blank = false;
        timed_step("blank check code", [&] { blank = is_blank(dev.code_start, dev.code_size, "code"); });
        out << (blank ? "Code memory is blank.\n" : "Code memory is NOT blank.\n") << std::flush;
        stop_point();
    }
    if (opts.blank_check_info && !dev.has_info_memory())
    {
        out << no_info_memory << std::flush;
    }
    else if (opts.blank_check_info)
    {
        bool blank = false;
        timed_step("blank check info",
                   [&] { blank = is_blank(dev.info_start, dev.info_size, "information"); });
        out << (blank ? "Information memory is blank.\n" : "Information memory is NOT blank.\n")
            << std::flush;
    }
}

bool programming_session::is_blank(int32_t address, int32_t length, const std::string& memory)
{
    // A memory that is not blank is a finding, not a failure; the library
    // tells it by its verification error. Any other error is a failure.
    TargetError error;
    switch (CheckBlank(GetTargetOps(), address, length, error))
    {
    case BlankCheckResult::Blank: this_session().finding = "blank"; return true;
    case BlankCheckResult::NotBlank: this_session().finding = "not blank"; return false;
    case BlankCheckResult::Failed: break;
    }
    report_error("Could not blank check " + memory + " memory", error, true);
}

void programming_session::blow_fuse()
{
    // The countdown is the user's only chance to stop an irreversible step.
    // At a terminal it counts in place; in a log each count is a line of its
    // own, where carriage returns would run them together.
    const bool in_place = &out == &std::cout && isatty(STDOUT_FILENO) != 0;
    for (int n = 3; n >= 0; --n)
    {
        out << (in_place ? "\r" : "") << "WARNING: About to irreversibly blow the JTAG fuse ... " << n
            << (in_place ? "" : "\n") << std::flush;
        if (wait_unless_stopped(fuse_wait))
        {
            if (in_place)
                out << "\n" << std::flush;
            stop_point();
        }
    }
    if (in_place)
        out << "\r" << std::string(63, ' ') << "\r" << std::flush;
    stop_point();

    write_held_lock_words();
    if (GetTargetOps().Secure() != 0)
        report_error("Securing device failed", true);
    secured = true;
    this_session().fuse_blown = true;
    out << "Device JTAG disabled until universe enthropy stops increasing.\n" << std::flush;
}
