#include <exception>
#include <thread>

#include "programming_session.h"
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
    connect();
    set_info_lock();
    if (opts.read_code || opts.read_info)
        read_to_file();
    erase_and_blank_check();
    if (opts.write_file)
        write_file();
    if (opts.verify_file && !opts.write_file)
        verify_file();
    if (opts.blow_fuse)
        blow_fuse();
    finish();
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
        if (ops.Erase(MSP430_ERASE_MAIN, dev.code_start, dev.code_size) != 0)
            report_error("Could not erase code memory", true);
        out << "Erased code memory.\n" << std::flush;
    }
    if (opts.erase_all && !opts.write_file)
    {
        if (ops.Erase(MSP430_ERASE_ALL, dev.info_start, dev.info_size) != 0)
            report_error("Could not erase all memories", true);
        out << "Erased all memories.\n" << std::flush;
    }

    if (opts.blank_check_code)
    {
        out << (is_blank(dev.code_start, dev.code_size, "code") ? "Code memory is blank.\n"
                                                                : "Code memory is NOT blank.\n")
            << std::flush;
    }
    if (opts.blank_check_info)
    {
        out << (is_blank(dev.info_start, dev.info_size, "information") ? "Information memory is blank.\n"
                                                                       : "Information memory is NOT blank.\n")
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
    case BlankCheckResult::Blank: return true;
    case BlankCheckResult::NotBlank: return false;
    case BlankCheckResult::Failed: break;
    }
    report_error("Could not blank check " + memory + " memory", error, true);
}

void programming_session::blow_fuse()
{
    // The countdown is the user's only chance to stop an irreversible step.
    for (int n = 3; n >= 0; --n)
    {
        out << "\rWARNING: About to irreversibly blow the JTAG fuse ... " << n << std::flush;
        std::this_thread::sleep_for(fuse_wait);
    }
    out << "\r" << std::string(63, ' ') << "\r" << std::flush;

    if (GetTargetOps().Secure() != 0)
        report_error("Securing device failed", true);
    secured = true;
    out << "Device JTAG disabled until universe enthropy stops increasing.\n" << std::flush;
}
