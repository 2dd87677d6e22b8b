// zelkon-cli against the simulated chip: transcript, exit code, the chip's
// contents afterwards and the library calls it made.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "sim_fixture.h"

namespace {

const std::string key_wait = "Press any key to continue . . .\n";
const std::vector<std::string> g2553 = {"/p=USB", "/d=MSP430G2553"};

std::vector<std::string> args(std::vector<std::string> extra)
{
    return g2553 + extra;
}

// The library's own text of its last error, as the trace recorded it.
std::string library_text(const std::vector<std::string>& trace)
{
    for (auto it = trace.rbegin(); it != trace.rend(); ++it)
    {
        const std::string& line = *it;
        if (line.starts_with("MSP430_Error_String("))
        {
            const size_t open = line.find(" = \"");
            return line.substr(open + 4, line.size() - open - 5);
        }
    }
    return "<no error text fetched>";
}

std::string failure_lines(const std::string& message, const std::vector<std::string>& trace)
{
    return "ERROR: " + message + "\nJTAG DLL had this to say: " + library_text(trace) + "\n" + key_wait;
}

// A failure the program found itself names its cause, not a library text.
std::string finding_lines(const std::string& message, const std::string& cause)
{
    return "ERROR: " + message + "\n" + cause + "\n" + key_wait;
}

// After a failure only the error is fetched and the connection closed.
void expect_closed_after_failure(const std::vector<std::string>& trace, bool close = true)
{
    ASSERT_GE(trace.size(), 2u);
    size_t n = trace.size() - (close ? 3 : 2);
    EXPECT_TRUE(trace[n].starts_with("MSP430_Error_Number() = ")) << trace[n];
    EXPECT_TRUE(trace[n + 1].starts_with("MSP430_Error_String(")) << trace[n + 1];
    if (close)
    {
        EXPECT_EQ(trace[n + 2], "MSP430_Close(0) = 0");
    }
}

}  // namespace

TEST_F(SimSession, WriteAndVerifyWithEraseInEveryFormat)
{
    const bytes new_info = pattern(info_size, 13, 5);
    const bytes new_code = pattern(code_size, 7, 3);
    for (const char* name : {"app.hex", "app.txt", "app.bin"})
    {
        SCOPED_TRACE(name);
        sim({"new", "MSP430G2553"});
        make_image(name, new_info, new_code);
        const process_result r = cli(args({"/f=" + std::string(name), "/eall", "/w", "/v", "/post=sr"}));
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, connect_lines +
                             "INFO memory unlocked.\n"
                             "Wrote file \"" +
                             name +
                             "\" to device memory.\n"
                             "Executing post-session actions: soft reset, run device\n"
                             "JTAG connection closed.\n");
        EXPECT_EQ(trace(), (connect_trace + std::vector<std::string>{
                                                "MSP430_Configure(5, 1) = 0",
                                                "MSP430_Erase(2, 0xC000, 16384) = 0",
                                                "MSP430_Memory(0xC000, 16384, 0) = 0",
                                                "MSP430_Memory(0x1000, 256, 0) = 0",
                                                "MSP430_VerifyMem(0x1000, 256) = 0",
                                                "MSP430_VerifyMem(0xC000, 16384) = 0",
                                                "MSP430_Reset(1, 1, 1) = 0",
                                                "MSP430_Close(0) = 0",
                                            }));
        EXPECT_EQ(code(), new_code);
        EXPECT_EQ(info(), new_info);
    }
}

TEST_F(SimSession, ReadToFileHoldsOnlyTheMemoriesAsked)
{
    make_image("chip.hex", pattern(info_size, 3, 1), pattern(code_size, 5, 2));
    struct read_case
    {
        std::vector<std::string> switches;
        const char* file;
        bool code, info;
    };
    const read_case cases[] = {
        {{"/rc"}, "code.txt", true, false},
        {{"/ri"}, "info.hex", false, true},
        {{"/rc", "/ri"}, "both.bin", true, true},
        {{"/ri", "/rc"}, "both.hex", true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        sim({"new", "MSP430G2553"});
        sim({"load", "chip.hex"});
        const process_result r =
            cli(args(c.switches + std::vector<std::string>{"/f=" + std::string(c.file)}));
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, connect_lines +
                             "INFO memory unlocked.\n"
                             "Read target device memory and stored data in \"" +
                             c.file +
                             "\".\n"
                             "Executing post-session actions: none\n");
        const loaded_image img = read_image(c.file);
        EXPECT_EQ(img.ok, 1);
        EXPECT_EQ(img.code_loaded, c.code);
        EXPECT_EQ(img.info_loaded, c.info);
        if (c.code)
        {
            EXPECT_EQ(img.code, pattern(code_size, 5, 2));
        }
        if (c.info)
        {
            EXPECT_EQ(img.info, pattern(info_size, 3, 1));
        }
        // No post-session letters: neither reset nor close.
        EXPECT_EQ(trace().back(),
                  c.info ? "MSP430_Memory(0x1000, 256, 1) = 0" : "MSP430_Memory(0xC000, 16384, 1) = 0");
    }
}

