#pragma once
// Helpers for tests that drive the simulator: a private state folder per
// test and running built programs with their output captured.

#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chip_state.h"

namespace simtest {

// A chip of the given layout with the default segment sizes.
inline msp430sim::chip_layout Layout(const std::string& model, int32_t code_start, int32_t code_size,
                                     int32_t info_start, int32_t info_size)
{
    msp430sim::chip_layout layout;
    layout.model = model;
    layout.code_start = code_start;
    layout.code_size = code_size;
    layout.info_start = info_start;
    layout.info_size = info_size;
    return layout;
}

// Points MSP430SIM_STATE at a fresh temporary folder for the test's life,
// so no test touches the user's chip or another test's.
class StateFolder
{
public:
    StateFolder()
    {
        char pattern[] = "/tmp/msp430sim-test-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_path = made;
        setenv("MSP430SIM_STATE", m_path.c_str(), 1);
    }
    ~StateFolder()
    {
        unsetenv("MSP430SIM_STATE");
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

inline std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

struct ProgramResult
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

// One Intel HEX record (type 0 data, 1 end of file) with its checksum.
inline std::string HexRecord(int address, const std::vector<int>& bytes, int type = 0)
{
    int sum = static_cast<int>(bytes.size()) + (address >> 8) + (address & 0xFF) + type;
    char text[16];
    std::string line = ":";
    std::snprintf(text, sizeof text, "%02X%04X%02X", static_cast<int>(bytes.size()), address & 0xFFFF, type);
    line += text;
    for (int b : bytes)
    {
        std::snprintf(text, sizeof text, "%02X", b);
        line += text;
        sum += b;
    }
    std::snprintf(text, sizeof text, "%02X", (-sum) & 0xFF);
    return line + text + "\n";
}

inline std::string ShellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs a program with the given arguments (and environment assignments put
// before it, e.g. "MSP430_TARGET_LIBRARY=/x"), standard input closed.
inline ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                                const std::string& environment = {}, const std::filesystem::path& folder = {})
{
    char pattern[] = "/tmp/msp430sim-run-XXXXXX";
    const std::filesystem::path dir = mkdtemp(pattern);
    std::string command;
    if (!folder.empty())
        command += "cd " + ShellQuoted(folder.string()) + " && ";
    command += environment + " " + ShellQuoted(program);
    for (const auto& arg : args)
        command += " " + ShellQuoted(arg);
    command +=
        " </dev/null >" + ShellQuoted((dir / "out").string()) + " 2>" + ShellQuoted((dir / "err").string());
    const int status = std::system(command.c_str());
    ProgramResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadFile(dir / "out");
    result.err = ReadFile(dir / "err");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return result;
}

}  // namespace simtest
