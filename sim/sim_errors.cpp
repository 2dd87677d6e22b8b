#include "sim_errors.h"

namespace msp430sim {

const char* error_text(int32_t number)
{
    switch (number)
    {
    case err_none: return "No error";
    case err_not_open: return "The probe is not open: MSP430_Initialize must succeed first";
    case err_no_port: return "No port was named";
    case err_no_chip: return "No chip on the simulated probe (create one with: msp430sim new NAME)";
    case err_fuse_blown: return "The JTAG security fuse of the chip is blown: the chip cannot be accessed any more";
    case err_no_power: return "The target has no supply: switch on the probe's supply with MSP430_VCC";
    case err_outside_flash: return "The address range is not within the flash memory of the chip";
    case err_verify: return "Verification failed: the flash does not hold the written data (was it erased first?)";
    case err_locked_segment: return "The locked information segment is protected (MSP430_Configure(5, 1) allows access)";
    case err_erase_type: return "Unknown erase type";
    case err_configure: return "Unknown configuration mode or value";
    case err_voltage: return "The requested supply voltage is out of range (0 or 1800 to 3600 mV)";
    case err_argument: return "Invalid argument: a missing buffer or a negative length";
    case err_not_blank: return "The memory range is not blank";
    case err_reset_method: return "Unknown reset method";
    case err_injected: return "Simulated failure (injected with msp430sim set fail=...)";
    case err_state_file: return "Cannot access the simulator's state";
    }
    return "Unknown error number";
}

}  // namespace msp430sim
