#include "bsl_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <string>

#include "boot_loader.h"
#include "probe_claim.h"
#include "probe_ports.h"
#include "state_store.h"

namespace msp430sim {

namespace {

// A half frame is dropped after this long without a byte, so a host that
// gave up in the middle of one meets a loader that listens again.
constexpr int kPauseMs = 500;

constexpr size_t kMaxPending = 64 * 1024;

// Beside the probe's lock while the boot loader holds it: the terminal's
// path and the server's process id.
constexpr const char* kSessionFile = "bsl.session";

// The session file for the server's life.
struct session_note
{
    std::filesystem::path file;
    session_note(const std::filesystem::path& folder, const std::string& path) : file(folder / kSessionFile)
    {
        std::ofstream(file) << path << ' ' << ::getpid() << '\n';
    }
    ~session_note()
    {
        std::error_code error;
        std::filesystem::remove(file, error);
    }
};

volatile sig_atomic_t g_stop = 0;

void on_stop(int)
{
    g_stop = 1;
}

std::string errno_text(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// The pseudo-terminal: the master side the loader reads and writes, and the
// terminal side held open here too, so that the host may close and open it
// again without the master seeing a hang-up.
struct pseudo_terminal
{
    file_handle master;
    file_handle terminal;
    std::string path;
};

pseudo_terminal open_pseudo_terminal()
{
    pseudo_terminal pty;
    pty.master = file_handle(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!pty.master.is_open())
        throw std::runtime_error(errno_text("cannot open a pseudo-terminal"));
    if (::grantpt(pty.master.get()) != 0 || ::unlockpt(pty.master.get()) != 0)
        throw std::runtime_error(errno_text("cannot unlock the pseudo-terminal"));
    const char* name = ::ptsname(pty.master.get());
    if (name == nullptr)
        throw std::runtime_error(errno_text("cannot name the pseudo-terminal"));
    pty.path = name;
    pty.terminal = file_handle(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!pty.terminal.is_open())
        throw std::runtime_error(errno_text("cannot open \"" + pty.path + "\""));
    // Raw bytes at the loader's 9600 baud until the host sets what it likes.
    termios mode{};
    if (::tcgetattr(pty.terminal.get(), &mode) != 0)
        throw std::runtime_error(errno_text("cannot read the settings of \"" + pty.path + "\""));
    ::cfmakeraw(&mode);
    mode.c_cflag |= CLOCAL | CREAD;
    ::cfsetispeed(&mode, B9600);
    ::cfsetospeed(&mode, B9600);
    if (::tcsetattr(pty.terminal.get(), TCSANOW, &mode) != 0)
        throw std::runtime_error(errno_text("cannot set up \"" + pty.path + "\""));
    const int flags = ::fcntl(pty.master.get(), F_GETFL);
    if (flags < 0 || ::fcntl(pty.master.get(), F_SETFL, flags | O_NONBLOCK) != 0)
        throw std::runtime_error(errno_text("cannot set up the pseudo-terminal"));
    return pty;
}

// SIGTERM and SIGINT set g_stop; they stay blocked except while waiting
// for the line, so a wait never misses one.
sigset_t catch_stop_signals()
{
    struct sigaction action
    {
    };
    action.sa_handler = on_stop;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    sigset_t stops, previous;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    ::sigprocmask(SIG_BLOCK, &stops, &previous);
    sigdelset(&previous, SIGTERM);
    sigdelset(&previous, SIGINT);
    return previous;
}

// The rate the host set on its side of the line (a pseudo-terminal keeps
// the speed it is given, though it moves bytes at any).
uint32_t host_rate(const pseudo_terminal& pty)
{
    termios mode{};
    if (::tcgetattr(pty.terminal.get(), &mode) != 0)
        return 0;
    switch (::cfgetospeed(&mode))
    {
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    default: return 0;
    }
}

// The line's bytes, counted while trace=traffic is on and kept in the chip
// whenever the line goes quiet.
struct line_count
{
    uint64_t to_loader = 0;
    uint64_t from_loader = 0;
    double micros = 0;

    void add(uint64_t& side, size_t bytes, uint32_t rate)
    {
        side += bytes;
        micros += rate != 0 ? double(bytes) * 11 * 1e6 / rate : 0;
    }
    void keep(const chip_access& access)
    {
        if (to_loader == 0 && from_loader == 0)
            return;
        try
        {
            access([&](chip_state& chip) {
                if (!chip.trace_traffic)
                    return;
                chip.line_to_loader += to_loader;
                chip.line_from_loader += from_loader;
                chip.line_micros += static_cast<uint64_t>(micros);
            });
        }
        catch (const std::runtime_error&)
        {
            // The server said why; the count is lost, the session goes on.
        }
        *this = {};
    }
};

void serve(const pseudo_terminal& pty, boot_loader& loader, const chip_access& access, const sigset_t& waiting_mask)
{
    bsl_bytes pending;  // answers the host has not taken yet
    bool quiet_due = false;
    line_count count;
    uint32_t answer_rate = loader.rate();
    while (!g_stop)
    {
        // A host that sends without reading is not read further until it
        // takes some of the answers.
        const bool reading = pending.size() < kMaxPending;
        pollfd line{pty.master.get(), short((reading ? POLLIN : 0) | (pending.empty() ? 0 : POLLOUT)), 0};
        timespec pause{kPauseMs / 1000, (kPauseMs % 1000) * 1000000L};
        const int ready = ::ppoll(&line, 1, quiet_due ? &pause : nullptr, &waiting_mask);
        if (ready < 0)
        {
            if (errno == EINTR)
                continue;
            throw std::runtime_error(errno_text("cannot wait for the pseudo-terminal"));
        }
        if (ready == 0)
        {
            loader.pause();
            count.keep(access);
            quiet_due = false;
            continue;
        }
        if (line.revents & POLLIN)
        {
            uint8_t buffer[512];
            const ssize_t n = ::read(pty.master.get(), buffer, sizeof buffer);
            if (n < 0 && errno != EAGAIN && errno != EINTR && errno != EIO)
                throw std::runtime_error(errno_text("cannot read the pseudo-terminal"));
            // Bytes sent at another rate than the loader listens at reach it
            // as noise: it hears nothing it could answer.
            const uint32_t rate = host_rate(pty);
            if (n > 0)
                count.add(count.to_loader, static_cast<size_t>(n), rate);
            for (ssize_t i = 0; i < n && rate == loader.rate(); ++i)
            {
                const uint32_t before = loader.rate();
                const bsl_bytes answer = loader.receive(buffer[i]);
                pending.insert(pending.end(), answer.begin(), answer.end());
                // The answer to a change of rate goes out at the old one.
                if (loader.rate() != before)
                    answer_rate = before;
            }
            quiet_due = n > 0 || quiet_due;
        }
        if (!pending.empty())
        {
            const ssize_t n = ::write(pty.master.get(), pending.data(), pending.size());
            if (n < 0 && errno != EAGAIN && errno != EINTR && errno != EIO)
                throw std::runtime_error(errno_text("cannot write to the pseudo-terminal"));
            if (n > 0)
            {
                count.add(count.from_loader, static_cast<size_t>(n), answer_rate);
                pending.erase(pending.begin(), pending.begin() + n);
            }
            if (pending.empty())
                answer_rate = loader.rate();
        }
    }
    count.keep(access);
}

}  // namespace

int serve_boot_loader(const std::filesystem::path& folder, int32_t probe, std::ostream& out,
                      std::ostream& err)
{
    const chip_state chip = load_state(folder);
    if (!chip.has_chip)
        throw std::runtime_error("there is no chip yet; create one with: msp430sim new NAME");
    const file_handle claim = claim_probe(folder);
    if (!claim.is_open())
        throw std::runtime_error(probe_device_name(probe) + " is in use by another program");
    const sigset_t waiting_mask = catch_stop_signals();
    const pseudo_terminal pty = open_pseudo_terminal();
    const chip_access access = [&folder, &err](const std::function<void(chip_state&)>& change) {
        try
        {
            update_state(folder, change);
        }
        catch (const std::runtime_error& e)
        {
            err << "msp430sim: " << e.what() << '\n' << std::flush;
            throw;
        }
    };
    const std::unique_ptr<boot_loader> loader = make_boot_loader(boot_loader_model(chip.layout), access);
    const session_note note(folder, pty.path);
    out << pty.path << '\n' << std::flush;
    serve(pty, *loader, access, waiting_mask);
    return 0;
}

std::string boot_loader_session(const std::filesystem::path& folder)
{
    std::ifstream in(folder / kSessionFile);
    std::string path;
    long pid = 0;
    if (!(in >> path >> pid))
        return {};
    // A note left by a server that was killed outright: the lock tells.
    if (claim_probe(folder).is_open())
        return {};
    return "boot loader on " + path + " (msp430sim bsl, process " + std::to_string(pid) + ")";
}

}  // namespace msp430sim
