#include "sim_errors.h"

namespace msp430sim {

const char* error_text(int64_t number)
{
    switch (number)
    {
    case MSP430_ERR_NONE: return "No error";
    case MSP430_ERR_INITIALIZE: return "The interface could not be initialized";
    case MSP430_ERR_PARAMETER: return "Invalid parameter(s)";
    case MSP430_ERR_FIND_DEVICE:
        return "The device could not be found (no chip, no supply, or no device opened)";
    case MSP430_ERR_READ_MEMORY: return "The memory could not be read";
    case MSP430_ERR_WRITE_MEMORY: return "The memory could not be written";
    case MSP430_ERR_VCC: return "The supply voltage could not be set (0 or 1800 to 3600 mV)";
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
    case MSP430_ERR_INTERNAL: return "Internal error of the library";
    case MSP430_ERR_PARALLEL_PORT: return "Probes on parallel ports are no longer supported";
    case MSP430_ERR_INVALID_NUMBER: return "Invalid error number";
    }
    if (number > 0 && number < kLastErrorNumber)
        return "A library error that the simulated probe never reports";
    return error_text(MSP430_ERR_INVALID_NUMBER);
}

}  // namespace msp430sim
