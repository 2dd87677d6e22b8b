#pragma once
// What one run of zelkon-cli was asked to do, as parsed from its switches.

#include <cstdint>
#include <string>
#include <vector>

#include "devicedatabase.h"
#include "hexfile.h"

enum file_types : int32_t
{
    file_type_none = 0,
    file_type_intel_hex = 1,
    file_type_ti_txt = 2,
    file_type_binary = 3,
    // The linked program of a tool chain; read only (/w, /v).
    file_type_elf = 4,
};

// The format of a file type other than file_type_none.
inline CHexFile::Format format_of(int32_t file_type)
{
    switch (file_type)
    {
    case file_type_ti_txt: return CHexFile::Format::TiTxt;
    case file_type_binary: return CHexFile::Format::Binary;
    case file_type_elf: return CHexFile::Format::Elf;
    default: return CHexFile::Format::IntelHex;
    }
}

struct cli_options
{
    std::string port;  // upper-cased
    std::string file_name;
    std::string post_actions;  // letters, interpreted after the session
    int32_t file_type = file_type_none;
    device_properties device;  // the parser sets the name only, lower-cased
    int32_t cal_start = 0;
    int32_t cal_end = 0;
    bool calibration_given = false;  // /cal= was given (and parsed as START:END)
    bool read_code = false;
    bool read_info = false;
    bool erase_code = false;
    bool write_file = false;
    bool verify_file = false;
    bool erase_all = false;
    bool blank_check_code = false;
    bool blank_check_info = false;
    bool lock_info = false;
    bool spy_bi_wire = false;
    bool blow_fuse = false;
    bool list_devices = false;
    // Production switches beside the written ones.
    bool fast = false;               // /fast: move only the file's bytes
    int64_t serial_address = -1;     // /serial=: -1 none
    bool serial_big_endian = false;  // /serial=ADDRESS:be
    std::string serial_file;         // /serialfile=
    std::string log_file;            // /log=
    bool any_device = false;         // /anydevice: program a chip whose id is not the chosen part's
    bool refuse_simulator = false;   // /nosim: never the simulated probe and chip
    // /password=: the words of a password-protected FRAM chip's JTAG
    // password (never shown, logged or stored).
    std::vector<uint16_t> jtag_password;
    bool set_password = false;  // /setpassword: an image may set the JTAG password
};
