#pragma once
// The simulator's boot loader run as the built program: msp430sim bsl on a
// chip of the test's own state folder, and a client on the pseudo-terminal
// it prints, which sends raw bytes and collects the answers.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bsl_server.h"
#include "bytes_text.h"
#include "rom_protocol.h"
#include "sim_test_support.h"

using bsl::Bytes;

inline Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class BslServer : public testing::Test
{
protected:
    void TearDown() override
    {
        if (m_server)
        {
            EXPECT_EQ(Stop(SIGTERM), 0);
        }
    }

    simtest::ProgramResult Sim(const std::vector<std::string>& args)
    {
        simtest::ProgramResult r = simtest::RunProgram(MSP430SIM_PATH, args);
        EXPECT_EQ(r.exitCode, 0) << "msp430sim " << args.front() << ": " << r.err;
        return r;
    }

    Bytes Dump(int32_t address, int32_t length)
    {
        char text[16];
        std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(address));
        const std::string out = Sim({"dump", text, std::to_string(length)}).out;
        Bytes bytes;
        for (size_t line = 0; line < out.size();)
        {
            const size_t end = out.find('\n', line);
            for (size_t i = out.find(':', line) + 2; i + 1 < end; i += 3)
                bytes.push_back(static_cast<uint8_t>(std::stoul(out.substr(i, 2), nullptr, 16)));
            line = end + 1;
        }
        return bytes;
    }

    void Poke(int32_t address, const Bytes& bytes)
    {
        char text[16];
        std::vector<std::string> args{"poke"};
        std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(address));
        args.push_back(text);
        for (uint8_t b : bytes)
        {
            std::snprintf(text, sizeof text, "%02X", b);
            args.push_back(text);
        }
        Sim(args);
    }

    // Starts msp430sim bsl and opens its terminal as a client would: raw, at
    // the 9600 baud the loader starts at, with a parity of its own (a
    // pseudo-terminal keeps none).
    void Start()
    {
        m_server.emplace(MSP430SIM_PATH, m_state.path().string(), std::map<std::string, std::string>{});
        const std::string path = m_server->path();
        ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << "first line: \"" << path << "\"";
        m_line = open(path.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(m_line, 0) << path;
        termios mode{};
        ASSERT_EQ(tcgetattr(m_line, &mode), 0);
        cfmakeraw(&mode);
        mode.c_cflag |= PARENB | CLOCAL | CREAD;
        cfsetispeed(&mode, B9600);
        cfsetospeed(&mode, B9600);
        tcsetattr(m_line, TCSANOW, &mode);  // may refuse the parity; the loader takes either
    }

    // The client's side to another rate (the simulator hears it only at its
    // loader's).
    void SetRate(speed_t speed)
    {
        termios mode{};
        ASSERT_EQ(tcgetattr(m_line, &mode), 0);
        cfsetispeed(&mode, speed);
        cfsetospeed(&mode, speed);
        mode.c_cflag &= ~PARENB;
        ASSERT_EQ(tcsetattr(m_line, TCSANOW, &mode), 0);
    }

    // Ends the server with the signal; its exit code (-1: it did not exit).
    int Stop(int signal)
    {
        if (m_line >= 0)
            close(m_line);
        m_line = -1;
        const int code = m_server->stop(signal);
        m_server.reset();
        return code;
    }

    // Sends the bytes and collects exactly count bytes of answer; the time
    // limit only keeps a broken loader from hanging the test.
    Bytes Exchange(const Bytes& request, size_t count, int seconds = 20)
    {
        EXPECT_EQ(write(m_line, request.data(), request.size()), ssize_t(request.size()));
        Bytes answer;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (answer.size() < count && std::chrono::steady_clock::now() < deadline)
        {
            pollfd p{m_line, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            uint8_t buffer[600];
            const ssize_t n = read(m_line, buffer, std::min(sizeof buffer, count - answer.size()));
            if (n > 0)
                answer.insert(answer.end(), buffer, buffer + n);
        }
        return answer;
    }

    // ROM: SYNC, its ACK, then the frame and count bytes of answer.
    Bytes RomCommand(const Bytes& frame, size_t count = 1)
    {
        const Bytes sync = Exchange({bsl::rom::kSync}, 1);
        EXPECT_EQ(HexText(sync), "90") << "SYNC";
        return Exchange(frame, count);
    }

    simtest::StateFolder m_state;
    std::optional<bsl_server> m_server;
    int m_line = -1;
};
