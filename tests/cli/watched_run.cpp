/*
 * Starts a program in a child process, acts on it once a given text appears, and collects its exit
 * code and output. The parent polls about every 2 milliseconds: waitpid asks whether the child has
 * ended, and seen() reads the trace or output file anew. act runs at most once, and acted tells
 * whether it ran.
 */
#include "watched_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

bool seen(const std::string& name, const std::string& text, watched what)
{
    std::ifstream in(name, std::ios::binary);
    if (what == watched::output)
        return std::string(std::istreambuf_iterator<char>(in), {}).find(text) != std::string::npos;
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(text))
            return true;
    return false;
}

}  // namespace

watched_run run_watched(const std::string& program, const std::vector<std::string>& args, const temp_dir& dir,
                        const std::map<std::string, std::string>& env, const std::string& after,
                        const std::function<void(pid_t)>& act, watched what)
{
    watched_run run;
    const std::string out_name = dir.file("watched.out");
    const std::string trace_name = dir.file("state") + "/trace.log";
    const pid_t pid = fork();
    if (pid == 0)
    {
        const int null_fd = open("/dev/null", O_RDONLY);
        const int out_fd = open(out_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(null_fd, STDIN_FILENO);
        dup2(out_fd, STDOUT_FILENO);
        dup2(out_fd, STDERR_FILENO);
        exec_in_child(program, args, dir.str(), env);
    }
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0)
    {
        if (!run.acted && seen(what == watched::trace ? trace_name : out_name, after, what))
        {
            act(pid);
            run.acted = true;
        }
        // After 30 seconds the child is killed, but the loop goes on until waitpid has collected
        // it, so no process is left behind.
        if (std::chrono::steady_clock::now() > give_up)
            kill(pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A child ended by a signal has no exit code, so the result keeps its initial one.
    if (WIFEXITED(status))
        run.result.exit_code = WEXITSTATUS(status);
    run.result.out = dir.read("watched.out");
    return run;
}
