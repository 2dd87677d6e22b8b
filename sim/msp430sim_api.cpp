// The library's exported operations, in two flavours built from this one
// file: today's generation (int32_t integers, exports the marker symbol
// MSP430_HIL_MEMAP) and, with MSP430SIM_LEGACY_API defined, the old one (C
// long for every integer, 8 bytes written through every long*, no marker).
// Each call locks the state folder of the session's probe, lets the
// process's probe session act on the chip, saves what changed and adds its
// trace line, so concurrent programs always act on a consistent chip. An
// open connection holds its probe's state between calls (held_state.h).

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstring>
#include <type_traits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#ifdef MSP430SIM_LEGACY_API
// The old generation defines these operations with long: our int32_t
// declarations must not be in sight.
#include "msp430_values.h"
#else
#include "msp430.h"
#endif

#include "held_state.h"
#include "probe_claim.h"
#include "probe_ports.h"
#include "probe_session.h"
#include "sim_errors.h"
#include "state_store.h"

using namespace msp430sim;
namespace fs = std::filesystem;

namespace {

#ifdef MSP430SIM_LEGACY_API
using lib_int = long;
using fw_notify = void (*)(unsigned int, unsigned long, unsigned long, long);
using event_notify = void (*)(unsigned int, unsigned long, unsigned long, long);
constexpr library_generation kGeneration = library_generation::legacy;
#else
using lib_int = int32_t;
using fw_notify = MSP430_FwNotifyFunc;
using event_notify = MSP430_EventNotifyFunc;
constexpr library_generation kGeneration = library_generation::current;
#endif

// One session per process, as a client has one connection; clients that
// call from several threads get their calls one after the other.
std::recursive_mutex g_mutex;
probe_session g_session(kGeneration);
held_state g_held;
std::string g_errorText;  // what Error_String returned last; the caller copies it at once
// The names GetNameOfUsbIf hands out, by probe; never changed once made, so
// every pointer handed out stays valid.
std::map<int32_t, std::string> g_usbNames;

// A probe belongs to one process while its connection is open (probe_claim.h).
struct Claim
{
    int fd = -1;
    int32_t probe = 0;
};
Claim g_claim;

void Release(Claim& claim)
{
    if (claim.fd >= 0)
        ::close(claim.fd);
    claim = Claim{};
}

// The probe's lock for this process: its own claim when it has one, a new
// one when the probe is free, else none (fd -1). Throws when the lock file
// cannot be used at all.
Claim TryClaim(const fs::path& base, int32_t probe)
{
    if (g_claim.probe == probe)
        return g_claim;
    msp430sim::file_handle lock = claim_probe(probe_folder(base, probe));
    if (!lock.is_open())
        return Claim{};
    return Claim{lock.release(), probe};
}

// Keeps claim as the process's one claim, or gives it up.
void Settle(Claim& claim, bool keep)
{
    if (claim.fd == g_claim.fd)
    {
        if (!keep)
            Release(g_claim);
        claim = Claim{};
        return;
    }
    Release(g_claim);
    if (keep)
        g_claim = claim;
    else
        Release(claim);
    claim = Claim{};
}

std::string Hex(lib_int value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIX64,
                  static_cast<uint64_t>(static_cast<std::make_unsigned_t<lib_int>>(value)));
    return text;
}

std::string Dec(int64_t value)
{
    return std::to_string(value);
}

// Escaped so that every call stays on one line of the trace, whatever text
// the caller passed.
std::string Quoted(const char* text)
{
    if (text == nullptr)
        return "NULL";
    std::string out = "\"";
    for (const char* p = text; *p != '\0'; ++p)
    {
        switch (*p)
        {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += *p;
        }
    }
    return out + "\"";
}

template <typename... T>
std::string Args(T... values)
{
    std::string out;
    ((out += (out.empty() ? "" : ", ") + std::string(values)), ...);
    return out;
}

