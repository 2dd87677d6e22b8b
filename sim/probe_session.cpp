#include "probe_session.h"

#include <algorithm>
#include <cstring>

#include "asciicase.h"
#include "msp430_values.h"
#include "probe_ports.h"
#include "sim_errors.h"

namespace msp430sim {

namespace {

bool is_switch(int32_t value)
{
    return value == 0 || value == 1;
}

}  // namespace

int32_t probe_session::fail(int32_t error, std::string detail)
{
    m_last_error = error;
    m_detail = std::move(detail);
    return kFailure;
}

std::string probe_session::error_string(int64_t number) const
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
    fail(MSP430_ERR_COMMUNICATION, "simulated failure of " + operation + " (msp430sim set fail=...)");
    return true;
}

int32_t probe_session::check_open()
{
    if (!m_open)
        return fail(MSP430_ERR_NOT_SUPPORTED,
                    "the interface is not initialized (MSP430_Initialize must succeed first)");
    return 0;
}

// Whether the probe can reach the chip at all: it must be there, powered
// and not locked by its fuse.
int32_t probe_session::check_reachable(const chip_state& chip)
{
    if (!chip.has_chip)
        return fail(MSP430_ERR_FIND_DEVICE,
                    "there is no chip on the probe (create one with: msp430sim new NAME)");
    if (chip.probe_vcc == 0 && chip.supply == supply_kind::none)
        return fail(MSP430_ERR_FIND_DEVICE,
                    "the target has no supply (switch on the probe's with MSP430_VCC)");
    if (chip.fuse_blown)
        return fail(MSP430_ERR_FUSE_BLOWN);
    return 0;
}

int32_t probe_session::check_device(const chip_state& chip)
{
    if (int32_t status = check_open(); status != 0)
        return status;
    if (int32_t status = check_reachable(chip); status != 0)
        return status;
    if (!m_device_open)
        return fail(MSP430_ERR_FIND_DEVICE, "no device is open (MSP430_OpenDevice must succeed first)");
    return 0;
}

int32_t probe_session::initialize(chip_state& chip, const char* port, int32_t* version)
{
    if (port == nullptr || version == nullptr)
        return fail(MSP430_ERR_PARAMETER);
    const port_choice choice = parse_port(port);
    if (choice.kind == port_choice::parallel)
        return fail(MSP430_ERR_PARALLEL_PORT);
    if (choice.kind != port_choice::probe)
        return fail(MSP430_ERR_NO_PROBE, std::string("\"") + port + "\"");
    // A connection left open by an earlier failure is simply opened anew.
    m_open = true;
    m_device_open = false;
    m_unlocked = false;
    m_probe = choice.index;
    m_interface = kNoInterface;
    if (!chip.firmware_current)
        *version = MSP430_FIRMWARE_OUTDATED;
    else
        *version = m_generation == library_generation::legacy ? kLegacyLibraryVersion : kLibraryVersion;
    return 0;
}

int32_t probe_session::fw_update(chip_state& chip, const char* file)
{
    if (int32_t status = check_open(); status != 0)
        return status;
    if (file != nullptr)
        return fail(MSP430_ERR_PARAMETER, "the simulator carries its own firmware; pass no file");
    chip.firmware_current = true;
    return 0;
}

int32_t probe_session::get_ext_voltage(chip_state& chip, int32_t* voltage, int32_t* state)
{
    if (int32_t status = check_open(); status != 0)
        return status;
    if (voltage == nullptr || state == nullptr)
        return fail(MSP430_ERR_PARAMETER);
    *voltage = supply_voltage(chip.supply);
    *state = supply_state_code(chip.supply);
    return 0;
}

int32_t probe_session::get_cur_vcct(chip_state& chip, int32_t* voltage)
{
    if (int32_t status = check_open(); status != 0)
        return status;
    if (voltage == nullptr)
        return fail(MSP430_ERR_PARAMETER);
    *voltage = chip.probe_vcc != 0 ? chip.probe_vcc : supply_voltage(chip.supply);
    return 0;
}

int32_t probe_session::vcc(chip_state& chip, int32_t millivolts)
{
    if (int32_t status = check_open(); status != 0)
        return status;
    if (millivolts != 0 && (millivolts < 1800 || millivolts > 3600))
        return fail(MSP430_ERR_VCC, std::to_string(millivolts) + " mV");
    chip.probe_vcc = millivolts;
    return 0;
}

