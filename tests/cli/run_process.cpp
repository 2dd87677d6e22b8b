/*
 * Forks a child with its standard output and error on two pipes, reads both to their ends, then
 * waits for the child and returns its output and exit code. The parent closes its own copies of
 * the write ends before reading, since the end of output comes only when no writer is left. The
 * child's half works for any caller that has already forked.
 */
#include "run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace {

// Both pipes are polled together: reading one to its end first could leave the program blocked on
// the other once that pipe is full.
void drain(int out_fd, int err_fd, std::string& out, std::string& err)
{
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open_fds = 2;
    char chunk[4096];
    while (open_fds > 0)
    {
        if (poll(fds, 2, -1) < 0)
            break;
        for (int i = 0; i < 2; ++i)
        {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
            if (n > 0)
                sinks[i]->append(chunk, static_cast<size_t>(n));
            else
            {
                close(fds[i].fd);
                // poll ignores a negative descriptor, so the closed pipe no longer wakes the loop
                // while the other is still open.
                fds[i].fd = -1;
                --open_fds;
            }
        }
    }
}

}  // namespace

void exec_in_child(const std::string& program, const std::vector<std::string>& args,
                   const std::string& working_dir, const std::map<std::string, std::string>& env)
{
    if (chdir(working_dir.c_str()) != 0)
        _exit(126);
    for (const auto& [name, value] : env)
    {
        if (value.empty())
            unsetenv(name.c_str());
        else
            setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails; _exit skips the exit handlers and the stdio buffers copied
    // from the parent.
    _exit(127);
}

process_result run_process(const std::string& program, const std::vector<std::string>& args,
                           const std::string& working_dir, const std::map<std::string, std::string>& env)
{
    int out_pipe[2];
    int err_pipe[2];
    // Closed on exec: a program another thread starts meanwhile must not
    // hold this one's output open (its reader would wait for it to end).
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");

    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0)
    {
        const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        dup2(null_fd, STDIN_FILENO);
        // The copies made by dup2 are not closed on exec, so they outlive execv while the original
        // ends close.
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        close(out_pipe[0]);
        close(err_pipe[0]);
        exec_in_child(program, args, working_dir, env);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);

    process_result result;
    drain(out_pipe[0], err_pipe[0], result.out, result.err);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    return result;
}
