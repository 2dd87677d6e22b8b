// How long Tarvon takes from its process start to the first expose of its
// main window: starts the program (unchanged) again and again with
// startup_probe loaded into it, which reports the expose through a pipe and
// ends the process there, and prints the times. Offscreen unless
// QT_QPA_PLATFORM says otherwise (e.g. xcb under Xvfb).
//
//   bench_startup [--runs N] [--warmup N] PROGRAM [ARGUMENTS...]

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Milliseconds from fork to the expose, or a negative number when the
// program ended without showing its window.
double StartOnce(char** argv)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0)
    {
        close(fds[0]);
        setenv("LD_PRELOAD", STARTUP_PROBE, 1);
        setenv("ZELKON_STARTUP_FD", std::to_string(fds[1]).c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        execv(argv[0], argv);
        _exit(127);
    }
    close(fds[1]);
    char byte = 0;
    const ssize_t got = pid > 0 ? read(fds[0], &byte, 1) : -1;
    const auto t1 = std::chrono::steady_clock::now();
    close(fds[0]);
    int status = 0;
    if (pid > 0)
        waitpid(pid, &status, 0);
    if (got != 1)
        return -1;
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = 20, warmup = 2, first = 1;
    for (; first + 1 < argc && std::strncmp(argv[first], "--", 2) == 0; first += 2)
    {
        if (std::strcmp(argv[first], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[first + 1]));
        else if (std::strcmp(argv[first], "--warmup") == 0)
            warmup = std::max(0, std::atoi(argv[first + 1]));
        else
            break;
    }
    if (first >= argc)
    {
        std::fprintf(stderr, "usage: bench_startup [--runs N] [--warmup N] PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    std::vector<double> times;
    for (int i = 0; i < warmup + runs; ++i)
    {
        const double ms = StartOnce(argv + first);
        if (ms < 0)
        {
            std::fprintf(stderr, "bench_startup: %s ended without showing its main window\n", argv[first]);
            return 1;
        }
        if (i >= warmup)
            times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    double sum = 0;
    for (double t : times)
        sum += t;
    std::printf(
        "main window exposed after: median %.1f ms, mean %.1f ms, min %.1f ms, max %.1f ms (%d runs)\n",
        times[times.size() / 2], sum / double(times.size()), times.front(), times.back(), runs);
    return 0;
}
