#pragma once
// The simulator's error numbers and their texts.

#include <cstdint>

namespace msp430sim {

enum sim_error : int32_t
{
    err_none = 0,
    err_not_open = 1,
    err_no_port = 2,
    err_no_chip = 3,
    err_fuse_blown = 4,
    err_no_power = 5,
    err_outside_flash = 6,
    err_verify = 7,
    err_locked_segment = 8,
    err_erase_type = 9,
    err_configure = 10,
    err_voltage = 11,
    err_argument = 12,
    err_not_blank = 13,
    err_reset_method = 14,
    err_injected = 15,
    err_state_file = 16,
};

// The fixed text of an error number; unknown numbers get a text too.
const char* error_text(int32_t number);

}  // namespace msp430sim
