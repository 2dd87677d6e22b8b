#include "probe_session.h"

#include <algorithm>
#include <cstring>

#include "sim_errors.h"

namespace msp430sim {

int32_t probe_session::fail(int32_t error, std::string detail)
{
    m_last_error = error;
    m_detail = std::move(detail);
    return kFailure;
}

std::string probe_session::error_string(int32_t number) const
{
    std::string text = error_text(number);
    if (number == m_last_error && !m_detail.empty())
        text += ": " + m_detail;
    return text;
}

bool probe_session::injected_failure(chip_state& chip, const std::string& operation)
{
    auto it = chip.pending_failures.find(operation);
    if (it == chip.pending_failures.end())
        return false;
    if (--it->second > 0)
        return false;
    chip.pending_failures.erase(it);
    fail(err_injected, operation);
    return true;
}

int32_t probe_session::check_chip_access(const chip_state& chip)
{
    if (!m_open)
        return fail(err_not_open);
    if (!chip.has_chip)
        return fail(err_no_chip);
    if (chip.fuse_blown)
        return fail(err_fuse_blown);
    if (chip.probe_vcc == 0 && chip.supply == supply_kind::none)
        return fail(err_no_power);
    return 0;
}

int32_t probe_session::initialize(chip_state& chip, const char* port, int32_t* version)
{
    if (port == nullptr || *port == '\0')
        return fail(err_no_port);
    if (version == nullptr)
        return fail(err_argument);
    if (chip.fuse_blown)
        return fail(err_fuse_blown);
    // A connection left open by an earlier failure is simply opened anew.
    m_open = true;
    m_verify = false;
    m_unlocked = false;
    m_identified = false;
    m_interface = 0;
    *version = chip.firmware_current ? kLibraryVersion : -1;
    return 0;
}

int32_t probe_session::fw_update(chip_state& chip, const char* file)
{
    if (!m_open)
        return fail(err_not_open);
    if (file != nullptr)
        return fail(err_argument, "the simulator carries its own firmware; pass no file");
    chip.firmware_current = true;
    return 0;
}

int32_t probe_session::get_ext_voltage(chip_state& chip, int32_t* voltage, int32_t* state)
{
    if (!m_open)
        return fail(err_not_open);
    if (voltage == nullptr || state == nullptr)
        return fail(err_argument);
    *voltage = supply_voltage(chip.supply);
    *state = supply_state_code(chip.supply);
    return 0;
}

int32_t probe_session::get_cur_vcct(chip_state& chip, int32_t* voltage)
{
    if (!m_open)
        return fail(err_not_open);
    if (voltage == nullptr)
        return fail(err_argument);
    *voltage = chip.probe_vcc != 0 ? chip.probe_vcc : supply_voltage(chip.supply);
    return 0;
}

int32_t probe_session::vcc(chip_state& chip, int32_t millivolts)
{
    if (!m_open)
        return fail(err_not_open);
    if (millivolts != 0 && (millivolts < 1800 || millivolts > 3600))
        return fail(err_voltage);
    chip.probe_vcc = millivolts;
    return 0;
}

int32_t probe_session::configure(chip_state&, int32_t mode, int32_t value)
{
    if (!m_open)
        return fail(err_not_open);
    switch (mode)
    {
    case 0:
        if (value != 0 && value != 1)
            break;
        m_verify = value == 1;
        return 0;
    case 5:
        if (value != 0 && value != 1)
            break;
        m_unlocked = value == 1;
        return 0;
    case 8:
        if (value != 1 && value != 2)
            break;
        m_interface = value;
        return 0;
    }
    return fail(err_configure);
}

int32_t probe_session::identify(chip_state& chip, char* buffer, int32_t count)
{
    if (int32_t status = open_device(chip); status != 0)
        return status;
    return get_found_device(chip, buffer, count);
}

int32_t probe_session::open_device(chip_state& chip)
{
    if (int32_t status = check_chip_access(chip); status != 0)
        return status;
    m_identified = true;
    return 0;
}

int32_t probe_session::get_found_device(chip_state& chip, char* buffer, int32_t count)
{
    if (int32_t status = check_chip_access(chip); status != 0)
        return status;
    if (buffer == nullptr || count <= 0)
        return fail(err_argument);
    if (!m_identified)
        return fail(err_argument, "no device was opened");
    const std::string& name = chip.layout.model;
    const size_t n = std::min(name.size(), static_cast<size_t>(count) - 1);
    std::memcpy(buffer, name.data(), n);
    buffer[n] = '\0';
    return 0;
}

bool probe_session::touches_locked(const chip_state& chip, int64_t first, int64_t length) const
{
    const int64_t lockedFirst = chip.locked_first();
    return first < lockedFirst + chip.locked_size() && lockedFirst < first + length;
}

void probe_session::erase_segments(chip_state& chip, int32_t start, int32_t size, int32_t segment,
                                   int64_t first, int64_t last)
{
    for (int64_t base = start; base < int64_t(start) + size; base += segment)
    {
        const int64_t end = std::min<int64_t>(base + segment, int64_t(start) + size);
        if (end <= first || base > last)
            continue;
        if (!m_unlocked && touches_locked(chip, base, end - base))
            continue;  // the flash controller leaves a locked segment alone
        for (int64_t a = base; a < end; ++a)
            chip.at(static_cast<int32_t>(a)) = 0xFF;
    }
}

int32_t probe_session::erase(chip_state& chip, int32_t type, int32_t address, int32_t length)
{
    if (int32_t status = check_chip_access(chip); status != 0)
        return status;
    const chip_layout& l = chip.layout;
    switch (type)
    {
    case 0:
        if (length <= 0 || !chip.is_flash(address, length))
            return fail(err_outside_flash);
        erase_segments(chip, l.code_start, l.code_size, l.main_segment, address,
                       int64_t(address) + length - 1);
        erase_segments(chip, l.info_start, l.info_size, l.info_segment, address,
                       int64_t(address) + length - 1);
        return 0;
    case 1:
        erase_segments(chip, l.code_start, l.code_size, l.main_segment, l.code_start,
                       int64_t(l.code_start) + l.code_size - 1);
        return 0;
    case 2:
        erase_segments(chip, l.code_start, l.code_size, l.main_segment, l.code_start,
                       int64_t(l.code_start) + l.code_size - 1);
        erase_segments(chip, l.info_start, l.info_size, l.info_segment, l.info_start,
                       int64_t(l.info_start) + l.info_size - 1);
        return 0;
    }
    return fail(err_erase_type);
}

int32_t probe_session::erase_check(chip_state& chip, int32_t address, int32_t length)
{
    if (int32_t status = check_chip_access(chip); status != 0)
        return status;
    if (!chip.is_flash(address, length))
        return fail(err_outside_flash);
    for (int64_t a = address; a < int64_t(address) + length; ++a)
        if (chip.at(static_cast<int32_t>(a)) != 0xFF)
            return fail(err_not_blank);
    return 0;
}

int32_t probe_session::memory(chip_state& chip, int32_t address, char* buffer, int32_t count,
                              int32_t rw)
{
    if (int32_t status = check_chip_access(chip); status != 0)
        return status;
    if (buffer == nullptr || count < 0 || (rw != 0 && rw != 1))
        return fail(err_argument);
    if (!chip.is_flash(address, count))
        return fail(err_outside_flash);
    auto* bytes = reinterpret_cast<uint8_t*>(buffer);
    if (rw == 1)
    {
        for (int32_t i = 0; i < count; ++i)
            bytes[i] = chip.at(address + i);
        return 0;
    }
    if (!m_unlocked && count > 0 && touches_locked(chip, address, count))
        return fail(err_locked_segment);
    bool differs = false;
    for (int32_t i = 0; i < count; ++i)
    {
        uint8_t& cell = chip.at(address + i);
        cell &= bytes[i];  // programming can only clear bits
        differs |= cell != bytes[i];
    }
    if (m_verify && differs)
        return fail(err_verify);
    return 0;
}

int32_t probe_session::reset(chip_state& chip, int32_t method, int32_t execute, int32_t release)
{
    if (!m_open)
        return fail(err_not_open);
    if (!chip.has_chip)
        return fail(err_no_chip);
    if (method < 0 || method > 7)
        return fail(err_reset_method);
    chip.last_reset = {true, method, execute, release};
    return 0;
}

int32_t probe_session::secure(chip_state& chip)
{
    if (int32_t status = check_chip_access(chip); status != 0)
        return status;
    chip.fuse_blown = true;
    return 0;
}

int32_t probe_session::close(chip_state& chip, int32_t vcc_off)
{
    if (!m_open)
        return fail(err_not_open);
    if (vcc_off != 0)
        chip.probe_vcc = 0;
    m_open = false;
    return 0;
}

}  // namespace msp430sim
