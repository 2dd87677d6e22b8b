// mspdebug, a debugger we did not write, against the simulated chip: its
// tilib driver loads libmsp430.so (our old-generation build) and speaks the
// long ABI. What it prints, how it exits and what the chip holds afterwards
// must all agree with what a real probe would give.
//
// Without mspdebug the tests skip, saying so; with CI=true they fail
// instead, so a CI machine cannot silently lose them.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "chip_state.h"
#include "device_record.h"
#include "sim_test_support.h"
#include "state_store.h"

namespace {

// Four lower-case hex digits, as mspdebug prints an id.
std::string Hex4(unsigned value)
{
    // Four digits and the terminator fit easily. %04x sets only a minimum width, so a value above
    // 0xFFFF would come out longer than an id.
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

namespace fs = std::filesystem;
using namespace msp430sim;
using simtest::ProgramResult;

// mspdebug on PATH, or empty.
std::string FindMspdebug()
{
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    // The bound is <= so that an empty last entry still gets a turn. For "/usr/bin:/bin" (13
    // characters) the first pass ends at 8 and the next starts at 9. There find returns npos,
    // which min turns into 13, and start becomes 14, ending the loop.
    while (start <= dirs.size())
    {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        const fs::path candidate = fs::path(dirs.substr(start, end - start)) / "mspdebug";
        // An empty PATH entry leaves the bare name "mspdebug" with no parent path. It is passed
        // over, so the current directory is not searched.
        if (!candidate.parent_path().empty() && access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
        start = end + 1;
    }
    return {};
}

// Our own image: a few instructions at the start of flash, the reset vector,
// and bytes in information memory.
const std::vector<int> kCode = {0x31, 0x40, 0x00, 0x04, 0x3F, 0x40, 0x5A,
                                0xA5, 0x82, 0x4F, 0x00, 0x02, 0xFF, 0x3F};
const std::vector<int> kInfo = {0x11, 0x22, 0x33, 0x44};
// Code, reset vector and information bytes, in that order: 20 in all. The tests look for this
// total in the "Done" line, so it must change together with kCode and kInfo.
constexpr int kImageBytes = 14 + 2 + 4;

// Each test gets a new fixture and so its own state folder. That folder is the meeting point:
// mspdebug changes the chip through the library, while the msp430sim program and the in-process
// helpers look at the same chip from outside. Nothing else carries over from one Debug call to the
// next, because each starts a new process.
class Mspdebug : public testing::Test
{
protected:
    void SetUp() override
    {
        // Looked up before any chip is created. Both FAIL and GTEST_SKIP return from SetUp, and
        // googletest then does not run the test body, so tests may rely on m_mspdebug being set.
        m_mspdebug = FindMspdebug();
        if (m_mspdebug.empty())
        {
            const char* ci = std::getenv("CI");
            // Only the exact text "true" counts; with CI unset or set to something else the tests
            // are skipped.
            if (ci != nullptr && std::string(ci) == "true")
                FAIL() << "mspdebug is not installed, and CI=true requires these tests (apt-get install "
                          "mspdebug)";
            GTEST_SKIP() << "mspdebug is not installed (apt-get install mspdebug); skipping its tests";
        }
        // The chip must exist before its settings can be changed, and tracing must be on before
        // the first Debug call, or the tests that search the trace would find nothing.
        Sim({"new", "MSP430G2553"});
        Sim({"set", "trace=on"});
        // The vector bytes 00 C0 are low byte first, so they point to 0xC000, where kCode begins.
        // The last record, type 1 with no data, ends the hex file.
        simtest::WriteFile(Image(), simtest::HexRecord(0xC000, kCode) +
                                        simtest::HexRecord(0xFFFE, {0x00, 0xC0}) +
                                        simtest::HexRecord(0x1000, kInfo) + simtest::HexRecord(0, {}, 1));
    }

    fs::path Image() const { return m_state.path() / "app.hex"; }

    // The environment that makes mspdebug load our library and our chip.
    std::string Environment() const
    {
        // The result is shell text, pasted as it stands into a command line by the run test, so
        // the paths are quoted.
        std::string env = "LD_LIBRARY_PATH=" + simtest::ShellQuoted(LEGACY_LIBRARY_DIR) +
                          " MSP430SIM_STATE=" + simtest::ShellQuoted(m_state.path().string());
        // The preload is added only when the macro holds a path, recognised by its slash. Leak
        // checking is off because leaks reported at exit would change the exit code that the tests
        // compare.
        if (std::string(SANITIZER_PRELOAD).find('/') != std::string::npos)
            env += " LD_PRELOAD=" + simtest::ShellQuoted(SANITIZER_PRELOAD) + " ASAN_OPTIONS=detect_leaks=0";
        return env;
    }

    // Each command is one argument, blanks included. Options {"-d", "/dev/ttyACM1"} with the
    // command "md 0x0ff0 2" give: tilib, -d, /dev/ttyACM1, "md 0x0ff0 2". All commands of one call
    // run in the same session.
    ProgramResult Debug(const std::vector<std::string>& commands,
                        const std::vector<std::string>& options = {})
    {
        std::vector<std::string> args = {"tilib"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), commands.begin(), commands.end());
        ProgramResult r = simtest::RunProgram(m_mspdebug, args, Environment(), m_state.path());
        r.out += r.err;  // mspdebug reports on both; the order within each is what matters
        return r;
    }

    std::string Sim(const std::vector<std::string>& args)
    {
        ProgramResult r = simtest::RunProgram(MSP430SIM_PATH, args, "", m_state.path());
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be
        // used in a function that returns a string.
        EXPECT_EQ(r.exitCode, 0) << "msp430sim " << args.front() << ": " << r.err;
        return r.out;
    }

    // The trace grows across Debug calls until ClearTrace, so a line found here may come from any
    // earlier command of the test.
    std::string Trace() { return read_trace(m_state.path()); }

    void ClearTrace() { clear_trace(m_state.path()); }

    // A copy read from the folder at the time of the call; call it again after a command to see
    // what changed.
    chip_state Chip() const { return load_state(m_state.path()); }

    simtest::StateFolder m_state;
    std::string m_mspdebug;
};

TEST_F(Mspdebug, ProgWritesTheImageAndVerifyAgrees)
{
    ProgramResult r = Debug({"prog " + Image().string()});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // The record names the family and the database index, as the vendor's does.
    const std::string device =
        "Device: MSP430G2xx3 (id = 0x" + Hex4(msp430sim::database_index("MSP430G2553")) + ")";
    EXPECT_NE(r.out.find(device), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Erasing...\nProgramming...\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Done, " + std::to_string(kImageBytes) + " bytes total"), std::string::npos)
        << r.out;
    EXPECT_EQ(Sim({"dump", "0xC000", "14"}), "0C000: 31 40 00 04 3F 40 5A A5 82 4F 00 02 FF 3F\n");
    EXPECT_EQ(Sim({"dump", "0xFFFE", "2"}), "0FFFE: 00 C0\n");
    EXPECT_EQ(Sim({"dump", "0x1000", "4"}), "01000: 11 22 33 44\n");
    // Taken before verify runs, so these lines all belong to prog.
    const std::string trace = Trace();
    // Each line is searched for on its own, so their order is not checked. The closing newline
    // makes the whole result match, and 14 is the size of kCode.
    for (const char* line :
         {"MSP430_Initialize(\"/dev/ttyACM0\") = 0\n", "MSP430_VCC(3000) = 0\n",
          "MSP430_OpenDevice(\"DEVICE_UNKNOWN\", \"\", 0, 0, 0) = 0\n", "MSP430_Erase(1, 0xFFFE, 1) = 0\n",
          "MSP430_Memory(0xC000, 14, 0) = 0\n", "MSP430_Close(0) = 0\n"})
        EXPECT_NE(trace.find(line), std::string::npos) << line << trace;

    // A new session with a new connection, so this also shows that the image outlived the process
    // that wrote it.
    r = Debug({"verify " + Image().string()});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("Done, " + std::to_string(kImageBytes) + " bytes total"), std::string::npos)
        << r.out;
}

// Loading without an erase can only clear bits, as on silicon; verify sees it.
TEST_F(Mspdebug, FlashKeepsItsClearedBitsAndVerifyReportsTheMismatch)
{
    ASSERT_EQ(Debug({"prog " + Image().string()}).exitCode, 0);
    // 0x30 is the image's first byte, 0x31, with bit 0 cleared. Loading 0x31 over it leaves 0x30 &
    // 0x31 = 0x30, while the second byte, 0x40, is unchanged.
    Sim({"poke", "0xC000", "30"});
    ProgramResult r = Debug({"load " + Image().string()});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(Sim({"dump", "0xC000", "2"}), "0C000: 30 40\n");
    r = Debug({"verify " + Image().string()});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.out.find("mismatch at c000 (read 30, expected 31)"), std::string::npos) << r.out;
}

// The commands share one session, so an mw is seen by the md after it. The output is a fragment to
// be found anywhere in what mspdebug prints, not the whole of it.
struct ReadCase
{
    std::vector<std::string> commands;
    bool succeeds;
    std::string output;
};

class MspdebugRead : public Mspdebug, public testing::WithParamInterface<ReadCase>
{
};

TEST_P(MspdebugRead, ShowsWhatTheChipHolds)
{
    // The cases that read flash, information memory and the PC depend on this image; without it
    // they would see an erased chip.
    ASSERT_EQ(Debug({"prog " + Image().string()}).exitCode, 0);
    const ReadCase& c = GetParam();
    ProgramResult r = Debug(c.commands);
    EXPECT_EQ(r.exitCode == 0, c.succeeds) << r.out;
    EXPECT_NE(r.out.find(c.output), std::string::npos) << r.out;
}

// The RAM of this chip is 512 bytes from 0x0200, so 0x0400 is the first address past its end and
// the 12 written there does not come back.
INSTANTIATE_TEST_SUITE_P(
    Cases, MspdebugRead,
    testing::Values(ReadCase{{"md 0xc000 4"}, true, "    0c000: 31 40 00 04 "},
                    ReadCase{{"md 0x1000 4"}, true, "    01000: 11 22 33 44 "},
                    ReadCase{{"md 0x0ff0 2"}, true, "    00ff0: 25 53 "},  // the device id
                    ReadCase{{"mw 0x0200 12 34", "md 0x0200 2"}, true, "    00200: 12 34 "},
                    // Peripherals read, places that hold nothing read FF, and
                    // a write into the locked segment succeeds and changes nothing.
                    ReadCase{{"md 0x0100 2"}, true, "    00100: 00 00 "},
                    ReadCase{{"mw 0x0400 12", "md 0x0400 2"}, true, "    00400: ff ff "},
                    ReadCase{{"mw 0x10c0 00", "md 0x10c0 1"}, true, "    010c0: 5a "},
                    ReadCase{{"regs"}, true, "( PC: 0c000)"}));  // from the reset vector

TEST_F(Mspdebug, RamWrittenByTheDebuggerIsInTheChip)
{
    // These are the last two bytes of RAM. They are read back by another program, which shows that
    // the write reached the stored chip and not just the debugger's session.
    ASSERT_EQ(Debug({"mw 0x03fe ab cd"}).exitCode, 0);
    EXPECT_EQ(Sim({"dump", "0x03FE", "2"}), "003FE: AB CD\n");
}

TEST_F(Mspdebug, EraseTakesMainMemoryAndEraseAllTheInformationMemoryToo)
{
    ASSERT_EQ(Debug({"prog " + Image().string()}).exitCode, 0);
    ProgramResult r = Debug({"erase"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("Erasing..."), std::string::npos) << r.out;
    EXPECT_EQ(Sim({"dump", "0xC000", "2"}), "0C000: FF FF\n");
    // The information memory has to survive the plain erase, or the FF FF expected after "erase
    // all" would prove nothing.
    EXPECT_EQ(Sim({"dump", "0x1000", "2"}), "01000: 11 22\n");

    r = Debug({"erase all"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(Sim({"dump", "0x1000", "2"}), "01000: FF FF\n");
    EXPECT_EQ(Sim({"dump", "0x10C0", "2"}), "010C0: 5A 7F\n");  // the locked calibration stays
    const std::string trace = Trace();
    EXPECT_NE(trace.find("MSP430_Erase(1, 0xFFFE, 1) = 0\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("MSP430_Erase(2, 0x0, 1) = 0\n"), std::string::npos) << trace;
}

TEST_F(Mspdebug, ResetAndTheReleaseAtTheEndLeaveTheChipRunning)
{
    ASSERT_EQ(Debug({"prog " + Image().string()}).exitCode, 0);
    // Drops what prog logged. A release left from that session would be found first and would seem
    // to come before the reset.
    ClearTrace();
    ProgramResult r = Debug({"reset"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::string trace = Trace();
    const size_t reset = trace.find("MSP430_Reset(2, 0, 0) = 0\n");
    const size_t release = trace.find("MSP430_Run(1, 1) = 0\n");
    ASSERT_NE(reset, std::string::npos) << trace;
    ASSERT_NE(release, std::string::npos) << trace;
    EXPECT_LT(reset, release);
    const chip_state chip = Chip();
    // The method is the first argument of the MSP430_Reset call found in the trace.
    EXPECT_EQ(chip.last_reset.method, 2);
    EXPECT_TRUE(chip.cpu_running);
    EXPECT_EQ(chip.registers[kPc], 0xC000);
    EXPECT_NE(Sim({"show"}).find("CPU: running, PC 0x0C000"), std::string::npos);
}

// run waits for a breakpoint or Ctrl+C; the simulated CPU hits none, so the
// test presses Ctrl+C once the chip runs.
TEST_F(Mspdebug, RunStartsTheChipUntilInterrupted)
{
    ASSERT_EQ(Debug({"prog " + Image().string()}).exitCode, 0);
    ClearTrace();
    const fs::path output = m_state.path() / "run.out";
    // With exec the shell gives way to env, and env to mspdebug, so the forked pid is mspdebug
    // itself and the signal reaches it directly. Output goes to a file, which nobody has to drain
    // while the test waits.
    const std::string command = "exec env " + Environment() + " " + simtest::ShellQuoted(m_mspdebug) +
                                " tilib run </dev/null >" + simtest::ShellQuoted(output.string()) + " 2>&1";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit ends the child at once; returning would run the rest
        // of the test, and its cleanup of the shared folder, a second time.
        _exit(127);
    }
    // Wait for the chip to be started; the bound only keeps a broken run
    // from hanging the suite.
    bool started = false;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!started && std::chrono::steady_clock::now() < giveUp)
    {
        // The trace is the only sign from outside that run has taken effect; a signal sent earlier
        // could hit mspdebug while it is still connecting.
        started = Trace().find("MSP430_Run(3, 0) = 0\n") != std::string::npos;
        if (!started)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(started) << Trace();
    if (started)
    {
        // Checked before the signal, since the interrupt halts the CPU.
        EXPECT_TRUE(Chip().cpu_running);
    }
    // SIGINT is what Ctrl+C sends. A run that never started gets SIGKILL, so that waitpid cannot
    // block; WIFEXITED is then false and the test fails with the output. If the child has already
    // ended, its pid stays reserved until waitpid collects it.
    kill(pid, started ? SIGINT : SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const std::string out = simtest::ReadFile(output);
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
    // Interrupted: halted, its registers shown, then released again.
    EXPECT_NE(out.find("( PC: 0c000)"), std::string::npos) << out;
    const std::string trace = Trace();
    // Each search starts where the one before it matched, which enforces the order: run, halt,
    // then release directly followed by close.
    const size_t halt = trace.find("MSP430_State(1) = 0\n", trace.find("MSP430_Run(3, 0) = 0\n"));
    ASSERT_NE(halt, std::string::npos) << trace;
    EXPECT_NE(trace.find("MSP430_Run(1, 1) = 0\nMSP430_Close(0) = 0\n", halt), std::string::npos) << trace;
    EXPECT_TRUE(Chip().cpu_running);
}

// The chip function edits the stored state before mspdebug connects. The name becomes part of the
// test's name, so it must be unique and hold only letters, digits or underscores.
struct ConnectCase
{
    const char* name;
    std::function<void(chip_state&)> chip;
    std::vector<std::string> options;
    bool succeeds;
    std::string output;
};

class MspdebugConnect : public Mspdebug, public testing::WithParamInterface<ConnectCase>
{
};

TEST_P(MspdebugConnect, ReportsTheLibrarysErrors)
{
    const ConnectCase& c = GetParam();
    // Nothing is programmed here, so the cases that connect read erased flash, ff ff, at 0xC000.
    update_state(m_state.path(), c.chip);
    ProgramResult r = Debug({"md 0xc000 2"}, c.options);
    EXPECT_EQ(r.exitCode == 0, c.succeeds) << r.out;
    EXPECT_NE(r.out.find(c.output), std::string::npos) << r.out;
}

// The two firmware cases start from the same chip state and differ only in --allow-fw-update,
// which decides between an error and a normal read.
INSTANTIATE_TEST_SUITE_P(
    Cases, MspdebugConnect,
    testing::Values(
        ConnectCase{"NamedProbe", [](chip_state&) {}, {"-d", "/dev/ttyACM0"}, true, "    0c000: ff ff "},
        ConnectCase{
            "NoProbeThere",
            [](chip_state&) {},
            {"-d", "/dev/ttyACM5"},
            false,
            "No probe was found on the given port: no simulated probe on \"/dev/ttyACM5\" (error = 57)"},
        ConnectCase{"BlownFuse",
                    [](chip_state& chip) { chip.fuse_blown = true; },
                    {},
                    false,
                    "MSP430_OpenDevice: The security fuse of the device has been blown"},
        ConnectCase{"NoChip", [](chip_state& chip) { chip = chip_state{}; }, {}, false, "(error = 5)"},
        ConnectCase{"OldFirmware",
                    [](chip_state& chip) { chip.firmware_current = false; },
                    {},
                    false,
                    "FET firmware update is required"},
        ConnectCase{"OldFirmwareUpdated",
                    [](chip_state& chip) { chip.firmware_current = false; },
                    {"--allow-fw-update"},
                    true,
                    "    0c000: ff ff "},
        ConnectCase{"CommunicationFailure",
                    [](chip_state& chip) { chip.pending_failures["MSP430_OpenDevice"] = 1; },
                    {},
                    false,
                    "simulated failure of MSP430_OpenDevice (msp430sim set fail=...) (error = 35)"}),
    [](const testing::TestParamInfo<ConnectCase>& info) { return info.param.name; });

TEST_F(Mspdebug, ASecondProbeIsReachedByItsDevicePath)
{
    Sim({"--port", "USB2", "new", "MSP430F149"});
    // Tracing is set per probe; SetUp turned it on for the first one only.
    Sim({"--port", "USB2", "set", "trace=on"});
    ProgramResult r = Debug({"md 0x0ff0 2"}, {"-d", "/dev/ttyACM1"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::string device =
        "Device: MSP430F149 (id = 0x" + Hex4(msp430sim::database_index("MSP430F149")) + ")";
    EXPECT_NE(r.out.find(device), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("    00ff0: f1 49 "), std::string::npos) << r.out;
    // The second probe keeps its state in a subfolder named after its device, so Trace(), which
    // reads the first probe's, would not show this call.
    EXPECT_NE(read_trace(m_state.path() / "ttyACM1").find("MSP430_Initialize(\"/dev/ttyACM1\") = 0\n"),
              std::string::npos);
    // Found through the USB listing without -d: the first probe.
    r = Debug({"md 0x0ff0 2"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("    00ff0: 25 53 "), std::string::npos) << r.out;
}

TEST_F(Mspdebug, TheFirmwareUpdateSticks)
{
    update_state(m_state.path(), [](chip_state& chip) { chip.firmware_current = false; });
    ASSERT_EQ(Debug({"md 0xc000 2"}, {"--allow-fw-update"}).exitCode, 0);
    // Read from the stored state after mspdebug has exited, so the update has outlasted the
    // session that made it.
    EXPECT_TRUE(Chip().firmware_current);
    EXPECT_NE(Trace().find("MSP430_FET_FwUpdate() = 0\n"), std::string::npos);
}

}  // namespace
