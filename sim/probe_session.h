#pragma once
// The simulated probe's behaviour: one connection of one process, acting on
// the persistent chip state handed to each call. Every operation returns the
// library's status (0 success, -1 failure) and keeps the vendor's error
// number of the last failure (msp430_values.h).

#include <cstdint>
#include <optional>
#include <string>

#include "chip_state.h"
#include "device_record.h"

namespace msp430sim {

// The version words the open call reports: 3.15.1.1 for today's
// generation, 3.4.2.7 for the old one.
constexpr int32_t kLibraryVersion = 3 * 10000000 + 15 * 100000 + 1 * 1000 + 1;
constexpr int32_t kLegacyLibraryVersion = 3 * 10000000 + 4 * 100000 + 2 * 1000 + 7;
constexpr int32_t kFailure = -1;
// What MSP430_VCC can drive onto the target (besides 0, off), in mV.
constexpr int32_t kProbeVccMin = 1800;
constexpr int32_t kProbeVccMax = 3600;

class probe_session
{
public:
    explicit probe_session(library_generation generation = library_generation::current)
        : m_generation(generation)
    {
    }

    // The probe: open, firmware, supply, settings, close.
    // probe: the probe the caller chose for the port (0: the one the port
    // names, the first for "USB").
    int32_t initialize(chip_state& chip, const char* port, int32_t* version, int32_t probe = 0);
    int32_t fw_update(chip_state& chip, const char* file);
    int32_t get_ext_voltage(chip_state& chip, int32_t* voltage, int32_t* state);
    int32_t get_cur_vcct(chip_state& chip, int32_t* voltage);
    int32_t vcc(chip_state& chip, int32_t millivolts);
    int32_t configure(chip_state& chip, int32_t mode, int32_t value);
    int32_t close(chip_state& chip, int32_t vcc_off);

    // The chip: every call below needs the device opened.
    int32_t open_device(chip_state& chip, const char* device, const char* password, int32_t password_length,
                        int32_t device_code, int32_t set_id);
    int32_t get_found_device(chip_state& chip, char* buffer, int32_t count);
    int32_t erase(chip_state& chip, int32_t type, int32_t address, int32_t length);
    int32_t erase_check(chip_state& chip, int32_t address, int32_t length);
    // expected nullptr: the range is compared with 0xFF, as erase_check does.
    int32_t verify_mem(chip_state& chip, int32_t address, int32_t length, const uint8_t* expected);
    int32_t memory(chip_state& chip, int32_t address, char* buffer, int32_t count, int32_t rw);
    int32_t reset(chip_state& chip, int32_t method, int32_t execute, int32_t release);
    int32_t secure(chip_state& chip);

    // The debugger's calls. The simulated CPU executes nothing, so no
    // breakpoint is ever hit and no event is ever sent.
    int32_t run(chip_state& chip, int32_t mode, int32_t release);
    int32_t state(chip_state& chip, int32_t* state, int32_t stop, int32_t* cycles);
    int32_t registers(chip_state& chip, int32_t* values, int32_t mask, int32_t rw);
    int32_t eem_init(chip_state& chip);
    int32_t eem_set_breakpoint(chip_state& chip, uint16_t* handle, const void* parameters);

    // Counts one call of the named operation against the injected failures;
    // true (with the error recorded) when this call is the one to fail.
    bool injected_failure(chip_state& chip, const std::string& operation);

    // Records a failure; returns kFailure.
    int32_t fail(int32_t error, std::string detail = {});

    int32_t last_error() const { return m_last_error; }
    // Error_Number: the last error, which reading resets to 0.
    int32_t take_error();
    // The text for an error number; for the last failure's number it
    // carries its detail.
    std::string error_string(int64_t number) const;

    // The answer of a call made while no connection is open: none (nullopt)
    // when one is. Before the process's first initialize a call fails with
    // error 0, or passes for done when harmless_before_start; afterwards it
    // fails with closed_error (0: passes for done).
    std::optional<int32_t> unopened(int32_t closed_error, bool harmless_before_start = false);
    // Ends the connection without a word to the probe, as a failed
    // initialize does.
    void abandon();
    bool started() const { return m_started; }

    connection_record connection() const { return {m_open, m_interface, m_unlocked, m_device_open}; }
    bool is_open() const { return m_open; }
    // The probe the open connection reaches (counted from 1), 0 when closed.
    int32_t probe() const { return m_open ? m_probe : 0; }
    bool device_open() const { return m_device_open; }
    bool locked_segment_writable() const { return m_unlocked; }

private:
    int32_t check_open();
    // The checks shared by every operation that reaches into the chip.
    int32_t check_device(const chip_state& chip);
    int32_t check_reachable(const chip_state& chip);

    library_generation m_generation;
    bool m_started = false;  // some initialize was called in this process
    bool m_open = false;
    bool m_device_open = false;
    bool m_unlocked = false;
    bool m_bsl_unlocked = false;
    int32_t m_probe = 0;
    int32_t m_interface = kNoInterface;
    int32_t m_speed = 0;
    uint16_t m_last_breakpoint = 0;
    int32_t m_last_error = 0;
    // The last failure's number and detail, kept when the number is read.
    int32_t m_detail_error = 0;
    std::string m_detail;
};

}  // namespace msp430sim
