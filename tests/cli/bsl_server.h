#pragma once
// The simulator's serial boot loader (msp430sim bsl) as a test runs it: a
// pseudo-terminal served in the background for the test's life, and a
// pseudo-terminal that nobody serves.

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>

#include "run_process.h"

class bsl_server
{
public:
    // Starts msp430sim [--port PORT] bsl and waits for the first line it
    // prints, the terminal's path; path() stays empty when it did not start.
    bsl_server(const std::string& sim, const std::string& dir, const std::map<std::string, std::string>& env)
    {
        int out[2];
        if (::pipe(out) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0)
        {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            exec_in_child(sim, {"bsl"}, dir, env);
        }
        ::close(out[1]);
        char c = 0;
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            m_path += c;
        ::close(out[0]);
    }
    ~bsl_server() { stop(SIGTERM); }
    bsl_server(const bsl_server&) = delete;
    bsl_server& operator=(const bsl_server&) = delete;

    const std::string& path() const { return m_path; }

    // Ends the server with the signal; its exit code (-1: it did not exit,
    // or it was not running).
    int stop(int signal)
    {
        if (m_pid <= 0)
            return -1;
        ::kill(m_pid, signal);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    std::string m_path;
};

// A pseudo-terminal whose master is held open and never read or written:
// a serial adapter with nothing wired to it.
class silent_line
{
public:
    silent_line()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0)
            m_path = ::ptsname(m_master);
    }
    ~silent_line()
    {
        if (m_master >= 0)
            ::close(m_master);
    }
    const std::string& path() const { return m_path; }

private:
    int m_master = -1;
    std::string m_path;
};
