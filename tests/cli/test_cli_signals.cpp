// An operator stops a running session with Ctrl+C, kill or by closing the
// terminal. The library call under way completes, the session ends at the
// next step as a failed step would, and the chip keeps its calibration.
// MSP430SIM_DELAY_MS makes each call slow enough for the signal to land
// inside a chosen one.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <thread>

#include "sim_fixture.h"

namespace {

const std::vector<std::string> g2553 = {"/p=USB", "/d=MSP430G2553"};

struct signalled_run
{
    process_result result;
    bool sent = false;
};

// Runs the program and sends it the signals once the simulator's trace
// shows a line starting with after; each further signal follows the one
// before by a few milliseconds.
signalled_run run_and_signal(const std::string& program, const std::vector<std::string>& args,
                             const temp_dir& dir, const std::map<std::string, std::string>& env,
                             const std::string& after, const std::vector<int>& signals)
{
    signalled_run run;
    const std::string out_name = dir.file("signalled.out");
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
        if (!run.sent)
        {
            std::ifstream trace(trace_name);
            for (std::string line; std::getline(trace, line);)
            {
                if (!line.starts_with(after))
                    continue;
                for (size_t i = 0; i < signals.size(); ++i)
                {
                    if (i != 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    kill(pid, signals[i]);
                }
                run.sent = true;
                break;
            }
        }
        if (std::chrono::steady_clock::now() > give_up)
            kill(pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (WIFEXITED(status))
        run.result.exit_code = WEXITSTATUS(status);
    run.result.out = dir.read("signalled.out");
    return run;
}

}  // namespace

TEST_F(SimSession, StopSignalAfterTheEraseKeepsTheCalibration)
{
    const bytes factory_info = info();
    const bytes factory_cal(factory_info.begin() + (locked_start - info_start), factory_info.end());
    make_image("app.hex", pattern(info_size, 11, 1), pattern(code_size, 1, 9));
    struct signal_case
    {
        std::vector<int> signals;
        const char* name;
    };
    const signal_case cases[] = {
        {{SIGINT}, "SIGINT"},
        {{SIGTERM}, "SIGTERM"},
        {{SIGHUP}, "SIGHUP"},
        {{SIGQUIT}, "SIGQUIT"},
        {{SIGINT, SIGINT, SIGTERM}, "SIGINT"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " x" + std::to_string(c.signals.size()));
        sim({"new", "MSP430G2553"});
        sim({"trace", "clear"});
        env["MSP430SIM_DELAY_MS"] = "150";
        const signalled_run run = run_and_signal(
            ZELKON_CLI_PATH,
            g2553 + std::vector<std::string>{"/f=app.hex", "/eall", "/w", "/v", "/cal=0x10C0:0x10FF"}, dir,
            env, "MSP430_Erase(", c.signals);
        env.erase("MSP430SIM_DELAY_MS");
        ASSERT_TRUE(run.sent) << run.result.out;
        const process_result& r = run.result;
        EXPECT_EQ(r.exit_code, 128 + c.signals.front()) << r.out;

        // The code write under way when the signal came completes (on a slow
        // machine the signal may come before it starts); nothing after it
        // touches the code or the information memory but the restore of the
        // calibration range, and the close ends the session.
        const auto t = trace();
        ASSERT_GE(t.size(), 4u);
        auto erase =
            std::find_if(t.begin(), t.end(), [](const auto& l) { return l.starts_with("MSP430_Erase("); });
        ASSERT_NE(erase, t.end());
        auto next = erase + 1;
        if (next != t.end() && *next == "MSP430_Memory(0xC000, 16384, 0) = 0")
            ++next;
        for (; next != t.end(); ++next)
        {
            EXPECT_EQ(next->find("0xC000"), std::string::npos) << *next;
            EXPECT_EQ(next->find("(0x1000,"), std::string::npos) << *next;
        }
        EXPECT_EQ(t.back(), "MSP430_Close(0) = 0");
        EXPECT_TRUE(r.out.ends_with("Calibration memory restored.\nJTAG connection closed.\n"
                                    "ERROR: Session stopped by " +
                                    std::string(c.name) + "\n"))
            << r.out;
        EXPECT_EQ(r.out.find("Press any key"), std::string::npos);
        if (c.signals.size() > 1)
        {
            EXPECT_NE(r.out.find("Already stopping: the session ends in order first.\n"), std::string::npos)
                << r.out;
        }
        const bytes after = info();
        EXPECT_EQ(bytes(after.begin() + (locked_start - info_start), after.end()), factory_cal);
    }
}

TEST_F(SimSession, CtrlCDuringTheFuseCountdownStopsBeforeSecure)
{
    // The real program: its countdown takes four seconds.
    const signalled_run run = run_and_signal(ZELKON_CLI_PATH, g2553 + std::vector<std::string>{"/blowjtag"},
                                             dir, env, "MSP430_Configure(5, 1)", {SIGINT});
    ASSERT_TRUE(run.sent);
    EXPECT_EQ(run.result.exit_code, 128 + SIGINT) << run.result.out;
    EXPECT_NE(run.result.out.find("WARNING: About to irreversibly blow the JTAG fuse ... 3"),
              std::string::npos);
    EXPECT_TRUE(run.result.out.ends_with("\nJTAG connection closed.\nERROR: Session stopped by SIGINT\n"))
        << run.result.out;
    for (const auto& line : trace())
        EXPECT_FALSE(line.starts_with("MSP430_Secure")) << line;
    EXPECT_EQ(trace().back(), "MSP430_Close(0) = 0");
    EXPECT_NE(sim({"show"}).find("fuse: intact"), std::string::npos);
}