TEST_F(SimSession, EraseAndBlankChecks)
{
    struct erase_case
    {
        std::vector<std::string> switches;
        std::string lines;  // between the lock line and the post-session line
        std::vector<std::string> calls;
        bool code_blank, info_blank, calibration_kept;
    };
    const erase_case cases[] = {
        {{"/bc", "/bi"},
         "Code memory is NOT blank.\nInformation memory is NOT blank.\n",
         {"MSP430_EraseCheck(0xC000, 16384) = -1", "MSP430_Error_Number() = 28",
          "MSP430_Error_String(28) = \"Verification error: the memory does not hold what was expected: the "
          "memory range is not blank\"",
          "MSP430_EraseCheck(0x1000, 256) = -1", "MSP430_Error_Number() = 28",
          "MSP430_Error_String(28) = \"Verification error: the memory does not hold what was expected: the "
          "memory range is not blank\""},
         false,
         false,
         true},
        {{"/bc", "/ec"},
         "Erased code memory.\nCode memory is blank.\n",
         {"MSP430_Erase(1, 0xC000, 16384) = 0", "MSP430_EraseCheck(0xC000, 16384) = 0"},
         true,
         false,
         true},
        {{"/bi", "/eall"},
         "Erased all memories.\nInformation memory is blank.\n",
         {"MSP430_Erase(2, 0x1000, 256) = 0", "MSP430_EraseCheck(0x1000, 256) = 0"},
         true,
         true,
         false},
        {{"/li", "/eall", "/bi"},
         "Erased all memories.\nInformation memory is NOT blank.\n",
         {"MSP430_Erase(2, 0x1000, 256) = 0", "MSP430_EraseCheck(0x1000, 256) = -1",
          "MSP430_Error_Number() = 28",
          "MSP430_Error_String(28) = \"Verification error: the memory does not hold what was expected: the "
          "memory range is not blank\""},
         true,
         false,
         true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.lines);
        sim({"new", "MSP430G2553"});
        make_image("fill.hex", pattern(info_size, 1, 0), pattern(code_size, 1, 0));
        sim({"load", "fill.hex"});
        const bytes before_info = info();
        const bool locked = c.switches.front() == "/li";
        const process_result r = cli(args(c.switches));
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, connect_lines + (locked ? "INFO memory locked.\n" : "INFO memory unlocked.\n") +
                             c.lines + "Executing post-session actions: none\n");
        EXPECT_EQ(trace(), (connect_trace +
                            std::vector<std::string>{locked ? "MSP430_Configure(5, 0) = 0"
                                                            : "MSP430_Configure(5, 1) = 0"} +
                            c.calls));
        EXPECT_EQ(code() == bytes(code_size, 0xFF), c.code_blank);
        EXPECT_EQ(info() == bytes(info_size, 0xFF), c.info_blank);
        const bytes after_info = info();
        EXPECT_EQ(bytes(after_info.begin() + (locked_start - info_start), after_info.end()) ==
                      bytes(before_info.begin() + (locked_start - info_start), before_info.end()),
                  c.calibration_kept);
    }
}

TEST_F(SimSession, OperationsRunInTheirFixedOrderWhateverTheSwitchOrder)
{
    program = ZELKON_CLI_TEST_PATH;
    make_image("app.txt", {}, pattern(code_size, 3, 3));
    const process_result r =
        cli(args({"/blowjtag", "/v", "/bi", "/bc", "/f=app.txt", "/w", "/ec", "/s", "/post=vr"}));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    std::vector<std::string> sbw_connect = connect_trace;
    sbw_connect[4] = "MSP430_Configure(8, 1) = 0";
    EXPECT_EQ(trace(),
              (sbw_connect + std::vector<std::string>{
                                 "MSP430_Configure(5, 1) = 0",
                                 // The blank checks see the chip before the write.
                                 "MSP430_EraseCheck(0xC000, 16384) = 0",
                                 "MSP430_EraseCheck(0x1000, 256) = -1", "MSP430_Error_Number() = 28",
                                 "MSP430_Error_String(28) = \"Verification error: the memory does not hold "
                                 "what was expected: the memory range is not blank\"",
                                 "MSP430_Erase(1, 0xC000, 16384) = 0", "MSP430_Memory(0xC000, 16384, 0) = 0",
                                 "MSP430_VerifyMem(0xC000, 16384) = 0", "MSP430_Secure() = 0",
                                 // Every reset would need JTAG again: the chip starts at its next power-up.
                                 "MSP430_Close(0) = 0"}));
    EXPECT_NE(r.out.find("WARNING: Info memory section not present in file!\n"), std::string::npos);
    EXPECT_TRUE(r.out.ends_with("Executing post-session actions: power cycle, run device\n"
                                "The chip is secured: its reset and run are left to the next power-up.\n"
                                "JTAG connection closed.\n"))
        << r.out;
    EXPECT_EQ(code(), pattern(code_size, 3, 3));
}

TEST_F(SimSession, FileWithoutDataForTheChipIsRefusedBeforeTheProbeOpens)
{
    const bytes factory_info = info();
    make_image("empty.hex", {}, {});
    process_result r = cli(args({"/f=empty.hex", "/eall", "/w", "/v", "/post=s"}));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, finding_lines("The file \"empty.hex\" holds no data for the device's memories",
                                   "The device was not touched."));
    EXPECT_EQ(trace(), std::vector<std::string>{});
    EXPECT_EQ(info(), factory_info);
}

TEST_F(SimSession, CalibrationRangeSurvivesEraseAndWrite)
{
    const bytes factory_info = info();
    const bytes file_info = pattern(info_size, 11, 1);
    const bytes file_code = pattern(code_size, 1, 9);
    const int cal = 0x10F8 - info_start;

    // With information memory in the file the chip's own bytes go back.
    make_image("with_info.hex", file_info, file_code);
    process_result r = cli(args({"/f=with_info.hex", "/w", "/eall", "/v", "/cal=0x10F8:0x10FF"}));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(trace()[connect_trace.size() + 1], "MSP430_Memory(0x10F8, 8, 1) = 0");
    bytes expected = file_info;
    std::copy(factory_info.begin() + cal, factory_info.end(), expected.begin() + cal);
    EXPECT_EQ(info(), expected);
    EXPECT_EQ(code(), file_code);

    // Without, the write does not cover the range: it is put back on its own.
    sim({"new", "MSP430G2553"});
    make_image("code_only.hex", {}, file_code);
    r = cli(args({"/f=code_only.hex", "/w", "/eall", "/cal=10f8:10ff"}));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("Calibration memory restored.\nWrote file \"code_only.hex\" to device memory.\n"),
              std::string::npos)
        << r.out;
    expected = bytes(info_size, 0xFF);
    std::copy(factory_info.begin() + cal, factory_info.end(), expected.begin() + cal);
    EXPECT_EQ(info(), expected);

    // A range in code memory is taken from the chip into the code image.
    sim({"new", "MSP430G2553"});
    sim({"poke", "FFF0", "12", "34"});
    r = cli(args({"/f=code_only.hex", "/w", "/ec", "/cal=FFF0:FFF1"}));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    expected = file_code;
    expected[0xFFF0 - code_start] = 0x12;
    expected[0xFFF1 - code_start] = 0x34;
    EXPECT_EQ(code(), expected);
}

TEST_F(SimSession, CalibrationRangeOutsideBothMemoriesStopsBeforeErasing)
{
    const bytes factory_code = code();
    make_image("app.hex", pattern(info_size, 1, 1), pattern(code_size, 1, 1));
    for (const char* range : {"/cal=0xFFF8:0x10007", "/cal=0x0FF0:0x1001", "/cal=0x10F8:0x1100",
                              "/cal=0xFFF8:0x10000", "/cal=0:F"})
    {
        SCOPED_TRACE(range);
        const process_result r = cli(args({"/f=app.hex", "/w", "/eall", range}));
        EXPECT_EQ(r.exit_code, 1);
        // Our own finding: its cause, and no library text that would have
        // nothing to do with it.
        EXPECT_TRUE(r.out.starts_with("ERROR: Could not read calibration memory!\nThe range 0x")) << r.out;
        EXPECT_EQ(r.out.find("JTAG DLL"), std::string::npos) << r.out;
        EXPECT_EQ(trace(), std::vector<std::string>{}) << "the probe is not even opened";
        EXPECT_EQ(code(), factory_code);
    }
}

