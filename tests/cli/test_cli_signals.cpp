// An operator stops a running session with Ctrl+C, kill or by closing the
// terminal. The library call under way completes, the session ends at the
// next step as a failed step would, and the chip keeps its calibration.
// MSP430SIM_DELAY_MS makes each call slow enough for the signal to land
// inside a chosen one.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <thread>

#include "log_records.h"
#include "stop_signals.h"
#include "sim_fixture.h"
#include "watched_run.h"

namespace {

const std::vector<std::string> g2553 = {"/p=USB", "/d=MSP430G2553"};

struct signalled_run
{
    process_result result;
    bool sent = false;
};

// Runs the program and sends it the signals once the simulator's trace
// shows a line starting with after (or the program's output shows it); each
// further signal follows the one before by a few milliseconds.
signalled_run run_and_signal(const std::string& program, const std::vector<std::string>& args,
                             const temp_dir& dir, const std::map<std::string, std::string>& env,
                             const std::string& after, const std::vector<int>& signals,
                             watched what = watched::trace)
{
    const watched_run run = run_watched(
        program, args, dir, env, after,
        [&](pid_t pid) {
            for (size_t i = 0; i < signals.size(); ++i)
            {
                if (i != 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                kill(pid, signals[i]);
            }
        },
        what);
    return {run.result, run.acted};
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
        const signalled_run run =
            run_and_signal(ZELKON_CLI_PATH,
                           g2553 + std::vector<std::string>{"/f=app.hex", "/eall", "/w", "/v",
                                                            "/cal=0x10C0:0x10FF", "/log=run.log"},
                           dir, env, "MSP430_Erase(", c.signals);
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
        // The last line says what the stop left on the chip, and it is so.
        const std::string stopped = "Calibration memory restored.\nJTAG connection closed.\n"
                                    "ERROR: Session stopped by " +
                                    std::string(c.name) + "\n";
        const bool written = r.out.ends_with(stopped + "Stopped after the write: the file is written but not verified.\n");
        EXPECT_TRUE(written ||
                    r.out.ends_with(stopped + "Stopped after the erase: the chip's flash is blank, nothing of the "
                                              "file is written.\n"))
            << r.out;
        EXPECT_EQ(code(), written ? pattern(code_size, 1, 9) : bytes(code_size, 0xFF));
        EXPECT_EQ(r.out.find("Press any key"), std::string::npos);
        if (c.signals.size() > 1)
        {
            EXPECT_NE(r.out.find("Already stopping: the session ends in order first.\n"), std::string::npos)
                << r.out;
        }
        const bytes after = info();
        EXPECT_EQ(bytes(after.begin() + (locked_start - info_start), after.end()), factory_cal);
        const auto records = log_records(dir.file("run.log"));
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.back().at("result"), "stopped");
        EXPECT_EQ(records.back().at("signal"), c.name);
        EXPECT_EQ(records.back().at("exit_code"), std::to_string(128 + c.signals.front()));
    }
}

TEST_F(SimSession, ASignalDuringTheLastCloseIsRecordedAsStopped)
{
    make_image("app.hex", {}, pattern(code_size, 1, 9));
    env["MSP430SIM_DELAY_MS"] = "150";
    // The trace line of the reset is written as the close begins.
    const signalled_run run = run_and_signal(
        ZELKON_CLI_PATH,
        g2553 + std::vector<std::string>{"/f=app.hex", "/eall", "/w", "/li", "/post=sr", "/log=run.log"}, dir,
        env, "MSP430_Reset(", {SIGTERM});
    env.erase("MSP430SIM_DELAY_MS");
    ASSERT_TRUE(run.sent);
    EXPECT_EQ(run.result.exit_code, 128 + SIGTERM) << run.result.out;
    // On a slow machine (a sanitizer build) the signal may land just before
    // the close starts, at the session's last stop point: stopped either way.
    const bool during_close = run.result.out.ends_with("JTAG connection closed.\nStopped by SIGTERM.\n");
    EXPECT_TRUE(during_close || run.result.out.ends_with("JTAG connection closed.\nERROR: Session stopped by SIGTERM\n"
                                                         "Stopped after the write: the file is written.\n"))
        << run.result.out;
    EXPECT_EQ(trace().back(), "MSP430_Close(0) = 0");
    EXPECT_EQ(code(), pattern(code_size, 1, 9));
    const auto records = log_records(dir.file("run.log"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].at("result"), "stopped");
    EXPECT_EQ(records[0].at("signal"), "SIGTERM");
    EXPECT_EQ(records[0].at("error"), during_close ? "Stopped by SIGTERM."
                                                   : "Session stopped by SIGTERM\n"
                                                     "Stopped after the write: the file is written.");
    EXPECT_EQ(records[0].at("exit_code"), std::to_string(128 + SIGTERM));
    EXPECT_EQ(records[0].at("steps"), during_close ? "connect:ok,info lock:ok,write:ok,post-session:ok"
                                                   : "connect:ok,info lock:ok,write:ok,post-session:failed");
}

