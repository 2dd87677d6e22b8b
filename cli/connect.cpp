/*
 * Takes the session from a closed port to a powered and identified chip. connect() makes the
 * library calls in a fixed order: open the port, settle the probe's firmware, settle the supply,
 * choose the interface, identify the chip, switch verification on. The buffer filled by the
 * identification then supplies the recorded chip name and the final check against the chosen
 * device. Steps do not pass failures back: they hand them to the report functions, and the code
 * after such a call counts on it not returning.
 */
#include <algorithm>
#include <cstring>
#include <string>

#include "jtagpassword.h"
#include "msp430_values.h"
#include "programming_session.h"
#include "session_record.h"
#include "target_error.h"
#include "targetloader.h"
#include "targetops.h"
#include "to_c_buffer.h"

// A chip locked by a JTAG password: the user is told how to give it.
void programming_session::report_identify_error()
{
    TargetError error = TakeTargetError(GetTargetOps());
    if (error.nNumber == MSP430_ERR_WRONG_PASSWORD)
        error.strText += opts.jtag_password.empty()
                             ? "\nThe chip's JTAG is locked by a password: give it with /password=."
                             : "\nThe chip's JTAG is locked by another password than the one given.";
    report_error("Cannot identify a device", error, true);
}

// With /password= the chip is opened with it; false without one.
bool programming_session::identify_with_password(char* buffer, int32_t count)
{
    if (opts.jtag_password.empty())
        return false;
    const TargetOps& ops = GetTargetOps();
    // The call below goes through this pointer, so report_finding() must not come back here.
    if (ops.IdentifyWithPassword == nullptr)
        report_finding("Cannot identify a device", "The probe's library takes no JTAG password.", true);
    std::string password = JtagPasswordArgument(opts.jtag_password);
    // The length passed is the number of 16-bit words in the password, not the number of
    // characters in the argument text.
    const int32_t status = ops.IdentifyWithPassword(
        password.c_str(), static_cast<int32_t>(opts.jtag_password.size()), buffer, count, 0);
    std::fill(password.begin(), password.end(), '\0');
    if (status != 0)
        report_identify_error();
    return true;
}

void programming_session::connect()
{
    const TargetOps& ops = GetTargetOps();

    int32_t ver = 0;
    if (ops.Initialize(to_c_buffer(opts.port), &ver) != 0)
    {
        const TargetError error = TakeTargetError(ops);
        report_error("Could not open port \"" + opts.port + "\"",
                     {error.nNumber, error.strText + "\n" + ProbeOpenAdvice(LoadedTargetIsSimulator(), error.nNumber)},
                     false);
    }

    if (FirmwareNeedsUpdate(ver))
    {
        out << "Updating firmware...\n" << std::flush;
        if (ops.FET_FwUpdate(nullptr, nullptr, 0) != 0)
            report_error("Could not update firmware", true);
    }
    else
    {
        out << "MSP430 DLL version " << ver / 10000000 << "." << (ver / 100000) % 100 << "."
            << (ver / 1000) % 100 << "." << ver % 1000 << " .\n";
    }

    stop_point();

    int32_t vcct = 0;
    if (ops.GetCurVCCT(&vcct) != 0)
        report_error("Could not get current VCC voltage", true);

    int32_t power = MSP430_PROGRAMMING_VCC;
    int32_t pwr_state = 0;
    if (ops.GetExtVoltage(&power, &pwr_state) != 0)
        report_error("Could not get external voltage", true);

    out << "Currrent device voltage U=" << vcct << " mV.\n";
    out << "External voltage U=" << power << " mV.\n" << std::flush;

    // The probe supplies the target only when no external supply was found; a state without a case
    // of its own leaves the supply as it is. The low and high cases have no break because they end
    // the session's connect in report_finding().
    switch (pwr_state)
    {
    case MSP430_SUPPLY_NONE:
        out << "No external power. Setting power for target board to " << MSP430_PROGRAMMING_VCC << " mV.\n"
            << std::flush;
        power = MSP430_PROGRAMMING_VCC;
        if (ops.VCC(power) != 0)
            report_error("Could not set target power", true);
        break;
    // Findings of ours: the library's last call succeeded and has nothing to add.
    case MSP430_SUPPLY_LOW:
        report_finding("Detected power supply is too low",
                       "The target's own supply measures " + std::to_string(power) + " mV.", true);
    case MSP430_SUPPLY_HIGH:
        report_finding("Detected power supply is too high",
                       "The target's own supply measures " + std::to_string(power) + " mV.", true);
    default: break;
    }

    stop_point();
    if (opts.spy_bi_wire)
    {
        if (ops.Configure(MSP430_CONFIGURE_INTERFACE, MSP430_INTERFACE_SPY_BI_WIRE) != 0)
            report_error("Cannot configure device for SPIBIWIRE mode", true);
    }
    else if (ops.Configure(MSP430_CONFIGURE_INTERFACE, MSP430_INTERFACE_JTAG_ON_SBW_CHIP) != 0)
    {
        report_error("Cannot configure device for JTAG mode", true);
    }

    stop_point();
    char ident_buf[100] = {};
    // With a password the helper has already filled the buffer and returns true, so the plain
    // Identify is skipped. It returns false only when no password was given, never for a rejected
    // one.
    if (!identify_with_password(ident_buf, sizeof ident_buf) &&
        ops.Identify(ident_buf, sizeof ident_buf, 0) != 0)
        report_identify_error();

    // The record names the part found (the name field of the device record
    // at offset 4, up to 32 characters).
    constexpr size_t name_at = 4, name_size = 32;
    const char* name = ident_buf + name_at;
    // The name field may be full and then has no terminator, so strnlen() stops at 32; 4 + 32 = 36
    // stays within the 100-byte buffer.
    this_session().chip_found.assign(name, strnlen(name, name_size));

    stop_point();
    TargetError error;
    if (!SwitchVerificationOn(ops, error))
        report_error("Cannot configure the device", error, true);

    stop_point();
    // The database entry of /d= decides every address the session uses.
    check_chip_identity(ident_buf, sizeof ident_buf);
}
