/*
 * Runs a program on a pseudo terminal and keeps the master side to read its output, type keys and
 * query the modes. Output gathers in transcript across calls. finish reaps the child; the
 * destructor kills one not yet reaped.
 */
#include "terminal_process.h"

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include "run_process.h"

terminal_process::terminal_process(const std::string& program, const std::vector<std::string>& args,
                                   const std::string& working_dir,
                                   const std::map<std::string, std::string>& env)
{
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ < 0)
        throw std::runtime_error("forkpty failed");
    if (pid_ == 0)
    {
        exec_in_child(program, args, working_dir, env);
    }
}

terminal_process::~terminal_process()
{
    if (pid_ > 0)
    {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0)
        close(master_);
}

bool terminal_process::read_until(const std::string& text)
{
    char chunk[512];
    // Checked before each read: a transcript that already ends with text returns without blocking,
    // but text followed by more output in the same chunk does not match.
    while (!transcript.ends_with(text))
    {
        const ssize_t n = read(master_, chunk, sizeof chunk);
        if (n <= 0)
            return false;  // EIO once the program has gone
        transcript.append(chunk, static_cast<size_t>(n));
    }
    return true;
}

void terminal_process::send(const std::string& keys)
{
    if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
        throw std::runtime_error("write to terminal failed");
}

termios terminal_process::modes() const
{
    termios t{};
    tcgetattr(master_, &t);
    return t;
}

int terminal_process::finish()
{
    // A text not expected in the output, so reading goes on until the output ends.
    read_until(std::string(1, '\0') + "never");
    int status = 0;
    waitpid(pid_, &status, 0);
    // Keeps the destructor from signalling a process id that may be in use again.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
