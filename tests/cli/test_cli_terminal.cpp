// zelkon-cli with a user at a terminal: the key wait takes one key without
// Enter and gives the terminal back as it was; questions wait for an answer.

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <stdexcept>

#include "sim_fixture.h"
#include "terminal_process.h"

namespace {

// A machine without pseudo terminals cannot run these tests at all.
std::unique_ptr<terminal_process> start(const std::vector<std::string>& args, const std::string& dir,
                                        const std::map<std::string, std::string>& env = {},
                                        const std::string& program = ZELKON_CLI_PATH)
{
    // A runtime_error from the constructor becomes a null pointer, so callers must test the result
    // before they dereference it; the tests here answer null with GTEST_SKIP. An exception of
    // another type still leaves this function and fails the test.
    try
    {
        return std::make_unique<terminal_process>(program, args, dir, env);
    }
    catch (const std::runtime_error&)
    {
        return nullptr;
    }
}

}  // namespace

TEST(CliTerminal, KeyWaitTakesOneKeyAndRestoresTheTerminal)
{
    temp_dir dir;
    // With a device but no port the options are refused, and that error path ends in the key wait.
    // So this test needs neither a probe nor the SimSession fixture.
    auto started = start({"/d=x"}, dir.str());
    if (!started)
        GTEST_SKIP() << "no pseudo terminal";
    terminal_process& cli = *started;
    ASSERT_TRUE(cli.read_until("Press any key to continue . . .")) << cli.transcript;
    // The modes are sampled only once the prompt has been read. The program therefore has to
    // change the terminal before it prints the prompt, or this sample would still show line input.
    const termios waiting = cli.modes();
    const bool raw = !(waiting.c_lflag & ICANON) && !(waiting.c_lflag & ECHO);
    EXPECT_TRUE(raw) << "the wait must not need Enter nor echo the key";
    // If the terminal is still in line mode, the added newline lets the program end, so the test
    // reports the failed expectation above instead of waiting for a key that never arrives.
    cli.send(raw ? "x" : "x\n");
    const int exit_code = cli.finish();
    EXPECT_EQ(exit_code, 1);
    // The whole transcript is compared, not searched: an echoed key would show up as an x between
    // the last dot and the line end.
    EXPECT_EQ(cli.transcript,
              "ERROR: Port not defined (no /p argument found)\r\nPress any key to continue . . .\r\n");
    // Sampled after the program has ended, so these are the modes it leaves behind for the user's
    // shell.
    const termios after = cli.modes();
    EXPECT_TRUE(after.c_lflag & ICANON);
    EXPECT_TRUE(after.c_lflag & ECHO);
}

TEST_F(SimSession, QuestionAtTheTerminalIsAnswered)
{
    // Data outside both memories: the reader asks whether to go on (before
    // the probe is opened). The byte at 0xC000 is the file's data for the chip.
    dir.write("outside.hex", ":01200000558A\r\n:01C00000AA95\r\n:00000001FF\r\n");
    // Both runs use the same command line, so only the reply decides the outcome. One reply is
    // lower case and the other upper case, and both must be understood.
    for (const char* answer : {"y\n", "N\n"})
    {
        SCOPED_TRACE(answer);
        auto started = start({"/p=USB", "/d=MSP430G2553", "/w", "/f=outside.hex"}, dir.str(), env);
        if (!started)
            GTEST_SKIP() << "no pseudo terminal";
        terminal_process& cli = *started;
        ASSERT_TRUE(cli.read_until("(Y/N)? ")) << cli.transcript;
        // This reply is neither yes nor no, so the question has to come again before the real
        // answer is sent.
        cli.send("maybe\n");
        ASSERT_TRUE(cli.read_until("(Y/N)? ")) << cli.transcript;
        cli.send(answer);
        // A No ends the run as an error, and an error at a terminal waits for a key. Without this
        // key finish() would be waiting for a program that waits for input; the Yes run ends
        // without one.
        if (answer[0] == 'N')
        {
            ASSERT_TRUE(cli.read_until("Press any key to continue . . .")) << cli.transcript;
            cli.send("k");
        }
        const int exit_code = cli.finish();
        if (answer[0] == 'y')
        {
            EXPECT_EQ(exit_code, 0);
            // Only the 0x55 at 0x2000 counts as outside, hence 1 byte. The text runs on into the
            // DLL version line, which shows that the session starts right after the warning.
            EXPECT_NE(cli.transcript.find("WARNING: 1 byte of the file lies outside the device's memory (the "
                                          "first at 0x2000) and was NOT loaded!\r\nMSP430 DLL version"),
                      std::string::npos)
                << cli.transcript;
            EXPECT_NE(cli.transcript.find("WARNING: Info memory section not present in file!\r\n"
                                          "Wrote file \"outside.hex\" to device memory.\r\n"),
                      std::string::npos)
                << cli.transcript;
        }
        else
        {
            EXPECT_EQ(exit_code, 1);
            EXPECT_NE(cli.transcript.find("ERROR: Could not open input file!\r\n"), std::string::npos)
                << cli.transcript;
        }
    }
}