int32_t probe_session::configure(chip_state&, int32_t mode, int32_t value)
{
    if (int32_t status = check_open(); status != 0)
        return status;
    switch (mode)
    {
    case MSP430_CONFIGURE_VERIFICATION:
        return fail(MSP430_ERR_PARAMETER, "there is no verification mode; verify by reading back");
    case MSP430_CONFIGURE_EMULATION:
    case MSP430_CONFIGURE_RAM_PRESERVE:
    case MSP430_CONFIGURE_UNLOCK_BSL:
        if (is_switch(value))
            return 0;
        break;
    case MSP430_CONFIGURE_LOCKED_SEGMENT:
        if (!is_switch(value))
            break;
        m_unlocked = value == 1;
        return 0;
    case MSP430_CONFIGURE_INTERFACE:
        if (value < MSP430_INTERFACE_JTAG || value > MSP430_INTERFACE_AUTOMATIC)
            break;
        m_interface = value;
        return 0;
    case MSP430_CONFIGURE_INTERFACE_SPEED:
        if (value >= 0 && value <= 2)
            return 0;
        break;
    default: return fail(MSP430_ERR_PARAMETER, "unknown configuration mode " + std::to_string(mode));
    }
    return fail(MSP430_ERR_PARAMETER, "value " + std::to_string(value) +
                                          " is not one of configuration mode " + std::to_string(mode));
}

int32_t probe_session::open_device(chip_state& chip, const char* device, const char*, int32_t password_length,
                                   int32_t, int32_t)
{
    if (int32_t status = check_open(); status != 0)
        return status;
    if (device == nullptr || password_length < 0)
        return fail(MSP430_ERR_PARAMETER);
    m_device_open = false;
    if (int32_t status = check_reachable(chip); status != 0)
        return status;
    if (std::strcmp(device, "DEVICE_UNKNOWN") != 0 && !EqualsNoCaseAscii(device, chip.layout.model))
        return fail(MSP430_ERR_FIND_DEVICE,
                    "the chip on the probe is " + chip.layout.model + ", not " + device);
    // Taking over JTAG halts the CPU and resets it.
    chip.cpu_running = false;
    chip.reset_registers();
    m_device_open = true;
    return 0;
}

int32_t probe_session::get_found_device(chip_state& chip, char* buffer, int32_t count)
{
    if (int32_t status = check_device(chip); status != 0)
        return status;
    if (buffer == nullptr || count < 0)
        return fail(MSP430_ERR_PARAMETER);
    const std::vector<uint8_t> record = device_record(chip, m_generation);
    std::copy_n(record.begin(), std::min<size_t>(record.size(), static_cast<size_t>(count)), buffer);
    return 0;
}

int32_t probe_session::erase(chip_state& chip, int32_t type, int32_t address, int32_t length)
{
    // The 5xx, 6xx and FRAM chips take a total erase through their JTAG
    // mailbox, with no device open.
    if (type == MSP430_ERASE_TOTAL && chip.has_chip && chip.layout.descriptor && !m_device_open)
    {
        if (int32_t status = check_open(); status != 0)
            return status;
        if (int32_t status = check_reachable(chip); status != 0)
            return status;
    }
    else if (int32_t status = check_device(chip); status != 0)
        return status;
    // The library does not check its arguments: an empty range or an
    // unknown type erases nothing and succeeds.
    const bool spare_locked = !m_unlocked;
    switch (type)
    {
    case MSP430_ERASE_SEGMENTS:
        if (length <= 0)
            return 0;
        chip.cpu_running = false;
        chip.erase_segments(address, length, spare_locked);
        return 0;
    case MSP430_ERASE_MAIN:
        chip.cpu_running = false;
        chip.erase_memories(true, false, spare_locked);
        return 0;
    case MSP430_ERASE_ALL:
        chip.cpu_running = false;
        chip.erase_memories(true, true, spare_locked);
        return 0;
    case MSP430_ERASE_TOTAL:
        chip.cpu_running = false;
        chip.erase_memories(true, true, false);
        return 0;
    }
    return 0;
}

int32_t probe_session::erase_check(chip_state& chip, int32_t address, int32_t length)
{
    if (int32_t status = check_device(chip); status != 0)
        return status;
    if (length <= 0)
        return fail(MSP430_ERR_PARAMETER, "an erase check needs a length of at least 1");
    chip.cpu_running = false;
    // Addresses that hold nothing are passed over.
    return chip.blank(address, length) ? 0 : fail(MSP430_ERR_VERIFY, "the memory range is not blank");
}