TEST_F(SimSession, StandAloneVerify)
{
    const bytes chip_code = pattern(code_size, 9, 4);
    make_image("chip.txt", {}, chip_code);
    sim({"load", "chip.txt"});

    process_result r = cli(args({"/f=chip.txt", "/v"}));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, connect_lines +
                         "INFO memory unlocked.\n"
                         "WARNING: Info memory section not present in file and will NOT be verified!\n"
                         "Contents of file \"chip.txt\" match device memory.\n"
                         "Executing post-session actions: none\n");
    // The probe compares: nothing is read back, and only the memory the
    // file holds is looked at.
    EXPECT_EQ(trace(), (connect_trace + std::vector<std::string>{"MSP430_Configure(5, 1) = 0",
                                                                 "MSP430_VerifyMem(0xC000, 16384) = 0"}));

    // One wrong byte in the chip is found, with and without /fast, and
    // named from the read-back that only a mismatch brings.
    bytes one_off = chip_code;
    one_off[0x1234] ^= 0x01;
    make_image("other.hex", {}, one_off);
    for (const bool fast : {false, true})
    {
        SCOPED_TRACE(fast ? "/fast" : "written");
        r = cli(args(fast ? std::vector<std::string>{"/f=other.hex", "/v", "/fast", "/post=s"}
                          : std::vector<std::string>{"/f=other.hex", "/v", "/post=s"}));
        EXPECT_EQ(r.exit_code, 1);
        const auto t = trace();
        EXPECT_TRUE(r.out.ends_with(
            "WARNING: Info memory section not present in file and will NOT be verified!\n" +
            finding_lines("Verification failed",
                          "First difference at 0xD234: 0xD9 in the file, 0xD8 in the device.")))
            << r.out;
        ASSERT_GE(t.size(), 5u);
        EXPECT_EQ(t[t.size() - 5], "MSP430_VerifyMem(0xC000, 16384) = -1");
        EXPECT_EQ(t[t.size() - 4], "MSP430_Error_Number() = 28");
        EXPECT_EQ(std::vector<std::string>(t.end() - 2, t.end()),
                  (std::vector<std::string>{"MSP430_Memory(0xC000, 16384, 1) = 0", "MSP430_Close(0) = 0"}));
    }
}

// A verify or read-back of the chip that fails must never pass for a match,
// even when the chip happens to equal the file.
TEST_F(SimSession, FailedReadBackIsADifference)
{
    make_image("blank.hex", {}, bytes(code_size, 0xFF));
    make_image("blank_both.hex", bytes(info_size, 0xFF), bytes(code_size, 0xFF));
    bytes one_off(code_size, 0xFF);
    one_off[0x10] = 0x00;
    make_image("one_off.hex", {}, one_off);
    struct readback_case
    {
        std::vector<std::string> switches;
        const char* fail;
        const char* message;
        const char* failed;  // the operation whose failure is reported
    };
    const readback_case cases[] = {
        {{"/v", "/f=blank.hex"}, "fail=VerifyMem:1", "Verification failed", "MSP430_VerifyMem"},
        {{"/v", "/f=blank_both.hex"}, "fail=VerifyMem:1", "Verification failed", "MSP430_VerifyMem"},
        {{"/w", "/v", "/f=blank.hex"},
         "fail=VerifyMem:1",
         "Could not verify written data!",
         "MSP430_VerifyMem"},
        {{"/v", "/fast", "/f=blank.hex"}, "fail=VerifyMem:1", "Verification failed", "MSP430_VerifyMem"},
        // The read-back that names a difference.
        {{"/v", "/f=one_off.hex"}, "fail=Memory:1", "Verification failed", "MSP430_Memory"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.message) + " / " + c.fail);
        sim({"set", c.fail});
        const process_result r = cli(args(c.switches));
        EXPECT_EQ(r.exit_code, 1);
        const auto t = trace();
        // The library's own text of the failed call, taken when it failed.
        EXPECT_TRUE(r.out.ends_with(failure_lines(c.message, t))) << r.out;
        EXPECT_NE(r.out.find(std::string("simulated failure of ") + c.failed), std::string::npos) << r.out;
        EXPECT_EQ(t.back(), "MSP430_Close(0) = 0");
    }
}

// Programming can only clear bits, and the library does not check what a
// write left behind: the read-back of /v does.
TEST_F(SimSession, WriteOverUnerasedFlashIsCaughtByTheReadBack)
{
    make_image("a.hex", {}, pattern(code_size, 1, 0));
    EXPECT_EQ(cli(args({"/f=a.hex", "/w"})).exit_code, 0);
    make_image("b.hex", {}, pattern(code_size, 1, 1));
    const process_result r = cli(args({"/f=b.hex", "/w", "/v"}));
    EXPECT_EQ(r.exit_code, 1);
    const auto t = trace();
    EXPECT_TRUE(
        r.out.ends_with(finding_lines("Could not verify written data!",
                                      "First difference at 0xC000: 0x01 in the file, 0x00 in the device.\n"
                                      "The chip was not erased before the write: give /eall or /ec with /w "
                                      "unless it was blank.")))
        << r.out;
    ASSERT_GE(t.size(), 6u);
    EXPECT_EQ(
        std::vector<std::string>(t.end() - 6, t.end() - 3),
        (std::vector<std::string>{"MSP430_Memory(0xC000, 16384, 0) = 0",
                                  "MSP430_VerifyMem(0xC000, 16384) = -1", "MSP430_Error_Number() = 28"}));
    EXPECT_EQ(std::vector<std::string>(t.end() - 2, t.end()),
              (std::vector<std::string>{"MSP430_Memory(0xC000, 16384, 1) = 0", "MSP430_Close(0) = 0"}));
}

