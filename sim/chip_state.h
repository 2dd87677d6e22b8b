#pragma once
// The simulated probe and chip as they persist between runs: the chip's
// flash, its board supply, the probe's firmware and supply, the fuse, the
// last reset, pending injected failures and the trace switch.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace msp430sim {

// Where the chip's flash lies. Information memory is split into segments of
// info_segment bytes; the highest one holds the factory calibration data.
struct chip_layout
{
    std::string model;  // as the user named it, e.g. "MSP430F1211"
    int32_t code_start = 0;
    int32_t code_size = 0;
    int32_t info_start = 0;
    int32_t info_size = 0;
    int32_t main_segment = 512;
    int32_t info_segment = 64;
};

// The board's own supply as the probe measures it.
enum class supply_kind { none, low, ok, high };

struct reset_record
{
    bool done = false;
    int32_t method = 0;
    int32_t execute = 0;
    int32_t release = 0;
};

// The settings of the last program's connection, as it left them; kept only
// to be shown (each process opens its own connection).
struct connection_record
{
    bool open = false;
    int32_t interface = 0;  // 0 not chosen, 1 Spy-Bi-Wire, 2 JTAG
    bool verification = false;
    bool locked_writable = false;

    bool operator==(const connection_record&) const = default;
};

struct chip_state
{
    bool has_chip = false;
    chip_layout layout;
    std::vector<uint8_t> code;  // code_size bytes
    std::vector<uint8_t> info;  // info_size bytes

    supply_kind supply = supply_kind::none;
    int32_t probe_vcc = 0;         // mV the probe drives onto the target, 0 = off
    bool firmware_current = true;  // false: the open call reports version -1
    bool fuse_blown = false;
    reset_record last_reset;
    connection_record last_connection;
    // Operation name (with the MSP430_ prefix) -> the call, counted from
    // now, that fails.
    std::map<std::string, int32_t> pending_failures;
    bool trace = false;

    // The locked information segment: [first, first + size).
    int32_t locked_first() const { return layout.info_start + layout.info_size - locked_size(); }
    int32_t locked_size() const;

    // True when every byte of [address, address + length) is flash.
    bool is_flash(int32_t address, int32_t length) const;
    // The byte at a flash address; only valid where is_flash holds.
    uint8_t& at(int32_t address);
    uint8_t at(int32_t address) const;
};

// The information segment size of a model: 128 bytes on the first families
// (names beginning MSP430F1 or MSP430F4, case ignored) and wherever the
// information memory is 512 bytes long, else 64.
int32_t default_info_segment(const std::string& model, int32_t info_size);

// A fresh chip of the given layout: all flash erased but for the factory
// calibration bytes in the locked segment. Checks the layout's sanity and
// throws std::runtime_error with the reason when it does not hold.
chip_state new_chip(const chip_layout& layout);

// The measured external voltage (mV) and the supply state code of the board.
int32_t supply_voltage(supply_kind kind);
int32_t supply_state_code(supply_kind kind);
const char* supply_name(supply_kind kind);

}  // namespace msp430sim