int32_t probe_session::memory(chip_state& chip, int32_t address, char* buffer, int32_t count, int32_t rw)
{
    if (int32_t status = check_device(chip); status != 0)
        return status;
    if (buffer == nullptr || count < 0 || (rw != MSP430_MEMORY_READ && rw != MSP430_MEMORY_WRITE))
        return fail(MSP430_ERR_PARAMETER);
    chip.cpu_running = false;
    auto* bytes = reinterpret_cast<uint8_t*>(buffer);
    // Addresses that hold nothing read 0xFF and ignore writes; a locked
    // segment ignores them too, and the call succeeds all the same.
    if (rw == MSP430_MEMORY_READ)
        chip.read(address, bytes, count);
    else
        chip.program(address, bytes, count, !m_unlocked);
    return 0;
}

int32_t probe_session::reset(chip_state& chip, int32_t method, int32_t execute, int32_t release)
{
    // The probe drives the reset pin and the supply itself: such a reset
    // that lets the chip run needs no JTAG, so a blown fuse does not stop it.
    const bool bNoJtag = (method & MSP430_RESET_PUC) == 0 && execute != 0 && release != 0;
    if (bNoJtag && chip.fuse_blown && m_device_open)
    {
        if (int32_t status = check_open(); status != 0)
            return status;
    }
    else if (int32_t status = check_device(chip); status != 0)
        return status;
    const int32_t allMethods = MSP430_RESET_PUC | MSP430_RESET_RST | MSP430_RESET_VCC | MSP430_RESET_FORCE;
    if (method < 1 || method > allMethods)
        return fail(MSP430_ERR_PARAMETER, "unknown reset method " + std::to_string(method));
    chip.last_reset = {true, method, execute, release};
    chip.reset_registers();
    chip.cpu_running = execute != 0 && release != 0;
    return 0;
}

int32_t probe_session::secure(chip_state& chip)
{
    if (int32_t status = check_device(chip); status != 0)
        return status;
    chip.cpu_running = false;
    chip.write_jtag_lock();
    chip.fuse_blown = true;
    return 0;
}

int32_t probe_session::close(chip_state& chip, int32_t vcc_off)
{
    if (int32_t status = check_open(); status != 0)
        return status;
    if (vcc_off != 0)
        chip.probe_vcc = 0;
    m_open = false;
    m_device_open = false;
    m_probe = 0;
    return 0;
}

int32_t probe_session::run(chip_state& chip, int32_t mode, int32_t)
{
    if (int32_t status = check_device(chip); status != 0)
        return status;
    switch (mode)
    {
    case MSP430_RUN_FREE:
    case MSP430_RUN_TO_BREAKPOINT: chip.cpu_running = true; return 0;
    case MSP430_RUN_SINGLE_STEP:
        // One instruction, and the CPU is stopped again; ours executes none.
        chip.cpu_running = false;
        return 0;
    }
    return fail(MSP430_ERR_PARAMETER, "unknown run mode " + std::to_string(mode));
}

int32_t probe_session::state(chip_state& chip, int32_t* state, int32_t stop, int32_t* cycles)
{
    if (int32_t status = check_device(chip); status != 0)
        return status;
    if (state == nullptr || cycles == nullptr)
        return fail(MSP430_ERR_PARAMETER);
    if (stop != 0)
        chip.cpu_running = false;
    *state = chip.cpu_running ? MSP430_STATE_RUNNING : MSP430_STATE_STOPPED;
    *cycles = 0;
    return 0;
}

int32_t probe_session::registers(chip_state& chip, int32_t* values, int32_t mask, int32_t rw)
{
    if (int32_t status = check_device(chip); status != 0)
        return status;
    if (values == nullptr || mask < 0 || mask > 0xFFFF ||
        (rw != MSP430_MEMORY_READ && rw != MSP430_MEMORY_WRITE))
        return fail(MSP430_ERR_PARAMETER);
    chip.cpu_running = false;
    for (int i = 0; i < kRegisterCount; ++i)
    {
        if ((mask & (1 << i)) == 0)
            continue;
        if (rw == MSP430_MEMORY_READ)
            values[i] = chip.registers[static_cast<size_t>(i)];
        else
            chip.registers[static_cast<size_t>(i)] = values[i] & 0xFFFFF;  // 20-bit registers
    }
    return 0;
}

int32_t probe_session::eem_init(chip_state& chip)
{
    return check_device(chip);
}

int32_t probe_session::eem_set_breakpoint(chip_state& chip, uint16_t* handle, const void* parameters)
{
    if (int32_t status = check_device(chip); status != 0)
        return status;
    if (handle == nullptr || parameters == nullptr)
        return fail(MSP430_ERR_PARAMETER);
    // Handle 0 asks for a new breakpoint; any other changes that one.
    if (*handle == 0)
        *handle = ++m_last_breakpoint;
    return 0;
}

}  // namespace msp430sim