TEST_F(SimSession, ConnectFailures)
{
    struct connect_case
    {
        std::vector<std::string> setup;  // msp430sim set ...
        std::vector<std::string> extra;  // more switches
        const char* message;
        size_t lines_before;  // of connect_lines printed before the error
        bool close;
    };
    const connect_case cases[] = {
        {{"fail=Initialize:1"}, {}, "Could not open port \"USB\"", 0, false},
        {{"firmware=old", "fail=FET_FwUpdate:1"}, {}, "Could not update firmware", 0, true},
        {{"fail=GetCurVCCT:1"}, {}, "Could not get current VCC voltage", 1, true},
        {{"fail=GetExtVoltage:1"}, {}, "Could not get external voltage", 1, true},
        {{"fail=VCC:1"}, {}, "Could not set target power", 4, true},
        {{"fail=Configure:1"}, {}, "Cannot configure device for JTAG mode", 4, true},
        {{"fail=Configure:1"}, {"/s"}, "Cannot configure device for SPIBIWIRE mode", 4, true},
        {{"fail=OpenDevice:1"}, {}, "Cannot identify a device", 4, true},
        {{"fail=GetFoundDevice:1"}, {}, "Cannot identify a device", 4, true},
        // Only "no such mode" is no failure of the verification setting.
        {{"fail=Configure:2"}, {}, "Cannot configure the device", 4, true},
        {{"fail=Configure:3"}, {}, "Cannot unlock the INFO memory", 4, true},
        {{"fail=Configure:3"}, {"/li"}, "Cannot lock the INFO memory", 4, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.message);
        sim({"new", "MSP430G2553"});
        sim(std::vector<std::string>{"set"} + c.setup);
        const process_result r = cli(args(c.extra + std::vector<std::string>{"/ec", "/post=s"}));
        EXPECT_EQ(r.exit_code, 1);
        std::string before;
        size_t pos = 0;
        for (size_t i = 0; i < c.lines_before; ++i)
            pos = connect_lines.find('\n', pos) + 1;
        before = connect_lines.substr(0, pos);
        if (c.setup.front() == "firmware=old")
            before = "Updating firmware...\n";
        const auto t = trace();
        std::string expected = before + failure_lines(c.message, t);
        // A probe that does not open: what to check next, after the library's words.
        if (c.setup.front() == "fail=Initialize:1")
            expected.insert(
                expected.size() - key_wait.size(),
                "Check: the simulated probes are USB (or TIUSB) and /dev/ttyACM0, /dev/ttyACM1, ... as "
                "\"msp430sim probes\" lists them; \"zelkon-cli --version\" names the library in use.\n");
        EXPECT_EQ(r.out, expected);
        // The text of the failure itself, though reading the number resets it.
        EXPECT_EQ(r.out.find("had this to say: No error"), std::string::npos) << r.out;
        expect_closed_after_failure(t, c.close);
        EXPECT_EQ(code(), bytes(code_size, 0xFF));
    }
}

TEST_F(SimSession, SupplyStates)
{
    struct supply_case
    {
        const char* supply;
        const char* mv;  // what the probe measures
        int exit_code;   // 1: refused as too low or too high
    };
    // The library reports "too high" only from 5600 mV on.
    const supply_case cases[] = {
        {"supply=low", "1500", 1},  {"supply=high", "5800", 1}, {"supply=5600", "5600", 1},
        {"supply=5599", "5599", 0}, {"supply=ok", "3300", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.supply);
        sim({"set", c.supply});
        const process_result r = cli(g2553);
        EXPECT_EQ(r.exit_code, c.exit_code);
        const auto t = trace();
        std::string expected =
            "MSP430 DLL version 3.15.1.1 .\nCurrrent device voltage U=" + std::string(c.mv) +
            " mV.\nExternal voltage U=" + c.mv + " mV.\n";
        const bool low = c.supply == std::string("supply=low");
        if (c.exit_code)
            expected += finding_lines(std::string("Detected power supply is too ") + (low ? "low" : "high"),
                                      std::string("The target's own supply measures ") + c.mv + " mV.");
        else
            expected += "INFO memory unlocked.\nExecuting post-session actions: none\n";
        EXPECT_EQ(r.out, expected);
        for (const auto& line : t)
            EXPECT_FALSE(line.starts_with("MSP430_VCC(")) << "no power applied";
    }
}

TEST_F(SimSession, OutdatedFirmwareIsUpdatedWithoutVersionLine)
{
    sim({"set", "firmware=old"});
    const process_result r = cli(g2553);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "Updating firmware...\n" + connect_lines.substr(connect_lines.find('\n') + 1) +
                         "INFO memory unlocked.\nExecuting post-session actions: none\n");
    EXPECT_EQ(trace()[1], "MSP430_FET_FwUpdate() = 0");
}

// Every library call of every step made to fail in turn: the step's message,
// nothing after it but the error fetch and the close, and the chip as the
// failed step left it.
TEST_F(SimSession, EachStepFailureEndsTheSession)
{
    const bytes file_info = pattern(info_size, 5, 5);
    const bytes file_code = pattern(code_size, 3, 7);
    make_image("app.hex", file_info, file_code);
    make_image("chip.hex", pattern(info_size, 2, 2), pattern(code_size, 2, 2));
    const bytes chip_code = pattern(code_size, 2, 2);

    struct step_case
    {
        std::vector<std::string> switches;
        const char* fail;
        const char* message;
        char code_after;  // code memory afterwards: 'c' as before, 'e' erased, 'f' the file's
    };
    const step_case cases[] = {
        {{"/rc", "/f=out.hex"}, "fail=Memory:1", "Could not read code memory", 'c'},
        {{"/ri", "/f=out.hex"}, "fail=Memory:1", "Could not read information memory", 'c'},
        {{"/rc", "/ri", "/f=out.hex"}, "fail=Memory:2", "Could not read information memory", 'c'},
        {{"/ec"}, "fail=Erase:1", "Could not erase code memory", 'c'},
        {{"/eall"}, "fail=Erase:1", "Could not erase all memories", 'c'},
        {{"/w", "/f=app.hex", "/ec"}, "fail=Erase:1", "Could not erase code memory!", 'c'},
        {{"/w", "/f=app.hex", "/ec", "/eall"}, "fail=Erase:2", "Could not erase all memories!", 'e'},
        {{"/w", "/f=app.hex", "/eall"}, "fail=Memory:1", "Could not write to device flash code memory!", 'e'},
        {{"/w", "/f=app.hex", "/eall"}, "fail=Memory:2", "Could not write to device flash info memory!", 'f'},
        {{"/w", "/f=app.hex", "/eall", "/cal=10F8:10FF"},
         "fail=Memory:1",
         "Could not read calibration memory!",
         'c'},
        {{"/blowjtag"}, "fail=Secure:1", "Securing device failed", 'c'},
        {{"/post=s"}, "fail=Reset:1", "Cannot configure the device", 'c'},
        {{"/post=r"}, "fail=Close:1", "Cannot close the JTAG connection", 'c'},
    };
    program = ZELKON_CLI_TEST_PATH;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.message) + " / " + c.fail);
        sim({"new", "MSP430G2553"});
        sim({"load", "chip.hex"});
        sim({"set", c.fail});
        std::filesystem::remove(dir.file("out.hex"));
        const process_result r = cli(args(c.switches));
        EXPECT_EQ(r.exit_code, 1);
        const auto t = trace();
        EXPECT_TRUE(r.out.ends_with(failure_lines(c.message, t))) << r.out;
        EXPECT_EQ(r.out.find("had this to say: No error"), std::string::npos) << r.out;
        // The failed call is the last one before the error fetch.
        ASSERT_GE(t.size(), 4u);
        EXPECT_TRUE(t[t.size() - 4].ends_with(" = -1")) << t[t.size() - 4];
        if (std::string(c.fail) == "fail=Close:1")
        {
            EXPECT_EQ(t[t.size() - 4], "MSP430_Close(0) = -1");
        }
        expect_closed_after_failure(t);
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.hex")));
        EXPECT_EQ(code(), c.code_after == 'f'   ? file_code
                          : c.code_after == 'e' ? bytes(code_size, 0xFF)
                                                : chip_code);
        EXPECT_EQ(sim({"show"}).find("fuse: intact") != std::string::npos, true);
    }
}

