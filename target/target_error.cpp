/*
 * Turns the library's status codes into results that callers can branch on, and words the advice
 * for a probe that would not open. The two wrappers each run one operation, take 0 as success and
 * fetch the error only otherwise, so on success the caller's error keeps what it held before. The
 * advice depends on the loaded library as well as on the arguments.
 */
#include "target_error.h"

#include "targetloader.h"

TargetError TakeTargetError(const TargetOps& ops)
{
    TargetError error;
    error.nNumber = ops.Error_Number();
    const char* pszText = ops.Error_String(error.nNumber);
    // The text may be null, and building a std::string from a null pointer is undefined.
    error.strText = pszText ? pszText : "";
    return error;
}

std::string ProbeOpenAdvice(bool bSimulator, int32_t nError)
{
    // The order of the tests decides: a probe in use wins over everything, and the boot loader's
    // wiring advice wins over bSimulator.
    if (nError == MSP430_ERR_PROBE_IN_USE)
        return bSimulator ? "Another program holds the simulated probe (a zelkon-cli or Tarvon session, or "
                            "\"msp430sim bsl\" serving it): wait for it to end, then try again; \"msp430sim "
                            "show\" names the probe's connection."
                          : "Another program holds the probe (a zelkon-cli or Tarvon session, or a debugger): "
                            "wait for it to end or close it, then try again.";
    if (LoadedTargetIsBootLoader())
        return "Check: the port is the serial adapter's device path (ls /dev/ttyUSB* /dev/ttyACM*) and your "
               "user "
               "may open it (the dialout group: id -nG); the adapter's TX goes to the chip's boot loader RX "
               "pin "
               "and RX to its TX pin, DTR to RST, RTS to TEST, with a common ground, and the board is "
               "powered; "
               "\"zelkon-cli --version\" names the library in use.";
    if (bSimulator)
        return "Check: the simulated probes are USB (or TIUSB) and /dev/ttyACM0, /dev/ttyACM1, ... "
               "as \"msp430sim probes\" lists them; \"zelkon-cli --version\" names the library in use.";
    return "Check: the probe is plugged in and listed as /dev/ttyACM* (ls /dev/ttyACM*) and no other program "
           "uses it; the udev rule 70-zelkon-msp430-probes.rules is installed (/usr/lib/udev/rules.d or "
           "/etc/udev/rules.d) and your user is in the plugdev group (id -nG); \"zelkon-cli --version\" "
           "names the library in use.";
}

bool SwitchVerificationOn(const TargetOps& ops, TargetError& error)
{
    if (ops.Configure(MSP430_CONFIGURE_VERIFICATION, 1) == 0)
        return true;
    error = TakeTargetError(ops);
    // On a refused mode this returns true with error filled in, so callers must go by the result
    // and not by error.nNumber.
    return error.nNumber == MSP430_ERR_PARAMETER;
}

BlankCheckResult CheckBlank(const TargetOps& ops, int32_t nAddress, int32_t nLength, TargetError& error)
{
    if (ops.EraseCheck(nAddress, nLength) == 0)
        return BlankCheckResult::Blank;
    // Taken for NotBlank too, because only the number tells a finding from a failure.
    error = TakeTargetError(ops);
    return error.nNumber == MSP430_ERR_VERIFY ? BlankCheckResult::NotBlank : BlankCheckResult::Failed;
}
