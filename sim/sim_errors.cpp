/*
 * Turns the library's error numbers into fixed English texts for either library generation. The
 * generation sets the end of the valid range, and error_text checks a number against that end
 * before it looks for a text. Texts valid in both generations are tried first, then those of the
 * current one, and a number in range without a text gets a general sentence. All the strings are
 * literals, so callers may keep the pointers and must not free them.
 */
#include "sim_errors.h"

namespace msp430sim {

int32_t invalid_error_number(library_generation generation)
{
    return generation == library_generation::legacy ? MSP430_ERR_INVALID_NUMBER_3_4
                                                    : MSP430_ERR_INVALID_NUMBER;
}

const char* not_initialized_text()
{
    return "The library is not initialized (call MSP430_Initialize first)";
}

const char* error_text(int64_t number, library_generation generation)
{
    // The first number past the valid range: 91 is invalid for the legacy generation but goes on
    // to the switches for the current one, whose end is 99.
    const int32_t invalid = invalid_error_number(generation);
    // The number is compared in its full 64 bits; cut down to 32, 4294967296 would become 0 and
    // read as no error.
    if (number < 0 || number >= invalid)
        return "Invalid error number";
    // There is no default, so a number without a text here goes on to the second switch and the
    // last return.
    switch (number)
    {
    case MSP430_ERR_NONE: return "No error";
    case MSP430_ERR_INITIALIZE: return "The interface could not be initialized";
    case MSP430_ERR_PARAMETER: return "Invalid parameter(s)";
    case MSP430_ERR_FIND_DEVICE: return "The device could not be found (no device opened)";
    case MSP430_ERR_UNKNOWN_DEVICE: return "Unknown device: no chip answered (is it there and powered?)";
    case MSP430_ERR_READ_MEMORY: return "The memory could not be read";
    case MSP430_ERR_WRITE_MEMORY: return "The memory could not be written";
    case MSP430_ERR_VCC: return "The supply voltage could not be set";
    case MSP430_ERR_RESET: return "The device could not be reset";
    case MSP430_ERR_ERASE: return "The memory could not be erased";
    case MSP430_ERR_VERIFY: return "Verification error: the memory does not hold what was expected";
    case MSP430_ERR_BLOW_FUSE: return "The security fuse could not be blown";
    case MSP430_ERR_FUSE_BLOWN:
        return "The security fuse of the device has been blown: JTAG access is no longer possible";
    case MSP430_ERR_NOT_SUPPORTED:
        return "Not supported by the interface, or the interface is not initialized";
    case MSP430_ERR_COMMUNICATION: return "Communication error with the probe";
    case MSP430_SUPPLY_NONE: return "No external supply voltage";
    case MSP430_SUPPLY_LOW: return "The external supply voltage is too low";
    case MSP430_SUPPLY_OK: return "The external supply voltage is fine";
    case MSP430_SUPPLY_HIGH: return "The external supply voltage is too high";
    case MSP430_ERR_PROBE_BOOTLOADER: return "The probe's firmware is erased: its boot loader is active";
    case MSP430_ERR_NO_PROBE: return "No probe was found on the given port";
    case MSP430_ERR_PROBE_IN_USE: return "The probe is already in use";
    case MSP430_ERR_ALREADY_RUNNING: return "The device is already running";
    case MSP430_ERR_BSL_LOCKED: return "The boot loader memory is locked";
    case MSP430_ERR_WRONG_PASSWORD: return "JTAG could not be opened: wrong password";
    case MSP430_ERR_INTERNAL: return "Internal error of the library";
    case MSP430_ERR_UPDATE_MODULE: return "The probe's firmware update failed";
    case MSP430_ERR_SPEED: return "The interface speed is not supported";
    }
    // A legacy caller skips these, so such a number gets the general sentence below if it is
    // within the legacy range.
    if (generation == library_generation::current)
        switch (number)
        {
        case MSP430_ERR_PARALLEL_PORT: return "Probes on parallel ports are no longer supported";
        case MSP430_ERR_WRONG_ARCHITECTURE: return "The target has the wrong architecture";
        case MSP430_ERR_LEGACY_DEVICE:
            return "Legacy version of silicon used, which the library no longer supports";
        case MSP430_ERR_NO_DEVICE_DATABASE: return "The device database is not loaded";
        }
    return "A library error that the simulated probe never reports";
}

}  // namespace msp430sim
