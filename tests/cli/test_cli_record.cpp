// The production record against what can cut it short or make it lie: a
// full disk, a line another run left unfinished, a planted link in place of
// the probe's lock, a transcript whose reader goes away, a file rewritten
// during the session, and a station that refuses the simulator.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "log_records.h"
#include "sim_fixture.h"
#include "watched_run.h"

namespace {

const std::vector<std::string> g2553 = {"/p=USB", "/d=MSP430G2553"};

std::string sha256_of(const temp_dir& dir, const std::string& name)
{
    return run_process("/usr/bin/sha256sum", {name}, dir.str()).out.substr(0, 64);
}

}  // namespace

TEST_F(SimSession, TheRecordNamesTheLibraryAndAStationCanRefuseTheSimulator)
{
    make_image("app.hex", {}, pattern(code_size, 5, 3));
    process_result r =
        cli(g2553 + std::vector<std::string>{"/f=app.hex", "/eall", "/w", "/li", "/log=run.log"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    auto records = log_records(dir.file("run.log"));
    ASSERT_EQ(records.size(), 1u);
    const std::string library = records[0]["library"];
    EXPECT_TRUE(library.starts_with("{\"path\":\"")) << library;
    EXPECT_TRUE(library.ends_with("/libmsp430sim.so\",\"version\":31501001,\"simulator\":true}")) << library;

    // Refused by the switch or by the user's setting: the session ends
    // before the probe is opened, saying how to get the probe's library.
    std::filesystem::create_directories(dir.file("config/zelkon"));
    struct refusal
    {
        std::vector<std::string> switches;
        std::string setting;
        std::string by;
    };
    const refusal cases[] = {
        {{"/nosim"}, "", "/nosim"},
        {{},
         "library=simulator\nsimulator=refuse\n",
         "simulator=refuse in " + dir.file("config/zelkon/target.conf")},
    };
    sim({"poke", "C000", "00"});
    for (const refusal& c : cases)
    {
        SCOPED_TRACE(c.by);
        dir.write("config/zelkon/target.conf", c.setting);
        env["XDG_CONFIG_HOME"] = dir.file("config");
        env["MSP430_TARGET_LIBRARY"] = c.setting.empty() ? "simulator" : "";
        r = cli(g2553 + c.switches + std::vector<std::string>{"/f=app.hex", "/eall", "/w", "/log=run.log"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_TRUE(r.out.starts_with("ERROR: The simulated probe and chip are refused here (" + c.by +
                                      "), but they are the target library: "))
            << r.out;
        EXPECT_NE(r.out.find("\nFor a real probe, install its library with scripts/build-vendor-library.sh"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(trace(), std::vector<std::string>{}) << "the probe was not opened";
        EXPECT_EQ(dump(0xC000, 1), bytes{0x00});
        records = log_records(dir.file("run.log"));
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.back()["result"], "failed");
        EXPECT_EQ(records.back()["steps"], "");
        EXPECT_TRUE(records.back()["library"].ends_with(",\"version\":null,\"simulator\":true}"))
            << records.back()["library"];
    }
}

TEST_F(SimSession, ARecordIsAWholeLineOrNothing)
{
    make_image("app.hex", {}, pattern(code_size, 5, 3));
    const std::string disk = dir.file("disk");
    std::filesystem::create_directory(disk);
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small file system for the full disk (" << std::strerror(errno)
                     << "); run as root";
    struct unmount
    {
        std::string path;
        ~unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount_at_end{disk};

    // A log whose last page has less room than a record, on a disk with no
    // page left.
    const std::string earlier = "{\"earlier\":\"" + std::string(3900, 'x') + "\"}\n";
    dir.write("disk/line.log", earlier);
    {
        std::ofstream filler(dir.file("disk/filler"), std::ios::binary);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), block.size()))
            filler.flush();
    }
    const std::vector<std::string> session =
        g2553 + std::vector<std::string>{"/f=app.hex", "/eall", "/w", "/v", "/li", "/log=disk/line.log"};
    process_result r = cli(session);
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_NE(r.out.find("ERROR: Could not write the session record to \"disk/line.log\" (No space left on "
                         "device)\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(dir.read("disk/line.log"), earlier) << "the part written is taken back";
    EXPECT_EQ(code(), pattern(code_size, 5, 3)) << "the board was programmed all the same";

    // With room again, the next record follows on a line of its own, also
    // after a line that a killed program left unfinished.
    std::filesystem::remove(dir.file("disk/filler"));
    const std::string unfinished = "{\"time\":\"2026-01-01T00:00:00.000Z\",\"program\":\"zel";
    std::ofstream(dir.file("disk/line.log"), std::ios::app | std::ios::binary) << unfinished;
    r = cli(session);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    const auto records = log_records(dir.file("disk/line.log"));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].at("unparsable"), unfinished);
    EXPECT_EQ(records[2].at("result"), "ok");
    EXPECT_EQ(records[2].at("exit_code"), "0");
}

// Stations that share a record file take turns: a record goes on only
// while its writer holds the file's lock, so one station's append never
// lands in the middle of another's (or is cut away by its failure).
TEST_F(SimSession, ARecordWaitsForTheStationThatHoldsTheFile)
{
    make_image("app.hex", {}, pattern(code_size, 5, 3));
    const std::string log = dir.file("run.log");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t station = fork();
    ASSERT_GE(station, 0);
    if (station == 0)
    {
        // The other station: holds the lock for three seconds, then appends.
        const int fd = open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
        if (fd < 0 || flock(fd, LOCK_EX) != 0 || write(ready[1], "x", 1) != 1)
            _exit(1);
        sleep(3);
        const char line[] = "{\"station\":\"other\"}\n";
        const bool written = write(fd, line, sizeof line - 1) == ssize_t(sizeof line - 1);
        flock(fd, LOCK_UN);
        _exit(written ? 0 : 1);
    }
    close(ready[1]);
    char held = 0;
    ASSERT_EQ(read(ready[0], &held, 1), 1) << "the other station could not take the lock";
    close(ready[0]);
    const process_result r =
        cli(g2553 + std::vector<std::string>{"/f=app.hex", "/eall", "/w", "/li", "/log=run.log"});
    int status = 0;
    ASSERT_EQ(waitpid(station, &status, 0), station);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "{\"station\":\"other\"}");
    EXPECT_TRUE(lines[1].starts_with("{") && lines[1].find("\"result\":\"ok\"") != std::string::npos) << lines[1];
}

TEST_F(SimSession, APlantedLinkInPlaceOfTheProbeLockIsRefused)
{
    dir.write("victim", "someone else's\n");
    const std::string lock = dir.file("state") + "/session.lock";
    std::filesystem::remove(lock);
    std::filesystem::create_symlink(dir.file("victim"), lock);
    sim({"poke", "C000", "00"});

    const process_result r = cli(g2553 + std::vector<std::string>{"/eall", "/log=run.log"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.out.starts_with("ERROR: Could not open port \"USB\"\n")) << r.out;
    EXPECT_NE(r.out.find("Cannot open \"" + lock + "\": it is a symbolic link"), std::string::npos) << r.out;
    EXPECT_EQ(dir.read("victim"), "someone else's\n");
    EXPECT_EQ(dump(0xC000, 1), bytes{0x00}) << "not erased";
    const auto records = log_records(dir.file("run.log"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].at("result"), "failed");
    EXPECT_EQ(records[0].at("steps"), "connect:failed");
}

TEST_F(SimSession, AClosedTranscriptFailsTheRunOnlyAtItsEnd)
{
    make_image("app.hex", {}, pattern(code_size, 5, 3));
    dir.write("serial.txt", "40\n");
    env["MSP430SIM_DELAY_MS"] = "20";
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    if (pid == 0)
    {
        close(out[0]);
        const int null_fd = open("/dev/null", O_RDONLY);
        const int err_fd = open(dir.file("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(null_fd, STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err_fd, STDERR_FILENO);
        exec_in_child(ZELKON_CLI_PATH,
                      g2553 + std::vector<std::string>{"/f=app.hex", "/eall", "/w", "/v",
                                                       "/cal=0x10C0:0x10FF", "/serial=0x1000",
                                                       "/serialfile=serial.txt", "/log=run.log", "/post=sr"},
                      dir.str(), env);
    }
    close(out[1]);
    // The reader takes the first bytes and goes away, as head(1) does.
    char first[16];
    EXPECT_GT(read(out[0], first, sizeof first), 0);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    env.erase("MSP430SIM_DELAY_MS");

    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(dir.read("err.txt").find("zelkon-cli: ERROR: The transcript could not be written to standard "
                                       "output\n"),
              std::string::npos)
        << dir.read("err.txt");
    // The session went on to its end: written, verified, reset and closed.
    EXPECT_EQ(code(), pattern(code_size, 5, 3));
    EXPECT_EQ(dump(0x1000, 4), (bytes{40, 0, 0, 0}));
    EXPECT_EQ(dir.read("serial.txt"), "41\n");
    EXPECT_EQ(trace().back(), "MSP430_Close(0) = 0");
    const auto records = log_records(dir.file("run.log"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].at("result"), "failed");
    EXPECT_EQ(records[0].at("error"), "The transcript could not be written to standard output");
    EXPECT_EQ(records[0].at("exit_code"), "1");
    EXPECT_EQ(records[0].at("serial"), "40");
    EXPECT_EQ(records[0].at("steps"), "connect:ok,info lock:ok,write:ok,post-session:ok");
}

TEST_F(SimSession, TheDigestIsOfTheBytesTheSessionRead)
{
    make_image("app.hex", {}, pattern(code_size, 5, 3));
    const std::string read_digest = sha256_of(dir, "app.hex");
    make_image("other.hex", {}, pattern(code_size, 7, 1));
    const std::string other = dir.read("other.hex");

    // The file is rewritten in place while the chip is being written.
    env["MSP430SIM_DELAY_MS"] = "100";
    const watched_run run = run_watched(
        ZELKON_CLI_PATH,
        g2553 + std::vector<std::string>{"/f=app.hex", "/eall", "/w", "/v", "/li", "/log=run.log"}, dir, env,
        "MSP430_Erase(", [&](pid_t) { std::ofstream(dir.file("app.hex"), std::ios::binary) << other; });
    env.erase("MSP430SIM_DELAY_MS");
    ASSERT_TRUE(run.acted);
    EXPECT_EQ(run.result.exit_code, 0) << run.result.out;
    EXPECT_EQ(code(), pattern(code_size, 5, 3));
    const auto records = log_records(dir.file("run.log"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].at("file_sha256"), read_digest);
    EXPECT_NE(sha256_of(dir, "app.hex"), read_digest);

    // A session that reads no file names no digest.
    ASSERT_EQ(cli(g2553 + std::vector<std::string>{"/f=app.hex", "/bc", "/log=run.log"}).exit_code, 0);
    EXPECT_EQ(log_records(dir.file("run.log")).back().at("file_sha256"), "null");
}
