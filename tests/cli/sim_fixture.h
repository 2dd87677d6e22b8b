#pragma once
// A working folder with the shipped tardev.ini and a simulated chip of its
// own, the built zelkon-cli to run against it, and the msp430sim command to
// prepare and inspect the chip.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "hexfile.h"
#include "run_process.h"
#include "scripted_message_box.h"
#include "temp_dir.h"

using bytes = std::vector<unsigned char>;

// Layout of the MSP430G2553 in the shipped database and the simulator.
constexpr int32_t code_start = 0xC000;
constexpr int32_t code_size = 0x4000;
constexpr int32_t info_start = 0x1000;
constexpr int32_t info_size = 0x100;
constexpr int32_t locked_start = 0x10C0;

inline bytes pattern(size_t size, int mul, int add)
{
    bytes b(size);
    for (size_t i = 0; i < size; ++i)
        b[i] = static_cast<unsigned char>(i * mul + add);
    return b;
}

// b with n bytes from offset at left blank: the place a serial number goes
// in an image that holds nothing there.
inline bytes with_blank(bytes b, size_t at, size_t n = 4)
{
    for (size_t i = at; i < at + n && i < b.size(); ++i)
        b[i] = 0xFF;
    return b;
}

// The warning of a session that erases (or writes over) a chip's factory
// calibration segment without /li or /cal=; tests that look for it read
// standard error themselves.
inline bool is_factory_calibration_warning(const std::string& line)
{
    return line.rfind("WARNING: This session erases the factory calibration of the ", 0) == 0 ||
           line.rfind("WARNING: This session writes over the factory calibration of the ", 0) == 0;
}

// Standard error without the two lines that say the target is the simulator
// (nor the factory calibration warning).
inline std::string without_simulator_notice(const std::string& err)
{
    std::istringstream in(err);
    std::string rest;
    for (std::string line; std::getline(in, line);)
    {
        if (line.rfind("zelkon-cli: The target is the simulated probe and chip (", 0) == 0 ||
            line.rfind("zelkon-cli: For a real probe, ", 0) == 0 || is_factory_calibration_warning(line))
            continue;
        rest += line + "\n";
    }
    return rest;
}

class SimSession : public ::testing::Test
{
protected:
    temp_dir dir;
    std::map<std::string, std::string> env;
    // The program under test; sessions that blow the fuse use the test build,
    // whose countdown waits 1 ms a step.
    std::string program = ZELKON_CLI_PATH;

    void SetUp() override
    {
#ifndef MSP430SIM_PATH
        FAIL() << "the simulated chip is not built";
#else
        std::filesystem::copy_file(std::string(ZELKON_SOURCE_DIR) + "/data/tardev.ini",
                                   dir.file("tardev.ini"));
        env["MSP430SIM_STATE"] = dir.file("state");
        // The simulator beside the program, even where a probe's library is installed.
        env["MSP430_TARGET_LIBRARY"] = "simulator";
        sim({"new", "MSP430G2553"});
        sim({"set", "trace=on"});
#endif
    }

    std::string sim(const std::vector<std::string>& args)
    {
#ifdef MSP430SIM_PATH
        const process_result r = run_process(MSP430SIM_PATH, args, dir.str(), env);
        EXPECT_EQ(r.exit_code, 0) << "msp430sim " << args.front() << ": " << r.err;
        return r.out;
#else
        (void)args;
        return {};
#endif
    }

    // Runs zelkon-cli on a trace emptied first.
    process_result cli(const std::vector<std::string>& args)
    {
        sim({"trace", "clear"});
        process_result r = run_process(program, args, dir.str(), env);
        EXPECT_EQ(without_simulator_notice(r.err), "") << "nothing else goes to standard error";
        return r;
    }

    std::vector<std::string> trace()
    {
        std::vector<std::string> lines;
        std::istringstream in(sim({"trace"}));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    bytes dump(int32_t address, int32_t length)
    {
        std::ostringstream a, n;
        a << std::hex << address;
        n << length;
        bytes out;
        std::istringstream in(sim({"dump", a.str(), n.str()}));
        for (std::string line; std::getline(in, line);)
        {
            std::istringstream fields(line.substr(line.find(':') + 1));
            for (unsigned value; fields >> std::hex >> value;)
                out.push_back(static_cast<unsigned char>(value));
        }
        return out;
    }

    bytes code()
    {
        return dump(code_start, code_size);
    }
    bytes info()
    {
        return dump(info_start, info_size);
    }

    // The console program's naming rule for the fixture's own files.
    static CHexFile::Format format_of_name(const std::string& name)
    {
        if (name.ends_with(".hex"))
            return CHexFile::Format::IntelHex;
        if (name.ends_with(".txt"))
            return CHexFile::Format::TiTxt;
        return CHexFile::Format::Binary;
    }

    // Writes an image file for the G2553 with our own file code; an empty
    // buffer leaves its memory out of the file.
    void make_image(const std::string& name, const bytes& info_bytes, const bytes& code_bytes)
    {
        ScriptedMessageBox boxes;
        CHexFile image(&boxes);
        bytes info_buf = info_bytes.empty() ? bytes(info_size, 0xFF) : info_bytes;
        bytes code_buf = code_bytes.empty() ? bytes(code_size, 0xFF) : code_bytes;
        image.SetDataWindow(info_start, info_bytes.empty() ? 0 : info_size);
        image.SetProgWindow(code_start, code_bytes.empty() ? 0 : code_size);
        const std::string path = dir.file(name);
        ASSERT_EQ(image.Write(format_of_name(name), path, info_buf.data(), code_buf.data()), 1) << name;
    }

    struct loaded_image
    {
        int ok = 0;
        int info_loaded = 0, code_loaded = 0;
        bytes info = bytes(info_size, 0xFF);
        bytes code = bytes(code_size, 0xFF);
    };

    loaded_image read_image(const std::string& name)
    {
        ScriptedMessageBox boxes;
        CHexFile image(&boxes);
        image.SetDataWindow(info_start, info_size);
        image.SetProgWindow(code_start, code_size);
        loaded_image r;
        const std::string path = dir.file(name);
        r.ok = image.Read(format_of_name(name), path, r.info.data(), r.code.data(), &r.info_loaded,
                          &r.code_loaded);
        return r;
    }
};

// The first lines of every session on a fresh chip without its own supply.
inline const std::string connect_lines = "MSP430 DLL version 3.15.1.1 .\n"
                                         "Currrent device voltage U=0 mV.\n"
                                         "External voltage U=0 mV.\n"
                                         "No external power. Setting power for target board to 3000 mV.\n";

// The chip is identified by opening whatever device is there: the device
// record tells the programs which chip the library found. The library
// has no verification mode and says so with "invalid parameter" (3).
inline const std::vector<std::string> connect_trace = {
    "MSP430_Initialize(\"USB\") = 0",
    "MSP430_GetCurVCCT() = 0",
    "MSP430_GetExtVoltage() = 0",
    "MSP430_VCC(3000) = 0",
    "MSP430_Configure(8, 2) = 0",
    "MSP430_OpenDevice(\"DEVICE_UNKNOWN\", \"\", 0, 0, 0) = 0",
    "MSP430_GetFoundDevice(100) = 0",
    "MSP430_Configure(0, 1) = -1",
    "MSP430_Error_Number() = 3",
    "MSP430_Error_String(3) = \"Invalid parameter(s): there is no verification mode; verify by reading "
    "back\"",
};

inline std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
