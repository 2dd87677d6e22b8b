#pragma once
// The simulated probe's behaviour: one connection of one process, acting on
// the persistent chip state handed to each call. Every operation returns the
// library's status (0 success, -1 failure) and keeps the error number of the
// last failure.

#include <cstdint>
#include <string>

#include "chip_state.h"

namespace msp430sim {

// The version word the open call reports, 3.15.1.1.
constexpr int32_t kLibraryVersion = 3 * 10000000 + 15 * 100000 + 1 * 1000 + 1;
constexpr int32_t kFailure = -1;

class probe_session
{
public:
    int32_t initialize(chip_state& chip, const char* port, int32_t* version);
    int32_t fw_update(chip_state& chip, const char* file);
    int32_t get_ext_voltage(chip_state& chip, int32_t* voltage, int32_t* state);
    int32_t get_cur_vcct(chip_state& chip, int32_t* voltage);
    int32_t vcc(chip_state& chip, int32_t millivolts);
    int32_t configure(chip_state& chip, int32_t mode, int32_t value);
    int32_t identify(chip_state& chip, char* buffer, int32_t count);
    // The newer library's pair that stands in for identify.
    int32_t open_device(chip_state& chip);
    int32_t get_found_device(chip_state& chip, char* buffer, int32_t count);
    int32_t erase(chip_state& chip, int32_t type, int32_t address, int32_t length);
    int32_t erase_check(chip_state& chip, int32_t address, int32_t length);
    int32_t memory(chip_state& chip, int32_t address, char* buffer, int32_t count, int32_t rw);
    int32_t reset(chip_state& chip, int32_t method, int32_t execute, int32_t release);
    int32_t secure(chip_state& chip);
    int32_t close(chip_state& chip, int32_t vcc_off);

    // Counts one call of the named operation against the injected failures;
    // true (with the error recorded) when this call is the one to fail.
    bool injected_failure(chip_state& chip, const std::string& operation);

    // Records a failure that happened outside the chip (the state file).
    int32_t fail(int32_t error, std::string detail = {});

    int32_t last_error() const { return m_last_error; }
    // The text for an error number; for the last error it carries its detail.
    std::string error_string(int32_t number) const;

    connection_record connection() const { return {m_open, m_interface, m_verify, m_unlocked}; }
    bool is_open() const { return m_open; }
    bool verification() const { return m_verify; }
    bool locked_segment_writable() const { return m_unlocked; }

private:
    // The checks shared by every operation that reaches into the chip.
    int32_t check_chip_access(const chip_state& chip);
    bool touches_locked(const chip_state& chip, int64_t first, int64_t length) const;
    void erase_segments(chip_state& chip, int32_t start, int32_t size, int32_t segment,
                        int64_t first, int64_t last);

    bool m_open = false;
    bool m_verify = false;
    bool m_unlocked = false;
    bool m_identified = false;
    int32_t m_interface = 0;
    int32_t m_last_error = 0;
    std::string m_detail;
};

}  // namespace msp430sim
