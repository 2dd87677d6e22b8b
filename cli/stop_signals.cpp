/*
 * Turns the stop signals into a flag and a readable pipe that the session can look at when it
 * suits. The handler notes the first signal in g_signal and writes one byte to g_pipe, which wakes
 * a poll in wait_unless_stopped(). This state is global to the process, so only one stop_signals
 * object may be alive at a time.
 */
#include "stop_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace {

constexpr int caught[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

volatile sig_atomic_t g_signal = 0;
int g_pipe[2] = {-1, -1};
struct sigaction g_previous[sizeof caught / sizeof caught[0]];

const char already_stopping[] = "Already stopping: the session ends in order first.\n";

void on_signal(int signal)
{
    // The write below may change errno while the interrupted code is still about to read its own.
    const int saved_errno = errno;
    if (g_signal == 0)
    {
        // Set before the byte is written, so whoever the pipe wakes finds the signal already
        // noted.
        g_signal = signal;
        const char byte = 1;
        [[maybe_unused]] ssize_t n = write(g_pipe[1], &byte, 1);
    }
    else
    {
        [[maybe_unused]] ssize_t n = write(STDOUT_FILENO, already_stopping, sizeof already_stopping - 1);
    }
    errno = saved_errno;
}

}  // namespace

stop_signals::stop_signals()
{
    g_signal = 0;
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        g_pipe[0] = g_pipe[1] = -1;
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // With all four blocked while the handler runs, a second one cannot slip in between the test
    // of g_signal and its setting.
    for (int signal : caught)
        sigaddset(&action.sa_mask, signal);
    // A library call interrupted half-way could leave the probe in a state
    // nobody knows: its system calls are restarted.
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < sizeof caught / sizeof caught[0]; ++i)
        sigaction(caught[i], &action, &g_previous[i]);
}

stop_signals::~stop_signals()
{
    // The old handlers return before the pipe closes, so on_signal cannot write to a closed or
    // reused descriptor.
    for (size_t i = 0; i < sizeof caught / sizeof caught[0]; ++i)
        sigaction(caught[i], &g_previous[i], nullptr);
    for (int& fd : g_pipe)
    {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}

int stop_signal()
{
    return g_signal;
}

int stop_signal_fd()
{
    return g_pipe[0];
}

bool wait_unless_stopped(std::chrono::milliseconds time)
{
    const auto until = std::chrono::steady_clock::now() + time;
    for (;;)
    {
        if (g_signal != 0)
            return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd fd = {g_pipe[0], POLLIN, 0};
        // The byte is left in the pipe, so later waits end at once too. Without a pipe, poll
        // watches nothing and just sleeps for the time left.
        poll(&fd, g_pipe[0] >= 0 ? 1 : 0, static_cast<int>(left.count()));
    }
}

std::string signal_name(int signal)
{
    switch (signal)
    {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    default: return "signal " + std::to_string(signal);
    }
}

std::string stopped_text(int signal)
{
    return "Stopped by " + signal_name(signal) + ".";
}
