/*
 * Carries a signal as one byte from the handler through a pipe to a socket notifier, whose Read
 * passes it to m_onSignal. The pipe is global because a signal handler gets no object. It must
 * therefore exist before the handlers are installed and be closed only after the old ones are
 * back.
 */
#include "stopsignals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace {

constexpr int kCaught[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr size_t kCount = sizeof kCaught / sizeof kCaught[0];

int g_pipe[2] = {-1, -1};
struct sigaction g_previous[kCount];

void OnSignal(int nSignal)
{
    // write may change errno, which the interrupted code may be about to check.
    const int nSavedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(nSignal);
    [[maybe_unused]] ssize_t n = write(g_pipe[1], &byte, 1);
    errno = nSavedErrno;
}

}  // namespace

CStopSignals::CStopSignals(std::function<void(int)> onSignal) : m_onSignal(std::move(onSignal))
{
    // Non-blocking at both ends: a full pipe cannot hang the handler, and Read returns once the
    // pipe is empty. If this fails, no handler is installed.
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_pNotifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, [this] { Read(); });

    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // The library's thread may be in a call to the probe: its system calls
    // are restarted, not cut short.
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < kCount; ++i)
        sigaction(kCaught[i], &action, &g_previous[i]);
}

CStopSignals::~CStopSignals()
{
    if (g_pipe[0] < 0)
        return;
    for (size_t i = 0; i < kCount; ++i)
        sigaction(kCaught[i], &g_previous[i], nullptr);
    // The notifier goes before the descriptor it watches is closed.
    delete m_pNotifier;
    close(g_pipe[0]);
    close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void CStopSignals::Read()
{
    unsigned char received[16];
    for (;;)
    {
        const ssize_t n = read(g_pipe[0], received, sizeof received);
        if (n <= 0)
            return;
        for (ssize_t i = 0; i < n; ++i)
            m_onSignal(received[i]);
    }
}

const char* StopSignalName(int nSignal)
{
    switch (nSignal)
    {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    default: return "a signal";
    }
}
