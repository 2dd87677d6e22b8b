// The library's exported operations. Each call locks the state folder, loads
// the chip, lets the process's probe session act on it, saves it and adds
// its trace line, so concurrent programs always act on a consistent chip.

#include <cstdio>
#include <functional>
#include <string>

#include "msp430.h"
#include "probe_session.h"
#include "sim_errors.h"
#include "state_store.h"

using namespace msp430sim;

namespace {

probe_session g_session;
std::string g_errorText;  // what Error_String returned last; the caller copies it at once

std::string Hex(int32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<uint32_t>(value));
    return text;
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

std::string Dec(int32_t value)
{
    return std::to_string(value);
}

// Runs one operation; result() turns its return value into the text of the
// trace line.
template <typename R>
R Call(const char* name, const std::string& args, bool injectable, R failed,
       const std::function<R(chip_state&)>& body, const std::function<std::string(R)>& result)
{
    R value = failed;
    try
    {
        const auto folder = state_folder();
        state_lock lock(folder);
        chip_state chip = read_state(folder);
        if (!(injectable && g_session.injected_failure(chip, name)))
            value = body(chip);
        chip.last_connection = g_session.connection();
        write_state(folder, chip);
        if (chip.trace)
            append_trace(folder, std::string(name) + "(" + args + ") = " + result(value));
    }
    catch (const std::exception& e)
    {
        g_session.fail(err_state_file, e.what());
    }
    return value;
}

int32_t Status(const char* name, const std::string& args, const std::function<int32_t(chip_state&)>& body)
{
    return Call<int32_t>(name, args, true, kFailure, body, [](int32_t s) { return std::to_string(s); });
}

}  // namespace

extern "C" {

int32_t MSP430_Initialize(char* port, int32_t* version)
{
    return Status("MSP430_Initialize", Quoted(port),
                  [&](chip_state& chip) { return g_session.initialize(chip, port, version); });
}

int32_t MSP430_FET_FwUpdate(char* file, MSP430_FwNotifyFunc, int32_t)
{
    return Status("MSP430_FET_FwUpdate", "",
                  [&](chip_state& chip) { return g_session.fw_update(chip, file); });
}

int32_t MSP430_GetExtVoltage(int32_t* voltage, int32_t* state)
{
    return Status("MSP430_GetExtVoltage", "",
                  [&](chip_state& chip) { return g_session.get_ext_voltage(chip, voltage, state); });
}

int32_t MSP430_GetCurVCCT(int32_t* voltage)
{
    return Status("MSP430_GetCurVCCT", "",
                  [&](chip_state& chip) { return g_session.get_cur_vcct(chip, voltage); });
}

int32_t MSP430_VCC(int32_t voltage)
{
    return Status("MSP430_VCC", Dec(voltage),
                  [&](chip_state& chip) { return g_session.vcc(chip, voltage); });
}

int32_t MSP430_Configure(int32_t mode, int32_t value)
{
    return Status("MSP430_Configure", Args(Dec(mode), Dec(value)),
                  [&](chip_state& chip) { return g_session.configure(chip, mode, value); });
}

#ifndef MSP430SIM_NEWER_API
int32_t MSP430_Identify(char* buffer, int32_t count, int32_t setId)
{
    return Status("MSP430_Identify", Args(Dec(count), Dec(setId)),
                  [&](chip_state& chip) { return g_session.identify(chip, buffer, count); });
}
#else
// The newer library's replacement for identify, and its device database.
int32_t MSP430_OpenDevice(char* device, char* password, int32_t passwordLength, int32_t deviceCode,
                          int32_t setId)
{
    return Status("MSP430_OpenDevice",
                  Args(Quoted(device), Quoted(password), Dec(passwordLength), Dec(deviceCode), Dec(setId)),
                  [&](chip_state& chip) { return g_session.open_device(chip); });
}

int32_t MSP430_GetFoundDevice(char* buffer, int32_t count)
{
    return Status("MSP430_GetFoundDevice", Dec(count),
                  [&](chip_state& chip) { return g_session.get_found_device(chip, buffer, count); });
}

int32_t MSP430_LoadDeviceDb(const char* file)
{
    return Status("MSP430_LoadDeviceDb", Quoted(file), [](chip_state&) { return 0; });
}
#endif

int32_t MSP430_Erase(int32_t type, int32_t address, int32_t length)
{
    return Status("MSP430_Erase", Args(Dec(type), Hex(address), Dec(length)),
                  [&](chip_state& chip) { return g_session.erase(chip, type, address, length); });
}

int32_t MSP430_EraseCheck(int32_t address, int32_t length)
{
    return Status("MSP430_EraseCheck", Args(Hex(address), Dec(length)),
                  [&](chip_state& chip) { return g_session.erase_check(chip, address, length); });
}

int32_t MSP430_Memory(int32_t address, char* buffer, int32_t count, int32_t rw)
{
    return Status("MSP430_Memory", Args(Hex(address), Dec(count), Dec(rw)),
                  [&](chip_state& chip) { return g_session.memory(chip, address, buffer, count, rw); });
}

int32_t MSP430_Reset(int32_t method, int32_t execute, int32_t releaseJtag)
{
    return Status("MSP430_Reset", Args(Dec(method), Dec(execute), Dec(releaseJtag)),
                  [&](chip_state& chip) { return g_session.reset(chip, method, execute, releaseJtag); });
}

int32_t MSP430_Secure(void)
{
    return Status("MSP430_Secure", "", [](chip_state& chip) { return g_session.secure(chip); });
}

int32_t MSP430_Close(int32_t vccOff)
{
    return Status("MSP430_Close", Dec(vccOff),
                  [&](chip_state& chip) { return g_session.close(chip, vccOff); });
}

int32_t MSP430_Error_Number(void)
{
    // Read before the call, which could only add a state-file failure.
    const int32_t number = g_session.last_error();
    Call<int32_t>("MSP430_Error_Number", "", false, number, [&](chip_state&) { return number; },
                  [](int32_t n) { return std::to_string(n); });
    return number;
}

const char* MSP430_Error_String(int32_t errorNumber)
{
    std::string text = g_session.error_string(errorNumber);
    Call<int>("MSP430_Error_String", Dec(errorNumber), false, 0, [](chip_state&) { return 0; },
              [&](int) { return Quoted(text.c_str()); });
    g_errorText = std::move(text);
    return g_errorText.c_str();
}

}  // extern "C"