// An FRAM image that holds the JTAG lock words, written knowingly with
// /blowjtag: the words reach the chip only after the countdown, so Ctrl+C
// in it leaves the chip programmed and open.
TEST_F(SimSession, CtrlCDuringTheCountdownLeavesALockingImageUnlocked)
{
    sim({"new", "MSP430FR2433"});
    sim({"set", "trace=on"});
    constexpr int32_t fr_start = 0xC400, fr_size = 0x3C00, signature = 0xFF80;
    bytes image = pattern(fr_size, 7, 3);
    std::fill_n(image.begin() + (signature - fr_start), 4, 0x55);
    {
        ScriptedMessageBox boxes;
        CHexFile file(&boxes);
        bytes no_info(1, 0xFF);
        file.SetDataWindow(0x1800, 0);
        file.SetProgWindow(fr_start, fr_size);
        ASSERT_EQ(file.WriteIntelHex(dir.file("locking.hex"), no_info.data(), image.data()), 1);
    }
    const signalled_run run = run_and_signal(
        ZELKON_CLI_PATH, {"/p=USB", "/d=MSP430FR2433", "/f=locking.hex", "/eall", "/w", "/v", "/blowjtag"}, dir,
        env, "WARNING: About to irreversibly blow the JTAG fuse ... 3", {SIGINT}, watched::output);
    ASSERT_TRUE(run.sent) << run.result.out;
    EXPECT_EQ(run.result.exit_code, 128 + SIGINT) << run.result.out;
    EXPECT_NE(run.result.out.find("Wrote file \"locking.hex\" to device memory.\n"), std::string::npos)
        << run.result.out;
    bytes expected = image;
    std::fill_n(expected.begin() + (signature - fr_start), 4, 0xFF);
    EXPECT_EQ(dump(fr_start, fr_size), expected);
    for (const auto& line : trace())
        EXPECT_FALSE(line.starts_with("MSP430_Secure") || line.starts_with("MSP430_Memory(0xFF80, 4, 0)")) << line;
    // Still open: a new session connects and reads the chip.
    const process_result again = run_process(ZELKON_CLI_PATH, {"/p=USB", "/d=MSP430FR2433", "/bc"}, dir.str(), env);
    EXPECT_EQ(again.exit_code, 0) << again.out;
}

TEST_F(SimSession, CtrlCDuringTheFuseCountdownStopsBeforeSecure)
{
    // The real program: its countdown takes four seconds, and the signal
    // comes once the operator has seen its first step.
    const std::string first_step = "WARNING: About to irreversibly blow the JTAG fuse ... 3";
    const signalled_run run = run_and_signal(ZELKON_CLI_PATH, g2553 + std::vector<std::string>{"/blowjtag"},
                                             dir, env, first_step, {SIGINT}, watched::output);
    ASSERT_TRUE(run.sent) << run.result.out;
    EXPECT_EQ(run.result.exit_code, 128 + SIGINT) << run.result.out;
    // The countdown stops where the signal found it, not at its end.
    const std::string& out = run.result.out;
    EXPECT_EQ(out.find("fuse ... 0"), std::string::npos) << out;
    EXPECT_EQ(out.find("Device JTAG disabled"), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with("\nJTAG connection closed.\nERROR: Session stopped by SIGINT\n"
                              "Stopped before the chip was changed.\n"))
        << out;
    for (const auto& line : trace())
        EXPECT_FALSE(line.starts_with("MSP430_Secure")) << line;
    EXPECT_EQ(trace().back(), "MSP430_Close(0) = 0");
    EXPECT_NE(sim({"show"}).find("fuse: intact"), std::string::npos);
}

TEST_F(SimSession, StopSignalDuringTheSerialFileLockWaitEndsItAtOnceWithoutANumber)
{
    make_image("app.hex", {}, with_blank(pattern(code_size, 3, 1), 0));
    dir.write("serial.txt", "7\n");
    const int held = open(dir.file("serial.txt").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    // One run per working folder: the watcher reads the program's output there.
    for (const int signal : {SIGINT})
    {
        sim({"trace", "clear"});
        const auto started = std::chrono::steady_clock::now();
        const signalled_run run = run_and_signal(
            ZELKON_CLI_PATH,
            g2553 + std::vector<std::string>{"/f=app.hex", "/eall", "/w", "/serial=0xC000", "/serialfile=serial.txt",
                                             "/log=run.log"},
            dir, env, "INFO memory unlocked.", {signal}, watched::output);
        const auto took = std::chrono::steady_clock::now() - started;
        ASSERT_TRUE(run.sent) << run.result.out;
        EXPECT_EQ(run.result.exit_code, 128 + signal) << run.result.out;
        // The program's own wait is 10 s; the signal ends it at once.
        EXPECT_LT(took, std::chrono::seconds(5));
        EXPECT_NE(run.result.out.find("ERROR: Stopped by " + signal_name(signal) + "." +
                                      " The serial number file \"serial.txt\" was locked by another program; no "
                                      "number was taken\n"),
                  std::string::npos)
            << run.result.out;
        EXPECT_EQ(dir.read("serial.txt"), "7\n");
        bool erased = false;
        for (const auto& line : trace())
            erased = erased || line.starts_with("MSP430_Erase");
        EXPECT_FALSE(erased);
        const auto records = log_records(dir.file("run.log"));
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.back().at("result"), "stopped");
        EXPECT_EQ(records.back().at("serial"), "null");
    }
    close(held);
}