// A session that would erase the factory calibration asks the user at the
// terminal first; No (the default) stops it before the probe is opened.
TEST_F(SimSession, EraseOfTheCalibrationIsAskedAtATerminal)
{
    // One record with the two bytes 0x31 0x40 for address 0xC000.
    dir.write("app.hex", ":02C000003140CD\r\n:00000001FF\r\n");
    // The poked bytes differ both from erased flash (0xFF) and from the data in app.hex, so an
    // unwanted erase or write would show in the comparison with the earlier contents.
    sim({"poke", "C000", "12", "34"});
    const bytes before = code();
    const bytes calibration = info();
    // The order matters: No must leave the contents saved above untouched, while the Yes run
    // overwrites them.
    for (const char* answer : {"n\n", "y\n"})
    {
        SCOPED_TRACE(answer);
        // Emptied before each run, so that an empty trace after No speaks for that run alone.
        sim({"trace", "clear"});
        auto started = start({"/p=USB", "/d=MSP430G2553", "/f=app.hex", "/eall", "/w", "/v"}, dir.str(), env);
        if (!started)
            GTEST_SKIP() << "no pseudo terminal";
        terminal_process& cli = *started;
        ASSERT_TRUE(cli.read_until("[zelkon-cli] Erase the factory calibration of the MSP430G2553 anyway?\r\n(Y/N)? "))
            << cli.transcript;
        cli.send(answer);
        if (answer[0] != 'y')
        {
            ASSERT_TRUE(cli.read_until("Press any key to continue . . .")) << cli.transcript;
            cli.send("k");
            EXPECT_EQ(cli.finish(), 1);
            EXPECT_NE(cli.transcript.find("ERROR: Stopped before the probe was opened: the factory calibration is "
                                          "kept. Give /li or /cal=0x10C0:0x10FF to keep it, or answer Y.\r\n"),
                      std::string::npos)
                << cli.transcript;
            EXPECT_EQ(trace(), std::vector<std::string>{}) << "the probe is not even opened";
            EXPECT_EQ(code(), before);
            EXPECT_EQ(info(), calibration);
        }
        else
        {
            EXPECT_EQ(cli.finish(), 0) << cli.transcript;
            // 0x31 is the first data byte of app.hex and replaces the poked 0x12.
            EXPECT_EQ(code()[0], 0x31);
        }
    }
}

// At a terminal the fuse countdown counts in place and clears its line.
TEST_F(SimSession, FuseCountdownCountsInPlaceAtATerminal)
{
    auto started = start({"/p=USB", "/d=MSP430G2553", "/blowjtag"}, dir.str(), env, ZELKON_CLI_TEST_PATH);
    if (!started)
        GTEST_SKIP() << "no pseudo terminal";
    terminal_process& cli = *started;
    EXPECT_EQ(cli.finish(), 0) << cli.transcript;
    std::string countdown;
    // Builds the counts 3, 2, 1, 0 as one string. Each begins with a carriage return and has no
    // newline, so on screen it overwrites the one before.
    for (int n = 3; n >= 0; --n)
        countdown += "\rWARNING: About to irreversibly blow the JTAG fuse ... " + std::to_string(n);
    // The warning with its digit is 55 characters long, so 63 spaces blank all of it, and the
    // second carriage return lets the next message start at the left edge.
    EXPECT_NE(cli.transcript.find(countdown + "\r" + std::string(63, ' ') + "\rDevice JTAG disabled"),
              std::string::npos)
        << cli.transcript;
}

TEST_F(SimSession, StopSignalAtAQuestionAnswersNoAtOnce)
{
    dir.write("outside.hex", ":01200000558A\r\n:01C00000AA95\r\n:00000001FF\r\n");
    for (const int signal : {SIGINT, SIGTERM})
    {
        SCOPED_TRACE(signal);
        auto started = start({"/p=USB", "/d=MSP430G2553", "/eall", "/w", "/f=outside.hex"}, dir.str(), env);
        if (!started)
            GTEST_SKIP() << "no pseudo terminal";
        terminal_process& cli = *started;
        ASSERT_TRUE(cli.read_until("(Y/N)? ")) << cli.transcript;
        // The byte 0x03 becomes SIGINT only through the terminal's own signal handling, so this
        // covers the way from the keyboard; SIGTERM goes straight to the process.
        if (signal == SIGINT)
            cli.send("\x03");  // Ctrl+C at the keyboard
        else
            kill(cli.pid(), signal);
        // No Enter and no key: the program ends by itself.
        const int exit_code = cli.finish();
        // The usual shell convention for an end by signal: 130 for SIGINT (2) and 143 for SIGTERM
        // (15).
        EXPECT_EQ(exit_code, 128 + signal) << cli.transcript;
        // Nobody typed this N; the program prints it as the answer and then fails just as after a
        // typed No.
        EXPECT_NE(cli.transcript.find("N\r\nERROR: Could not open input file!\r\n"), std::string::npos)
            << cli.transcript;
        EXPECT_EQ(cli.transcript.find("Press any key"), std::string::npos) << cli.transcript;
    }
    // Nothing clears the trace between the two runs, so one check after the loop covers both,
    // although /eall and /w were given.
    EXPECT_EQ(trace(), std::vector<std::string>{});
}