// A file problem is no library failure: the second line gives the reader's
// (or writer's) reason, and the library is not asked for a text.
TEST_F(SimSession, FileProblemsEndTheSessionWithTheReadersReason)
{
    dir.write("bad.hex", ":0400000001020304FF\r\n:00000001FF\r\n");
    struct file_case
    {
        std::vector<std::string> switches;
        const char* message;
        const char* cause;
        bool connects = false;  // an input file is read before the probe is opened
    };
    const file_case cases[] = {
        {{"/w", "/f=missing.hex"},
         "Could not open input file!",
         "The file reader had this to say about \"missing.hex\": No such file or directory"},
        {{"/v", "/f=missing.txt"},
         "Could not open input file!",
         "The file reader had this to say about \"missing.txt\": No such file or directory"},
        {{"/v", "/f=missing.bin"},
         "Could not open input file!",
         "The file reader had this to say about \"missing.bin\": No such file or directory"},
        {{"/w", "/f=bad.hex"},
         "Could not open input file!",
         "The file reader had this to say about \"bad.hex\": Incorrect check sum in row starting with "
         "address: 0000"},
        {{"/rc", "/f=no/such/folder/out.hex"},
         "Could not store the data read from the device in file \"no/such/folder/out.hex\"",
         "The file writer had this to say: No such file or directory",
         true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.message);
        const process_result r = cli(args(c.switches));
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_TRUE(r.out.ends_with(finding_lines(c.message, c.cause))) << r.out;
        const auto t = trace();
        if (!c.connects)
        {
            EXPECT_EQ(r.out.find("MSP430 DLL version"), std::string::npos) << r.out;
            EXPECT_EQ(t, std::vector<std::string>{});
            continue;
        }
        ASSERT_GE(t.size(), 2u);
        EXPECT_EQ(t.back(), "MSP430_Close(0) = 0");
        EXPECT_FALSE(t[t.size() - 2].starts_with("MSP430_Error_String(")) << t[t.size() - 2];
    }
}

TEST_F(SimSession, ReaderQuestionIsDeclinedWithoutATerminal)
{
    // A record at 0x2000 lies in neither memory of the chip: the reader asks
    // whether to go on, and nobody is there to say yes.
    dir.write("outside.hex", ":01200000558A\r\n:00000001FF\r\n");
    const process_result r = cli(args({"/w", "/f=outside.hex"}));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("(Y/N)? N\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ERROR: Could not open input file!\n"), std::string::npos);
    EXPECT_EQ(code(), bytes(code_size, 0xFF));
}

TEST_F(SimSession, DataOutsideTheChipInABinaryImageIsRefusedBeforeTheProbeOpens)
{
    // A binary image of a chip with more code memory: its bytes below this
    // chip's code memory cannot be programmed, and the session is refused
    // before anything is erased, for a write and for a verify alike.
    const bytes new_code = pattern(code_size, 7, 3);
    std::string image(0x10000, '\xFF');
    for (int32_t a = 0x8000; a < 0x8000 + 300; ++a)
        image[a] = 0x11;
    for (int32_t i = 0; i < code_size; ++i)
        image[code_start + i] = static_cast<char>(new_code[i]);
    dir.write("bigger.bin", image);
    const std::string refusal =
        "ERROR: The binary image \"bigger.bin\" is made for another part: 300 of its bytes outside the "
        "device's "
        "memories are not 0xFF (the first at 0x8000)\n"
        "The device was not touched. A binary image is a copy of the device's address space from address 0: "
        "make it for this part.\n"
        "Press any key to continue . . .\n";
    const bytes before = code();

    for (const std::vector<std::string>& switches :
         {std::vector<std::string>{"/f=bigger.bin", "/eall", "/w", "/v", "/post=sr"},
          {"/f=bigger.bin", "/v"}})
    {
        const process_result r = cli(args(switches));
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, refusal);
        EXPECT_EQ(trace(), std::vector<std::string>{});
        EXPECT_EQ(code(), before);
    }
}

TEST_F(SimSession, PostSessionLetters)
{
    struct post_case
    {
        const char* arg;  // nullptr: no /post=
        const char* listed;
        const char* reset;  // nullptr: neither reset nor close
    };
    const post_case cases[] = {
        {"/post=s", "soft reset, ", "MSP430_Reset(1, 0, 0) = 0"},
        {"/post=rhs", "soft reset, hard reset, run device", "MSP430_Reset(3, 1, 1) = 0"},
        // No reset method: the chip runs through the library's run operation.
        {"/post=r", "run device", "MSP430_Run(1, 1) = 0"},
        {"/post=vxsv", "soft reset, power cycle, ", "MSP430_Reset(5, 0, 0) = 0"},
        {"/post=S", "none", nullptr},
        {"/post=x", "none", nullptr},
        {"/post=", "none", nullptr},
        {nullptr, "none", nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.arg ? c.arg : "no /post");
        const process_result r = cli(c.arg ? args({c.arg}) : g2553);
        EXPECT_EQ(r.exit_code, 0);
        const std::string tail = std::string("INFO memory unlocked.\nExecuting post-session actions: ") +
                                 c.listed + "\n" + (c.reset ? "JTAG connection closed.\n" : "");
        EXPECT_TRUE(r.out.ends_with(tail)) << r.out;
        const auto t = trace();
        if (c.reset)
        {
            EXPECT_EQ(std::vector<std::string>(t.end() - 2, t.end()),
                      (std::vector<std::string>{c.reset, "MSP430_Close(0) = 0"}));
        }
        else
        {
            EXPECT_EQ(t.back(), "MSP430_Configure(5, 1) = 0");
        }
    }
}

