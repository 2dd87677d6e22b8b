#include "probe_session.h"

#include <algorithm>
#include <cstring>

#include "asciicase.h"
#include "msp430_values.h"
#include "probe_ports.h"
#include "sim_errors.h"

namespace msp430sim {

namespace {

bool overlap(int64_t a, int64_t a_size, int64_t b, int64_t b_size)
{
    return a_size > 0 && b_size > 0 && a < b + b_size && b < a + a_size;
}

// The interface values Configure(8, value) takes: JTAG, Spy-Bi-Wire, JTAG
// on a Spy-Bi-Wire chip, automatic, and three the simulated probe treats
// like automatic.
bool is_interface(int32_t value)
{
    return (value >= MSP430_INTERFACE_JTAG && value <= MSP430_INTERFACE_AUTOMATIC) || value == 6 ||
           value == 7 || value == 8;
}

constexpr int32_t kFastestSpeed = 2;
constexpr int32_t kDefaultSpeed = 0;

// The highest set id the device database knows (its entries count from 0).
constexpr int32_t kDatabaseMaxId = 999;

// The lowest supply (mV) at which a chip's flash is written and erased:
// 2.7 V on the F1xx/F4xx, 2.2 V on the rest of the first families, 1.8 V
// on the families with a device descriptor and on FRAM.
// The least supply flash is written at: the database entry's; a chip it
// does not know, 2.2 V (1.8 V on the later families).
int32_t min_flash_voltage(const chip_state& chip)
{
    if (const DeviceDbEntry* entry = found_entry(chip); entry != nullptr && entry->nVccFlashMin > 0)
        return entry->nVccFlashMin;
    return chip.layout.fram || chip.layout.descriptor ? 1800 : 2200;
}

// What the chip is supplied with: the probe's supply when it drives one,
// else the board's.
int32_t target_voltage(const chip_state& chip)
{
    return chip.probe_vcc != 0 ? chip.probe_vcc : supply_voltage(chip);
}

bool flash_voltage_ok(const chip_state& chip)
{
    return chip.layout.fram || target_voltage(chip) >= min_flash_voltage(chip);
}

}  // namespace

int32_t probe_session::fail(int32_t error, std::string detail)
{
    m_last_error = error;
    m_detail_error = error;
    m_detail = std::move(detail);
    return kFailure;
}

int32_t probe_session::take_error()
{
    const int32_t error = m_last_error;
    m_last_error = MSP430_ERR_NONE;
    return error;
}

std::string probe_session::error_string(int64_t number) const
{
    std::string text = error_text(number, m_generation);
    // The detail belongs to the last failure, also once its number was read.
    if (number != MSP430_ERR_NONE && number == m_detail_error && !m_detail.empty())
        text += ": " + m_detail;
    return text;
}

std::optional<int32_t> probe_session::unopened(int32_t closed_error, bool harmless_before_start)
{
    if (m_open)
        return std::nullopt;
    if (!m_started)
    {
        // The library has no handle yet: a few calls pass for done, the
        // rest fail without an error number.
        if (harmless_before_start)
            return 0;
        return fail(MSP430_ERR_NONE);
    }
    if (closed_error == MSP430_ERR_NONE)
        return 0;
    return fail(closed_error, "the probe is not open (MSP430_Initialize must succeed first)");
}

void probe_session::abandon()
{
    m_started = true;
    m_open = false;
    m_device_open = false;
    m_probe = 0;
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

int32_t probe_session::initialize(chip_state& chip, const char* port, int32_t* version, int32_t probe)
{
    // Whatever the outcome, the library now has its handle; a failed open
    // leaves it closed.
    abandon();
    if (port == nullptr || version == nullptr)
        return fail(MSP430_ERR_PARAMETER);
    const library_port choice = parse_library_port(port);
    if (choice.kind == library_port::parallel)
        return m_generation == library_generation::legacy
                   ? fail(MSP430_ERR_NO_PROBE, std::string("no probe on the parallel port \"") + port + "\"")
                   : fail(MSP430_ERR_PARALLEL_PORT);
    if (choice.kind == library_port::unknown)
        return fail(MSP430_ERR_NO_PROBE, std::string("\"") + port + "\"");
    m_open = true;
    m_device_open = false;
    m_unlocked = false;
    m_bsl_unlocked = false;
    m_probe = probe != 0 ? probe : (choice.kind == library_port::probe ? choice.index : 1);
    m_interface = kNoInterface;
    m_speed = 0;
    if (!chip.firmware_current)
        *version = MSP430_FIRMWARE_OUTDATED;
    else
        *version = m_generation == library_generation::legacy ? kLegacyLibraryVersion : kLibraryVersion;
    m_last_error = MSP430_ERR_NONE;
    return 0;
}

int32_t probe_session::fw_update(chip_state& chip, const char* file)
{
    if (int32_t status = check_open(); status != 0)
        return status;
    // A file replaces the firmware the library carries; the simulated probe
    // takes any file it can read as current firmware.
    if (file != nullptr)
    {
        FILE* image = std::fopen(file, "rb");
        if (image == nullptr)
            return fail(MSP430_ERR_UPDATE_MODULE,
                        std::string("cannot read the firmware file \"") + file + "\"");
        std::fclose(image);
    }
    chip.firmware_current = true;
    m_last_error = MSP430_ERR_NONE;
    return 0;
}

int32_t probe_session::get_ext_voltage(chip_state& chip, int32_t* voltage, int32_t* state)
{
    if (int32_t status = check_open(); status != 0)
        return status;
    if (voltage == nullptr || state == nullptr)
        return fail(MSP430_ERR_PARAMETER);
    *voltage = supply_voltage(chip);
    *state = supply_state_code(*voltage);
    return 0;
}

int32_t probe_session::get_cur_vcct(chip_state& chip, int32_t* voltage)
{
    if (int32_t status = check_open(); status != 0)
        return status;
    if (voltage == nullptr)
        return fail(MSP430_ERR_PARAMETER);
    *voltage = target_voltage(chip);
    return 0;
}

int32_t probe_session::vcc(chip_state& chip, int32_t millivolts)
{
    if (int32_t status = check_open(); status != 0)
        return status;
    if (millivolts != 0 && (millivolts < kProbeVccMin || millivolts > kProbeVccMax))
        return fail(MSP430_ERR_PARAMETER,
                    std::to_string(millivolts) + " mV is outside the probe's range (0, or " +
                        std::to_string(kProbeVccMin) + " to " + std::to_string(kProbeVccMax) + " mV)");
    chip.probe_vcc = millivolts;
    return 0;
}

int32_t probe_session::configure(chip_state&, int32_t mode, int32_t value)
{
    if (int32_t status = check_open(); status != 0)
        return status;
    // Settings are kept by the connection and take effect at OpenDevice
    // (and at once where a device is open).
    switch (mode)
    {
    case MSP430_CONFIGURE_VERIFICATION:
        return fail(MSP430_ERR_PARAMETER, "there is no verification mode; verify by reading back");
    case MSP430_CONFIGURE_EMULATION:
    case MSP430_CONFIGURE_RAM_PRESERVE: return 0;
    case MSP430_CONFIGURE_UNLOCK_BSL: m_bsl_unlocked = value == 1; return 0;
    // Only ENABLE (1) unlocks; any other value locks.
    case MSP430_CONFIGURE_LOCKED_SEGMENT: m_unlocked = value == 1; return 0;
    case MSP430_CONFIGURE_INTERFACE:
        if (!is_interface(value))
            break;
        m_interface = value;
        return 0;
    case MSP430_CONFIGURE_INTERFACE_SPEED:
        // A speed the probe does not know falls back to the default.
        m_speed = value > kFastestSpeed ? kDefaultSpeed : value;
        return 0;
    default: return fail(MSP430_ERR_PARAMETER, "unknown configuration mode " + std::to_string(mode));
    }
    return fail(MSP430_ERR_PARAMETER, "value " + std::to_string(value) +
                                          " is not one of configuration mode " + std::to_string(mode));
}

// The name, password and codes are not looked at: the chip is identified
// by what answers on the wires.
int32_t probe_session::open_device(chip_state& chip, const char*, const char* password,
                                   int32_t password_length, int32_t, int32_t set_id)
{
    if (set_id < 0 || set_id > kDatabaseMaxId)
        return fail(MSP430_ERR_PARAMETER,
                    "set id " + std::to_string(set_id) + " is not in the device database");
    if (int32_t status = check_open(); status != 0)
        return status;
    m_device_open = false;
    if (!chip.has_chip)
        return fail(MSP430_ERR_UNKNOWN_DEVICE,
                    "there is no chip on the probe (create one with: msp430sim new NAME)");
    if (chip.probe_vcc == 0 && chip.supply == supply_kind::none)
        return fail(MSP430_ERR_UNKNOWN_DEVICE,
                    "the target has no supply (switch on the probe's with MSP430_VCC)");
    // An FRAM chip whose JTAG signature was written with the lock booted
    // with JTAG locked, as after Secure.
    if (chip.holds_jtag_lock())
        chip.fuse_blown = true;
    if (chip.fuse_blown)
        return fail(MSP430_ERR_FUSE_BLOWN);
    // A password-locked FRAM chip opens JTAG only to its password, given as
    // "0x" and four hexadecimal digits per word.
    if (const std::string wanted = chip.password_lock(); !wanted.empty())
    {
        const size_t digits = password != nullptr && password_length > 0 ? size_t(password_length) * 4 : 0;
        const std::string given = digits > 0 && std::strlen(password) >= digits + 2
                                      ? ToUpperAscii(std::string(password + 2, digits))
                                      : "";
        if (given != wanted)
            return fail(MSP430_ERR_WRONG_PASSWORD, "the chip's JTAG is locked by a password");
    }
    // The library reads the chip's id code and takes the first entry of its
    // database that matches; a chip it finds none for, or an old silicon
    // revision it lists only to refuse, stays closed.
    if (const DeviceDbPart* part = FindDeviceDbPart(chip.layout.model); part != nullptr && part->nIds > 0)
    {
        const DeviceDbEntry* entry = found_entry(chip);
        if (entry == nullptr)
            return fail(MSP430_ERR_UNKNOWN_DEVICE, "the chip's id code is in no entry of the device database");
        if (entry->bLegacy)
            return fail(MSP430_ERR_LEGACY_DEVICE);
    }
    // Taking over JTAG halts the CPU and resets it.
    chip.cpu_running = false;
    chip.reset_registers();
    m_device_open = true;
    m_last_error = MSP430_ERR_NONE;
    return 0;
}

int32_t probe_session::get_found_device(chip_state& chip, char* buffer, int32_t count)
{
    if (int32_t status = check_device(chip); status != 0)
        return status;
    if (buffer == nullptr || count < 0)
        return fail(MSP430_ERR_PARAMETER);
    const std::vector<uint8_t> record = device_record(chip, m_generation, count);
    std::copy_n(record.begin(), std::min<size_t>(record.size(), static_cast<size_t>(count)), buffer);
    return 0;
}

int32_t probe_session::erase(chip_state& chip, int32_t type, int32_t address, int32_t length)
{
    // A total erase goes through the JTAG mailbox of the 5xx, 6xx and FRAM
    // chips, with or without a device open, and also reaches an FRAM chip
    // whose JTAG its signature locked: the erase clears the signature, and
    // the chip boots unlocked. The first families have no mailbox.
    if (type == MSP430_ERASE_TOTAL)
    {
        if (int32_t status = check_open(); status != 0)
            return status;
        chip_state reachable = chip;
        if (chip.layout.fram && chip.holds_jtag_lock())
            reachable.fuse_blown = false;
        if (int32_t status = check_reachable(reachable); status != 0)
            return status;
        if (!chip.layout.descriptor)
            return fail(MSP430_ERR_ERASE, "a total erase needs the JTAG mailbox, which this chip has not");
        chip.cpu_running = false;
        chip.erase_memories(true, true, false);
        if (chip.layout.fram)
            chip.fuse_blown = false;
        return 0;
    }
    if (int32_t status = check_device(chip); status != 0)
        return status;
    if (type >= MSP430_ERASE_SEGMENTS && type <= MSP430_ERASE_ALL && !flash_voltage_ok(chip))
        return fail(MSP430_ERR_ERASE, std::to_string(target_voltage(chip)) +
                                          " mV is below the chip's minimum flash voltage of " +
                                          std::to_string(min_flash_voltage(chip)) + " mV");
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
    }
    return 0;
}

int32_t probe_session::erase_check(chip_state& chip, int32_t address, int32_t length)
{
    // The library's blank check is its verify against 0xFF.
    return verify_mem(chip, address, length, nullptr);
}

int32_t probe_session::verify_mem(chip_state& chip, int32_t address, int32_t length, const uint8_t* expected)
{
    if (int32_t status = check_device(chip); status != 0)
        return status;
    // The library has nothing to compare for an empty range; a negative one
    // would have it read past the caller's buffer, so it is refused.
    if (length == 0)
        return 0;
    if (length < 0)
        return fail(MSP430_ERR_PARAMETER, "a verify needs a length of at least 0");
    chip.cpu_running = false;
    // Addresses that hold nothing are passed over.
    if (chip.verify(address, expected, length))
        return 0;
    return fail(MSP430_ERR_VERIFY, expected != nullptr ? "the memory range differs from the buffer"
                                                       : "the memory range is not blank");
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
    {
        chip.read(address, bytes, count);
        return 0;
    }
    // The device descriptor is read-only, and the boot loader refuses
    // writes while it is locked (on the families that keep it in flash).
    const id_block id = chip.identification();
    if (chip.layout.descriptor && !id.bytes.empty() &&
        overlap(address, count, id.start, int64_t(id.bytes.size())))
        return fail(MSP430_ERR_WRITE_MEMORY, "the device descriptor is read-only");
    if (chip.layout.descriptor && !m_bsl_unlocked &&
        overlap(address, count, chip.layout.bsl.start, chip.layout.bsl.size))
        return fail(MSP430_ERR_BSL_LOCKED,
                    "the boot loader is locked (unlock it with MSP430_Configure(11, 1))");
    if (!flash_voltage_ok(chip) && (overlap(address, count, chip.layout.code_start, chip.layout.code_size) ||
                                    overlap(address, count, chip.layout.info_start, chip.layout.info_size)))
        return fail(MSP430_ERR_WRITE_MEMORY, std::to_string(target_voltage(chip)) +
                                                 " mV is below the chip's minimum flash voltage of " +
                                                 std::to_string(min_flash_voltage(chip)) + " mV");
    chip.program(address, bytes, count, !m_unlocked);
    return 0;
}

int32_t probe_session::reset(chip_state& chip, int32_t method, int32_t execute, int32_t release)
{
    if (method == 0)
        return fail(MSP430_ERR_PARAMETER, "a reset needs a method");
    // Every method ends by taking JTAG again, which a blown fuse refuses,
    // also in the session that blew it.
    if (m_open && m_device_open && chip.has_chip && chip.fuse_blown)
        return fail(MSP430_ERR_RESET,
                    "the security fuse is blown: JTAG cannot be taken again after the reset");
    if (int32_t status = check_device(chip); status != 0)
        return status;
    // A power-up clear through JTAG comes first; the pin and supply bits act
    // only without it (or when it fails, which it never does here). Bits
    // above the four methods are not looked at.
    chip.last_reset = {true, method & 0xF, execute, release};
    chip.reset_registers();
    // Releasing JTAG lets the chip go even when it is not told to run.
    chip.cpu_running = execute != 0 || release != 0;
    // The boot after the reset reads the JTAG signature: written with the
    // lock, it shuts JTAG, and taking it again fails.
    if (chip.holds_jtag_lock())
    {
        chip.fuse_blown = true;
        return fail(MSP430_ERR_RESET, "the chip locked JTAG at its boot: its JTAG signature holds the lock");
    }
    return 0;
}

int32_t probe_session::secure(chip_state& chip)
{
    if (m_open && !m_device_open)
        return fail(MSP430_ERR_BLOW_FUSE, "no device is open (MSP430_OpenDevice must succeed first)");
    if (int32_t status = check_device(chip); status != 0)
        return status;
    // A LaunchPad-type probe has no fuse-blowing voltage; only the families
    // with a JTAG fuse (their information memory below 0x1800) need one.
    if (chip.probe == probe_kind::ez_fet && chip.layout.info_start < MSP430_DESCRIPTOR_INFO_START)
        return fail(MSP430_ERR_NOT_SUPPORTED, "an eZ-FET cannot blow the fuse of this chip");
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
    if (chip.cpu_running)
        return fail(MSP430_ERR_ALREADY_RUNNING);
    switch (mode)
    {
    case MSP430_RUN_FREE:
    case MSP430_RUN_TO_BREAKPOINT: chip.cpu_running = true; return 0;
    case MSP430_RUN_SINGLE_STEP:
        // One instruction, and the CPU is stopped again; ours executes none.
        chip.cpu_running = false;
        return 0;
    }
    // A mode the library does not know does nothing, and says so with success.
    return 0;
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