// Whether the caller's integers fit the chip's 32-bit world; the old
// generation's long can carry more.
template <typename... T>
bool Fit(T... values)
{
    if constexpr (sizeof(lib_int) > sizeof(int32_t))
        return ((values >= INT32_MIN && values <= INT32_MAX) && ...);
    else
        return true;
}

// MSP430SIM_DELAY_MS (decimal, 1 to 10000) makes every call wait that long
// before it acts, like a slow probe, so that tests can watch a client while
// a call runs. Read at each call; the answers stay the same.
void InjectedDelay()
{
    const char* text = std::getenv("MSP430SIM_DELAY_MS");
    if (text == nullptr || *text == '\0')
        return;
    char* end = nullptr;
    const long ms = std::strtol(text, &end, 10);
    if (*end == '\0' && ms > 0 && ms <= 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int32_t OutOfRange()
{
    return g_session.fail(MSP430_ERR_PARAMETER, "a number is out of the 32-bit range");
}

// Runs one operation on the chip of the given probe (counted from 1; 0: the
// probe of the session, else the first); result() turns its return value
// into the text of the trace line. A call whose state cannot be loaded or
// saved fails with the internal error and leaves the session as it was.
// What a call moved, for the trace line of a chip traced with its traffic.
std::string traffic_note(const chip_state& chip, uint64_t written, uint64_t read)
{
    if (!chip.trace_traffic || (written == 0 && read == 0))
        return {};
    return " [" +
           (written ? std::to_string(written) + " bytes written" : std::to_string(read) + " bytes read") +
           "]";
}

template <typename R>
R Call(const char* name, const std::string& args, bool injectable, R failed,
       const std::function<R(chip_state&)>& body, const std::function<std::string(R)>& result,
       int32_t probe = 0)
{
    const std::lock_guard<std::recursive_mutex> hold(g_mutex);
    // Whatever the call's outcome, a connection that is closed holds nothing.
    struct closed_releases
    {
        ~closed_releases()
        {
            if (!g_session.is_open())
                g_held.release();
        }
    } closing;
    InjectedDelay();
    R value = failed;
    const probe_session before = g_session;
    try
    {
        const fs::path base = state_folder();
        if (probe == 0)
            probe = g_session.probe() != 0 ? g_session.probe() : 1;
        // An open probe that is unplugged is gone like one whose folder
        // was removed.
        const bool gone =
            std::string(name) != "MSP430_Initialize" && g_session.is_open() && probe == g_session.probe()
                ? !probe_present(base, probe)
                : !probe_exists(base, probe);
        if (gone)
        {
            // Nothing answers any more; closing still ends the connection.
            if (std::string(name) == "MSP430_Close")
            {
                chip_state nothing;
                return body(nothing);
            }
            g_session.fail(MSP430_ERR_COMMUNICATION,
                           "the probe on " + probe_device_name(probe) + " is gone (its folder " +
                               probe_folder(base, probe).string() + " was removed)");
            return failed;
        }
        const fs::path folder = probe_folder(base, probe);
        const bool held = std::strcmp(name, "MSP430_Initialize") == 0 ||
                          (g_session.is_open() && probe == g_session.probe());
        call_access access(folder, held ? &g_held : nullptr);
        chip_state& chip = access.chip();
        const uint64_t written = chip.traffic_written, read = chip.traffic_read;
        if (!(injectable && g_session.injected_failure(chip, name)))
            value = body(chip);
        if (before.is_open() || g_session.is_open())
            chip.last_connection = g_session.connection();
        access.commit();
        if (chip.trace)
            access.append_trace(std::string(name) + "(" + args + ") = " + result(value) +
                                traffic_note(chip, chip.traffic_written - written, chip.traffic_read - read));
    }
    catch (const std::exception& e)
    {
        g_session = before;
        if (std::string(name) == "MSP430_Initialize")
            g_session.abandon();  // a failed open leaves the connection closed
        g_session.fail(MSP430_ERR_INTERNAL, e.what());
        value = failed;
    }
    return value;
}

lib_int Status(const char* name, const std::string& args, const std::function<int32_t(chip_state&)>& body,
               int32_t probe = 0)
{
    return Call<lib_int>(
        name, args, true, kFailure, [&](chip_state& chip) -> lib_int { return body(chip); },
        [](lib_int s) { return std::to_string(s); }, probe);
}

// An operation that needs an open connection: without one it gives the
// library's answer for that (closed_error after Close or a failed
// Initialize; see probe_session::unopened).
lib_int Connected(const char* name, const std::string& args, int32_t closed_error,
                  const std::function<int32_t(chip_state&)>& body, bool harmless_before_start = false)
{
    return Status(name, args, [&](chip_state& chip) {
        if (const std::optional<int32_t> answer = g_session.unopened(closed_error, harmless_before_start))
            return *answer;
        return body(chip);
    });
}

}  // namespace

extern "C"
{
lib_int MSP430_Initialize(char* port, lib_int* version)
{
    const std::lock_guard<std::recursive_mutex> hold(g_mutex);
    // The call acts on the probe it takes, when there is one; a refusal is
    // reported from the probe that refused, or else the first one's folder.
    int32_t probe = 1;
    int32_t refusal = 0;
    std::string why;
    Claim claim;
    try
    {
        const fs::path base = state_folder();
        const library_port choice = port != nullptr ? parse_library_port(port) : library_port{};
        if (choice.kind == library_port::first_free)
        {
            const std::vector<int32_t> probes = present_probes(base);
            for (int32_t candidate : probes)
                if ((claim = TryClaim(base, candidate)).fd >= 0)
                {
                    probe = candidate;
                    break;
                }
            if (probes.empty())
                refusal = MSP430_ERR_NO_PROBE, why = "no simulated probe is plugged in";
            else if (claim.fd < 0)
                refusal = MSP430_ERR_PROBE_IN_USE, why = "every simulated probe is in use by another program";
        }
        else if (choice.kind == library_port::probe)
        {
            if (!probe_present(base, choice.index))
                refusal = MSP430_ERR_NO_PROBE, why = std::string("no simulated probe on \"") + port + "\"";
            else if ((claim = TryClaim(base, choice.index)).fd < 0)
                refusal = MSP430_ERR_PROBE_IN_USE, probe = choice.index,
                why = probe_device_name(choice.index) + " is in use by another program";
            else
                probe = choice.index;
        }
    }
    catch (const std::exception& e)
    {
        // A probe whose lock cannot be taken is not taken, whatever else
        // would let the call go on.
        refusal = MSP430_ERR_INTERNAL, why = e.what();
    }
    const lib_int status = Status(
        "MSP430_Initialize", Quoted(port),
        [&](chip_state& chip) {
            if (refusal != 0)
            {
                g_session.abandon();
                return g_session.fail(refusal, why);
            }
            int32_t v = 0;
            const int32_t result = g_session.initialize(chip, port, version != nullptr ? &v : nullptr, probe);
            if (result == 0)
                *version = v;
            return result;
        },
        probe);
    Settle(claim, status == 0 && g_session.is_open());
    return status;
}

lib_int MSP430_FET_FwUpdate(char* file, fw_notify, lib_int)
{
    return Connected("MSP430_FET_FwUpdate", "", MSP430_ERR_INTERNAL,
                     [&](chip_state& chip) { return g_session.fw_update(chip, file); });
}

lib_int MSP430_GetExtVoltage(lib_int* voltage, lib_int* state)
{
    return Connected("MSP430_GetExtVoltage", "", MSP430_ERR_INTERNAL, [&](chip_state& chip) {
        int32_t v = 0, s = 0;
        const int32_t status = g_session.get_ext_voltage(chip, voltage != nullptr ? &v : nullptr,
                                                         state != nullptr ? &s : nullptr);
        if (status == 0)
            *voltage = v, *state = s;
        return status;
    });
}

lib_int MSP430_GetCurVCCT(lib_int* voltage)
{
    return Connected("MSP430_GetCurVCCT", "", MSP430_ERR_INTERNAL, [&](chip_state& chip) {
        int32_t v = 0;
        const int32_t status = g_session.get_cur_vcct(chip, voltage != nullptr ? &v : nullptr);
        if (status == 0)
            *voltage = v;
        return status;
    });
}

lib_int MSP430_VCC(lib_int voltage)
{
    return Connected("MSP430_VCC", Dec(voltage), MSP430_ERR_INTERNAL, [&](chip_state& chip) {
        return Fit(voltage) ? g_session.vcc(chip, int32_t(voltage)) : OutOfRange();
    });
}

lib_int MSP430_Configure(lib_int mode, lib_int value)
{
    return Connected(
        "MSP430_Configure", Args(Dec(mode), Dec(value)), MSP430_ERR_NOT_SUPPORTED, [&](chip_state& chip) {
            return Fit(mode, value) ? g_session.configure(chip, int32_t(mode), int32_t(value)) : OutOfRange();
        });
}

// A JTAG password stays out of the trace, which any user of the state
// folder can read: only whether one was given.
static std::string HiddenPassword(const char* password, lib_int length)
{
    if (password == nullptr || *password == '\0')
        return Quoted(password);
    return "\"(" + std::to_string(length) + " words, hidden)\"";
}

lib_int MSP430_OpenDevice(char* device, char* password, lib_int passwordLength, lib_int deviceCode,
                          lib_int setId)
{
    return Connected(
        "MSP430_OpenDevice",
        Args(Quoted(device), HiddenPassword(password, passwordLength), Dec(passwordLength), Dec(deviceCode),
             Dec(setId)),
        MSP430_ERR_INTERNAL,
        [&](chip_state& chip) {
            return g_session.open_device(chip, device, password, int32_t(passwordLength), int32_t(deviceCode),
                                         int32_t(setId));
        },
        true);
}

lib_int MSP430_GetFoundDevice(char* buffer, lib_int count)
{
    return Connected(
        "MSP430_GetFoundDevice", Dec(count), MSP430_ERR_NONE,
        [&](chip_state& chip) {
            return Fit(count) ? g_session.get_found_device(chip, buffer, int32_t(count)) : OutOfRange();
        },
        true);
}

lib_int MSP430_Erase(lib_int type, lib_int address, lib_int length)
{
    return Connected("MSP430_Erase", Args(Dec(type), Hex(address), Dec(length)), MSP430_ERR_INTERNAL,
                     [&](chip_state& chip) {
                         return Fit(type, address, length)
                                    ? g_session.erase(chip, int32_t(type), int32_t(address), int32_t(length))
                                    : OutOfRange();
                     });
}

lib_int MSP430_EraseCheck(lib_int address, lib_int length)
{
    return Connected(
        "MSP430_EraseCheck", Args(Hex(address), Dec(length)), MSP430_ERR_FIND_DEVICE, [&](chip_state& chip) {
            return Fit(address, length) ? g_session.erase_check(chip, int32_t(address), int32_t(length))
                                        : OutOfRange();
        });
}

lib_int MSP430_VerifyMem(lib_int address, lib_int length, const uint8_t* buffer)
{
    return Connected("MSP430_VerifyMem", Args(Hex(address), Dec(length)), MSP430_ERR_FIND_DEVICE,
                     [&](chip_state& chip) {
                         return Fit(address, length)
                                    ? g_session.verify_mem(chip, int32_t(address), int32_t(length), buffer)
                                    : OutOfRange();
                     });
}

lib_int MSP430_Memory(lib_int address, char* buffer, lib_int count, lib_int rw)
{
    return Connected("MSP430_Memory", Args(Hex(address), Dec(count), Dec(rw)), MSP430_ERR_FIND_DEVICE,
                     [&](chip_state& chip) {
                         if (!Fit(address, count, rw))
                             return OutOfRange();
                         const int32_t status =
                             g_session.memory(chip, int32_t(address), buffer, int32_t(count), int32_t(rw));
                         // Counted only when asked for: a call that only reads leaves the
                         // state files alone otherwise.
                         if (status == 0 && count > 0 && chip.trace_traffic)
                             (rw == MSP430_MEMORY_WRITE ? chip.traffic_written : chip.traffic_read) +=
                                 uint64_t(count);
                         return status;
                     });
}

lib_int MSP430_Reset(lib_int method, lib_int execute, lib_int releaseJtag)
{
    return Status("MSP430_Reset", Args(Dec(method), Dec(execute), Dec(releaseJtag)), [&](chip_state& chip) {
        // Method 0 is refused before anything else is looked at.
        if (method != 0 || !g_session.started())
            if (const std::optional<int32_t> answer = g_session.unopened(MSP430_ERR_FIND_DEVICE))
                return *answer;
        return Fit(method, execute, releaseJtag)
                   ? g_session.reset(chip, int32_t(method), int32_t(execute), int32_t(releaseJtag))
                   : OutOfRange();
    });
}

lib_int MSP430_Run(lib_int mode, lib_int releaseJtag)
{
    return Connected(
        "MSP430_Run", Args(Dec(mode), Dec(releaseJtag)), MSP430_ERR_FIND_DEVICE, [&](chip_state& chip) {
            return Fit(mode, releaseJtag) ? g_session.run(chip, int32_t(mode), int32_t(releaseJtag))
                                          : OutOfRange();
        });
}

lib_int MSP430_State(lib_int* state, lib_int stop, lib_int* cpuCycles)
{
    return Connected("MSP430_State", Dec(stop), MSP430_ERR_INTERNAL, [&](chip_state& chip) {
        if (!Fit(stop))
            return OutOfRange();
        int32_t s = 0, cycles = 0;
        const int32_t status = g_session.state(chip, state != nullptr ? &s : nullptr, int32_t(stop),
                                               cpuCycles != nullptr ? &cycles : nullptr);
        if (status == 0)
            *state = s, *cpuCycles = cycles;
        return status;
    });
}

lib_int MSP430_Registers(lib_int* registers, lib_int mask, lib_int rw)
{
    return Connected("MSP430_Registers", Args(Dec(mask), Dec(rw)), MSP430_ERR_FIND_DEVICE,
                     [&](chip_state& chip) {
                         if (!Fit(mask, rw))
                             return OutOfRange();
                         // Only the registers the mask names are touched in the caller's array.
                         const bool valid = registers != nullptr && mask >= 0 && mask <= 0xFFFF;
                         int32_t values[kRegisterCount] = {};
                         for (int i = 0; valid && i < kRegisterCount; ++i)
                             if (mask & (1 << i) && rw == MSP430_MEMORY_WRITE)
                             {
                                 if (!Fit(registers[i]))
                                     return OutOfRange();
                                 values[i] = int32_t(registers[i]);
                             }
                         const int32_t status =
                             g_session.registers(chip, valid ? values : nullptr, int32_t(mask), int32_t(rw));
                         for (int i = 0; status == 0 && i < kRegisterCount; ++i)
                             if (mask & (1 << i) && rw == MSP430_MEMORY_READ)
                                 registers[i] = values[i];
                         return status;
                     });
}

lib_int MSP430_EEM_Init(event_notify, lib_int, void*)
{
    // Accepted, but no event ever comes: the simulated CPU hits no breakpoint.
    return Connected("MSP430_EEM_Init", "", MSP430_ERR_FIND_DEVICE,
                     [&](chip_state& chip) { return g_session.eem_init(chip); });
}

lib_int MSP430_EEM_SetBreakpoint(uint16_t* handle, void* parameters)
{
    return Connected("MSP430_EEM_SetBreakpoint", handle != nullptr ? Dec(*handle) : std::string("NULL"),
                     MSP430_ERR_FIND_DEVICE, [&](chip_state& chip) {
                         return g_session.eem_set_breakpoint(chip, handle, parameters);
                     });
}

lib_int MSP430_GetNumberOfUsbIfs(lib_int* number)
{
    return Status("MSP430_GetNumberOfUsbIfs", "", [&](chip_state&) {
        if (number == nullptr)
            return g_session.fail(MSP430_ERR_PARAMETER);
        // With no probe there the vendor's library writes nothing at all.
        const size_t present = present_probes(state_folder()).size();
        if (present != 0)
            *number = static_cast<lib_int>(present);
        return 0;
    });
}

lib_int MSP430_GetNameOfUsbIf(lib_int index, char** name, lib_int* status)
{
    return Status("MSP430_GetNameOfUsbIf", Dec(index), [&](chip_state&) {
        const std::vector<int32_t> probes = present_probes(state_folder());
        if (name == nullptr || status == nullptr || index < 0 || index >= static_cast<lib_int>(probes.size()))
            return g_session.fail(MSP430_ERR_PARAMETER);
        const int32_t probe = probes[static_cast<size_t>(index)];
        auto it = g_usbNames.try_emplace(probe, probe_device_name(probe)).first;
        *name = it->second.data();
        *status = 0;
        return 0;
    });
}

lib_int MSP430_Secure(void)
{
    return Connected("MSP430_Secure", "", MSP430_ERR_BLOW_FUSE,
                     [](chip_state& chip) { return g_session.secure(chip); });
}

lib_int MSP430_Close(lib_int vccOff)
{
    const std::lock_guard<std::recursive_mutex> hold(g_mutex);
    const lib_int status = Connected(
        "MSP430_Close", Dec(vccOff), MSP430_ERR_NONE,
        [&](chip_state& chip) { return g_session.close(chip, vccOff != 0); }, true);
    // The probe is free for other programs once the connection is closed.
    if (!g_session.is_open())
        Release(g_claim);
    return status;
}

lib_int MSP430_Error_Number(void)
{
    const std::lock_guard<std::recursive_mutex> hold(g_mutex);
    // Read before the call, which could only add a state-file failure;
    // reading it resets it, as the vendor's library does.
    const lib_int number = g_session.take_error();
    Call<lib_int>(
        "MSP430_Error_Number", "", false, number, [&](chip_state&) { return number; },
        [](lib_int n) { return std::to_string(n); });
    return number;
}

const char* MSP430_Error_String(lib_int errorNumber)
{
    const std::lock_guard<std::recursive_mutex> hold(g_mutex);
    // Before the first Initialize the library has nothing to describe.
    std::string text = g_session.started() ? g_session.error_string(errorNumber) : not_initialized_text();
    Call<int>(
        "MSP430_Error_String", Dec(errorNumber), false, 0, [](chip_state&) { return 0; },
        [&](int) { return Quoted(text.c_str()); });
    g_errorText = std::move(text);
    return g_errorText.c_str();
}

#ifndef MSP430SIM_LEGACY_API
// Today's generation exports this; clients look for it to tell the
// generations apart. Memory-mapped access to the probe's own hardware is
// nothing a simulated probe has.
int32_t MSP430_HIL_MEMAP(void)
{
    return Call<int32_t>(
        "MSP430_HIL_MEMAP", "", false, kFailure,
        [](chip_state&) {
            if (const std::optional<int32_t> answer = g_session.unopened(MSP430_ERR_NOT_SUPPORTED))
                return *answer;
            return g_session.fail(MSP430_ERR_NOT_SUPPORTED, "the simulated probe has no memory map");
        },
        [](int32_t s) { return std::to_string(s); });
}
#endif

}  // extern "C"