TEST_F(SimSession, BlowJtagCountsDownThenSecures)
{
    program = ZELKON_CLI_TEST_PATH;
    const process_result r = cli(args({"/blowjtag", "/post=hr"}));
    EXPECT_EQ(r.exit_code, 0);
    // Not at a terminal (a log, a pipe): a line per count, no carriage returns.
    std::string countdown;
    for (int n = 3; n >= 0; --n)
        countdown += "WARNING: About to irreversibly blow the JTAG fuse ... " + std::to_string(n) + "\n";
    EXPECT_EQ(r.out, connect_lines + "INFO memory unlocked.\n" + countdown +
                         "Device JTAG disabled until universe enthropy stops increasing.\n"
                         "Executing post-session actions: hard reset, run device\n"
                         "The chip is secured: its reset and run are left to the next power-up.\n"
                         "JTAG connection closed.\n");
    // Every reset would have to take JTAG again, which the fuse now refuses:
    // none is tried, and the session succeeded.
    const auto t = trace();
    EXPECT_EQ(std::vector<std::string>(t.end() - 2, t.end()),
              (std::vector<std::string>{"MSP430_Secure() = 0", "MSP430_Close(0) = 0"}));
    EXPECT_NE(sim({"show"}).find("fuse: blown"), std::string::npos);
    EXPECT_NE(sim({"show"}).find("connection: closed"), std::string::npos);

    sim({"new", "MSP430G2553"});
    const process_result soft = cli(args({"/blowjtag", "/post=sr"}));
    EXPECT_EQ(soft.exit_code, 0) << soft.out;
    EXPECT_TRUE(soft.out.ends_with("Device JTAG disabled until universe enthropy stops increasing.\n"
                                   "Executing post-session actions: soft reset, run device\n"
                                   "The chip is secured: its reset and run are left to the next power-up.\n"
                                   "JTAG connection closed.\n"))
        << soft.out;
    EXPECT_NE(sim({"show"}).find("connection: closed"), std::string::npos);

    // The probe still opens, but the chip no longer answers.
    const process_result again = cli(g2553);
    EXPECT_EQ(again.exit_code, 1);
    const auto t2 = trace();
    EXPECT_EQ(t2[5], "MSP430_OpenDevice(\"DEVICE_UNKNOWN\", \"\", 0, 0, 0) = -1");
    EXPECT_EQ(t2[6], "MSP430_Error_Number() = 30");
    EXPECT_TRUE(again.out.ends_with("No external power. Setting power for target board to 3000 mV.\n" +
                                    failure_lines("Cannot identify a device", t2)))
        << again.out;
}

TEST_F(SimSession, PortTextIsCutToTheLibrarysBuffer)
{
    const std::string port(1500, 'P');
    const process_result r = cli({"/p=" + port, "/d=MSP430G2553"});
    EXPECT_EQ(r.exit_code, 1);  // no probe by that name
    EXPECT_EQ(trace().front(), "MSP430_Initialize(\"" + std::string(1023, 'P') + "\") = -1");
}

// Whenever the simulator is the target the console says so, on standard
// error so that the transcript stays as it is; a probe's library is not
// announced. The simulator is recognised by what it exports, not its name.
TEST_F(SimSession, TheSimulatorAnnouncesItselfOnStandardError)
{
    const std::string beside =
        (std::filesystem::path(MSP430SIM_PATH).parent_path() / "libmsp430sim.so").string();
    const process_result r = run_process(program, args({"/bc"}), dir.str(), env);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.err, "zelkon-cli: The target is the simulated probe and chip (" + beside +
                         "), not a real probe.\n"
                         "zelkon-cli: For a real probe, install its library with "
                         "scripts/build-vendor-library.sh or name it in MSP430_TARGET_LIBRARY.\n");

    std::filesystem::copy_file(beside, dir.file("renamed.so"));
    env["MSP430_TARGET_LIBRARY"] = dir.file("renamed.so");
    EXPECT_NE(run_process(program, args({"/bc"}), dir.str(), env).err.find("renamed.so), not a real probe"),
              std::string::npos);

    env["MSP430_TARGET_LIBRARY"] = WITHOUT_RUN_LIBRARY;
    EXPECT_EQ(run_process(program, args({"/bc"}), dir.str(), env).err, "");
}

