#pragma once
// A noisy line between the boot loader library and msp430sim bsl: a
// pseudo-terminal of its own whose bytes it passes on to the simulator's
// terminal and back, spoiling the answer to one chosen command (a delay, a
// stray byte before it, a damaged byte in it, another byte in place of its
// first) or dropping the line for good from there on.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

class bsl_fault_relay
{
public:
    enum class spoil
    {
        delay,    // value: milliseconds before the answer goes on
        stray,    // value: a byte sent before the answer
        damage,   // value: the answer's byte (from its first) whose bits are flipped
        replace,  // value: the byte sent in place of the answer's first
        drop,     // nothing passes either way any more
    };
    struct fault
    {
        size_t at;                   // where in the host's write the bytes stand
        std::vector<uint8_t> match;  // the command: these bytes at that place
        bool whole;                  // the write is exactly those bytes (a ROM SYNC)
        int occurrence;              // the how-manyth such command (from 1)
        spoil what;
        int value;
    };

    bsl_fault_relay(const std::string& loader_path, fault f) : m_fault(f)
    {
        m_loader = ::open(loader_path.c_str(), O_RDWR | O_NOCTTY);
        m_host = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_loader < 0 || m_host < 0 || ::grantpt(m_host) != 0 || ::unlockpt(m_host) != 0)
            return;
        termios mode{};
        ::tcgetattr(m_loader, &mode);
        ::cfmakeraw(&mode);
        ::tcsetattr(m_loader, TCSANOW, &mode);
        m_path = ::ptsname(m_host);
        // The host's side held open here too, to see the rate the host sets.
        m_host_side = ::open(m_path.c_str(), O_RDWR | O_NOCTTY);
        m_thread = std::thread([this] { run(); });
    }
    ~bsl_fault_relay()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_host_side >= 0)
            ::close(m_host_side);
        if (m_host >= 0)
            ::close(m_host);
        if (m_loader >= 0)
            ::close(m_loader);
    }
    bsl_fault_relay(const bsl_fault_relay&) = delete;
    bsl_fault_relay& operator=(const bsl_fault_relay&) = delete;

    // The host's end; empty when the relay could not start.
    const std::string& path() const { return m_path; }
    // Whether the fault was put on the line.
    bool fired() const { return m_fired; }

private:
    bool matches(const uint8_t* p, size_t n) const
    {
        if (m_fault.whole && n != m_fault.match.size())
            return false;
        if (n < m_fault.at + m_fault.match.size())
            return false;
        for (size_t i = 0; i < m_fault.match.size(); ++i)
            if (p[m_fault.at + i] != m_fault.match[i])
                return false;
        return true;
    }

    // The simulator hears the host only at the rate its loader listens at:
    // the relay passes the host's rate on.
    void follow_rate()
    {
        termios host{}, loader{};
        if (::tcgetattr(m_host_side, &host) != 0 || ::tcgetattr(m_loader, &loader) != 0 ||
            ::cfgetospeed(&host) == ::cfgetospeed(&loader))
            return;
        ::cfsetispeed(&loader, ::cfgetospeed(&host));
        ::cfsetospeed(&loader, ::cfgetospeed(&host));
        ::tcsetattr(m_loader, TCSANOW, &loader);
    }

    void run()
    {
        int seen = 0;
        bool armed = false, dropped = false;
        size_t damage_left = 0;
        while (!m_stop)
        {
            pollfd fds[2] = {{m_host, POLLIN, 0}, {m_loader, POLLIN, 0}};
            if (::poll(fds, 2, 50) <= 0)
                continue;
            uint8_t buffer[1024];
            if (fds[0].revents & POLLIN)
            {
                const ssize_t n = ::read(m_host, buffer, sizeof buffer);
                if (n > 0 && !m_fired && matches(buffer, static_cast<size_t>(n)) && ++seen == m_fault.occurrence)
                {
                    m_fired = true;
                    armed = true;
                    dropped = m_fault.what == spoil::drop;
                    damage_left = static_cast<size_t>(m_fault.value);
                }
                if (n > 0 && !dropped)
                {
                    follow_rate();
                    (void)!::write(m_loader, buffer, static_cast<size_t>(n));
                }
            }
            else if (fds[0].revents & (POLLHUP | POLLERR))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));  // no host on the line yet
            if (fds[1].revents & POLLIN)
            {
                ssize_t n = ::read(m_loader, buffer, sizeof buffer);
                if (n <= 0 || dropped)
                    continue;
                if (armed)
                {
                    switch (m_fault.what)
                    {
                    case spoil::delay:
                        std::this_thread::sleep_for(std::chrono::milliseconds(m_fault.value));
                        armed = false;
                        break;
                    case spoil::stray:
                    {
                        const uint8_t stray = static_cast<uint8_t>(m_fault.value);
                        (void)!::write(m_host, &stray, 1);
                        armed = false;
                        break;
                    }
                    case spoil::damage:
                        if (damage_left < static_cast<size_t>(n))
                        {
                            buffer[damage_left] ^= 0x5A;
                            armed = false;
                        }
                        else
                            damage_left -= static_cast<size_t>(n);
                        break;
                    case spoil::replace:
                        buffer[0] = static_cast<uint8_t>(m_fault.value);
                        armed = false;
                        break;
                    case spoil::drop: break;
                    }
                }
                (void)!::write(m_host, buffer, static_cast<size_t>(n));
            }
        }
    }

    fault m_fault;
    int m_loader = -1;
    int m_host = -1;
    int m_host_side = -1;
    std::string m_path;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_fired{false};
};