TEST_F(SimSession, UnloadableLibraryFailsTheOpenWithTheLoadersReason)
{
    env["MSP430_TARGET_LIBRARY"] = dir.file("no-such-library.so");
    const process_result r = cli(args({"/ec"}));
    EXPECT_EQ(r.exit_code, 1);
    const std::string head = "ERROR: Could not open port \"USB\"\nJTAG DLL had this to say: ";
    EXPECT_TRUE(r.out.starts_with(head)) << r.out;
    EXPECT_NE(r.out.find("no-such-library.so"), std::string::npos) << r.out;
    EXPECT_TRUE(r.out.ends_with("\n" + key_wait));
}
// A memory left out of the read keeps its own start in the file: a chip whose
// information memory starts at address 0 gives the empty window's address
// line "@0", and the file reads back with the code where it was.
TEST_F(SimSession, ReadWithoutInformationMemoryAtAddressZeroNamesAddressZero)
{
    dir.write("tardev.ini", ":ZERO 0000F000 0000FFFF 00000000 000000FF\r\n");
    sim({"new", "ZERO", "code=F000-FFFF", "info=0-FF"});
    sim({"poke", "F000", "12", "34"});
    const process_result r = cli({"/p=USB", "/d=ZERO", "/rc", "/f=code.txt"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const std::string text = dir.read("code.txt");
    EXPECT_TRUE(text.starts_with("@0\r\n@F000\r\n12 34 FF FF")) << text.substr(0, 40);
    EXPECT_TRUE(text.ends_with("FF \r\nq\r\n"));
    EXPECT_EQ(text.find("@1\r\n"), std::string::npos);
}

// Flash above 0xFFFF is part of the code memory: read, verified and written
// like the rest, in a format that carries addresses above 64 KiB.
TEST_F(SimSession, CodeMemoryAboveSixtyFourKiB)
{
    sim({"new", "MSP430F5438A"});
    sim({"poke", "45BFE", "12", "34"});
    const std::vector<std::string> f5438a = {"/p=USB", "/d=MSP430F5438A"};
    for (const char* name : {"chip.hex", "chip.txt"})
    {
        SCOPED_TRACE(name);
        const std::string file = std::string("/f=") + name;
        EXPECT_EQ(cli(f5438a + std::vector<std::string>{"/rc", "/ri", file}).exit_code, 0);
        sim({"poke", "10000", "00"});
        const process_result differs = cli(f5438a + std::vector<std::string>{"/v", file});
        EXPECT_EQ(differs.exit_code, 1);
        EXPECT_NE(differs.out.find("ERROR: Verification failed\n"), std::string::npos);
        const process_result r = cli(f5438a + std::vector<std::string>{"/w", "/eall", "/v", file});
        EXPECT_EQ(r.exit_code, 0) << r.out;
        EXPECT_EQ(dump(0xFFFE, 4), (bytes{0xFF, 0xFF, 0xFF, 0xFF}));
        EXPECT_EQ(dump(0x45BFE, 2), (bytes{0x12, 0x34}));
    }
}

// A blank check that the library could not make is no finding: it ends the
// session with the library's reason.
TEST_F(SimSession, BlankCheckThatCouldNotBeMadeIsAFailure)
{
    struct blank_case
    {
        const char* fail;
        const char* message;
    };
    const blank_case cases[] = {
        {"fail=EraseCheck:1", "Could not blank check code memory"},
        {"fail=EraseCheck:2", "Could not blank check information memory"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.message);
        sim({"set", c.fail});
        const process_result r = cli(args({"/bc", "/bi", "/post=s"}));
        EXPECT_EQ(r.exit_code, 1);
        const auto t = trace();
        EXPECT_EQ(r.out.find("NOT blank"), std::string::npos) << r.out;
        // The text of the communication error itself, though the number was
        // read to tell it from "not blank".
        EXPECT_TRUE(r.out.ends_with(failure_lines(c.message, t))) << r.out;
        EXPECT_NE(r.out.find("had this to say: Communication error"), std::string::npos) << r.out;
        EXPECT_EQ(t[t.size() - 3], "MSP430_Error_Number() = 35");
        expect_closed_after_failure(t);
    }
}

// One probe per port: a device path keeps its case and reaches the probe it
// names; a port without a probe fails the open with the library's reason.
TEST_F(SimSession, PortsSelectTheirOwnProbe)
{
    sim({"--port", "USB2", "new", "MSP430F1611"});
    sim({"--port", "USB2", "set", "trace=on"});
    make_image("app.hex", {}, pattern(code_size, 5, 1));

    process_result r = cli({"/p=/dev/ttyACM0", "/d=MSP430G2553", "/f=app.hex", "/eall", "/w", "/v"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(trace().front(), "MSP430_Initialize(\"/dev/ttyACM0\") = 0");
    EXPECT_EQ(code(), pattern(code_size, 5, 1));

    sim({"--port", "USB2", "trace", "clear"});
    r = cli({"/p=/dev/ttyACM1", "/d=MSP430F1611", "/bc"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("Code memory is blank.\n"), std::string::npos) << r.out;
    EXPECT_TRUE(sim({"--port", "USB2", "trace"}).starts_with("MSP430_Initialize(\"/dev/ttyACM1\") = 0\n"));
    EXPECT_EQ(trace(), std::vector<std::string>{}) << "the first probe was not touched";

    for (const char* port : {"/DEV/TTYACM0", "USB3"})
    {
        SCOPED_TRACE(port);
        r = cli({std::string("/p=") + port, "/d=MSP430G2553"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_TRUE(r.out.starts_with(std::string("ERROR: Could not open port \"") + port + "\"\n")) << r.out;
        EXPECT_EQ(trace()[1], "MSP430_Error_Number() = 57");
        // After the library's words, what to check next: here the simulator's own ports.
        EXPECT_NE(
            r.out.find("\nCheck: the simulated probes are USB (or TIUSB) and /dev/ttyACM0, /dev/ttyACM1, ... "
                       "as \"msp430sim probes\" lists them; \"zelkon-cli --version\" names the library in "
                       "use.\n"),
            std::string::npos)
            << r.out;
    }
}

// The older generation of the library (C long everywhere) drives the same
// sessions with the same calls and results.
TEST_F(SimSession, OlderLibraryGenerationRunsTheSameSessions)
{
    make_image("app.hex", pattern(info_size, 3, 3), pattern(code_size, 9, 1));
    const std::vector<std::vector<std::string>> sessions = {
        {"/f=app.hex", "/eall", "/w", "/v", "/post=sr"},
        {"/f=back.txt", "/rc", "/ri"},
        {"/bc", "/bi", "/post=r"},
        {"/eall", "/bc", "/bi", "/post=h"},
    };
    std::vector<std::pair<process_result, std::vector<std::string>>> runs[2];
    for (int older = 0; older < 2; ++older)
    {
        sim({"new", "MSP430G2553"});
        env["MSP430_TARGET_LIBRARY"] = older ? LEGACY_LIBRARY : "simulator";
        for (const auto& s : sessions)
        {
            const process_result r = cli(args(s));
            runs[older].push_back({r, trace()});
        }
    }
    for (size_t i = 0; i < sessions.size(); ++i)
    {
        SCOPED_TRACE(sessions[i][0]);
        EXPECT_EQ(runs[1][i].first.exit_code, 0) << runs[1][i].first.out;
        std::string older_out = runs[1][i].first.out;
        const std::string older_version = "MSP430 DLL version 3.4.2.7 .\n";
        ASSERT_TRUE(older_out.starts_with(older_version)) << older_out;
        older_out.replace(0, older_version.size(), "MSP430 DLL version 3.15.1.1 .\n");
        EXPECT_EQ(older_out, runs[0][i].first.out);
        EXPECT_EQ(runs[1][i].second, runs[0][i].second);
    }
    EXPECT_EQ(read_image("back.txt").code, pattern(code_size, 9, 1));
    EXPECT_EQ(code(), bytes(code_size, 0xFF));
}

// A library without a run operation gets the reset call as written: "run"
// alone is a reset with no method bits, running and releasing the chip.
TEST_F(SimSession, RunWithoutTheLibrarysRunOperationIsTheWrittenReset)
{
    env["MSP430_TARGET_LIBRARY"] = WITHOUT_RUN_LIBRARY;
    const process_result r = cli(args({"/post=r"}));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("MSP430_Reset(0, 1, 1)\n"), std::string::npos) << r.out;
}

// A step that fails after the erase must not take the chip's calibration
// data with it: the preserved range goes back before the connection closes.
TEST_F(SimSession, CalibrationSurvivesAFailedSession)
{
    const bytes factory_info = info();
    make_image("app.hex", pattern(info_size, 11, 1), pattern(code_size, 1, 9));
    struct failed_case
    {
        const char* fail;
        const char* message;
    };
    const failed_case cases[] = {
        {"fail=Memory:2", "Could not write to device flash code memory!"},
        {"fail=Memory:3", "Could not write to device flash info memory!"},
        {"fail=VerifyMem:1", "Could not verify written data!"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.message);
        sim({"new", "MSP430G2553"});
        sim({"set", c.fail});
        const process_result r = cli(args({"/f=app.hex", "/w", "/eall", "/v", "/cal=0x10C0:0x10FF"}));
        EXPECT_EQ(r.exit_code, 1);
        const auto t = trace();
        const bool wrote_info = std::string(c.fail) == "fail=VerifyMem:1";
        // After a failed verify the chip already holds the range again.
        EXPECT_TRUE(r.out.ends_with(std::string(wrote_info ? "" : "Calibration memory restored.\n") +
                                    failure_lines(c.message, t)))
            << r.out;
        EXPECT_EQ(t.back(), "MSP430_Close(0) = 0");
        const bytes after = info();
        EXPECT_EQ(bytes(after.begin() + (locked_start - info_start), after.end()),
                  bytes(factory_info.begin() + (locked_start - info_start), factory_info.end()));
    }
}

TEST_F(SimSession, RunsOutOfMemoryThroughTheSessionsErrorPath)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than this test leaves";
#endif
    // A code memory of 2 GiB in a process limited to 512 MiB: the failed
    // allocation still closes the connection and is reported, never aborts.
    dir.write("tardev.ini", ":MSP430G2553 0000C000 7FFFFFFF 00001000 000010FF\r\n");
    make_image("app.hex", {}, {});
    sim({"trace", "clear"});
    const std::vector<std::string> limited = {"-c",
                                              "ulimit -v 524288 && exec \"$0\" \"$@\"",
                                              ZELKON_CLI_PATH,
                                              "/p=USB",
                                              "/d=MSP430G2553",
                                              "/f=app.hex",
                                              "/w"};
    const process_result r = run_process("/bin/sh", limited, dir.str(), env);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.out.find("ERROR: ") != std::string::npos) << r.out;
    EXPECT_EQ(trace().back(), "MSP430_Close(0) = 0");
}

// A named pipe blocks whoever opens it until the other end comes; a file
// without line breaks has no end to a line. Neither may hang the session or
// let its memory grow with the input.
TEST_F(SimSession, InputsThatAreNoProgrammingFilesAreRefusedAtOnce)
{
    ASSERT_EQ(mkfifo(dir.file("pipe.hex").c_str(), 0600), 0);
    dir.write("endless.txt", std::string(2 * 1024 * 1024, '0'));
    struct hostile_case
    {
        std::vector<std::string> switches;
        std::string message;
        std::string cause;
    };
    const hostile_case cases[] = {
        {{"/w", "/f=pipe.hex"},
         "Could not open input file!",
         "The file reader had this to say about \"pipe.hex\": not a regular file"},
        {{"/rc", "/f=pipe.hex"},
         "Could not store the data read from the device in file \"pipe.hex\"",
         "The file writer had this to say: not a regular file"},
        {{"/w", "/f=endless.txt"},
         "Could not open input file!",
         "The file reader had this to say about \"endless.txt\": Encountered error while processing file!"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.switches[1]);
        const process_result r = cli(args(c.switches));
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_TRUE(r.out.ends_with(finding_lines(c.message, c.cause))) << r.out;
        // An input file is read before the probe is opened.
        const std::vector<std::string> t = trace();
        if (c.switches[0] == "/w")
            EXPECT_EQ(t, std::vector<std::string>{});
        else
            EXPECT_EQ(t.back(), "MSP430_Close(0) = 0");
    }
    EXPECT_NE(cli(args({"/w", "/f=endless.txt"}))
                  .out.find("[Error in file] Encountered error while processing file!\n"),
              std::string::npos);
    EXPECT_EQ(code(), bytes(code_size, 0xFF));
}

namespace {

// A probe is one program's at a time: a session started while another holds
// the probe fails at the open step with the library's "in use" text and
// touches nothing of the first one's work or the calibration data. An
// unplugged probe is "no probe" until it is plugged in again.
TEST_F(SimSession, AProbeServesOneSessionAtATimeAndOnlyWhilePluggedIn)
{
    make_image("app.hex", pattern(info_size, 3, 3), pattern(code_size, 9, 1));
    const bytes factory_info = info();
    sim({"trace", "clear"});

    std::map<std::string, std::string> slow = env;
    slow["MSP430SIM_DELAY_MS"] = "100";
    process_result first;
    std::thread session([&] {
        first = run_process(program, args({"/f=app.hex", "/eall", "/w", "/v", "/cal=0x10C0:0x10FF"}),
                            dir.str(), slow);
    });
    // Wait until the first session holds the probe.
    for (int i = 0; i < 500 && sim({"trace"}).find("MSP430_Initialize") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const process_result second = run_process(program, args({"/eall", "/li"}), dir.str(), env);
    session.join();

    EXPECT_EQ(second.exit_code, 1);
    EXPECT_TRUE(second.out.starts_with("ERROR: Could not open port \"USB\"\n"
                                       "JTAG DLL had this to say: The probe is already in use"))
        << second.out;
    EXPECT_EQ(first.exit_code, 0) << first.out;
    EXPECT_EQ(code(), pattern(code_size, 9, 1));
    const bytes after = info();
    EXPECT_EQ(bytes(after.begin() + (locked_start - info_start), after.end()),
              bytes(factory_info.begin() + (locked_start - info_start), factory_info.end()));

    sim({"unplug"});
    const process_result unplugged = cli(args({"/bc"}));
    EXPECT_EQ(unplugged.exit_code, 1);
    EXPECT_NE(unplugged.out.find("JTAG DLL had this to say: No probe was found"), std::string::npos)
        << unplugged.out;
    sim({"plug"});
    EXPECT_EQ(cli(args({"/bc"})).exit_code, 0);
}

}  // namespace
