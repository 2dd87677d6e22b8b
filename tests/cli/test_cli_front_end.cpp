// zelkon-cli run as a user runs it, for everything that happens before a
// session: usage, device listing, switch errors and database errors.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "run_process.h"
#include "temp_dir.h"
#include "version.h"

namespace {

// Runs the command line program as a child process in a temporary folder of its own for each test,
// and compares its exit code and output with text written out here. A test first writes a
// tardev.ini into that folder, or leaves it out, then calls run(), which starts the program there.
// Where a failure is expected, error_transcript() builds the whole output, so an extra or missing
// line fails the test. Cases looped over within one test share the folder and replace the same
// file.
const std::string cli = ZELKON_CLI_PATH;
const std::string key_wait = "Press any key to continue . . .\n";

// Adds the line end after the text itself, so the text must not end in one: "Port not defined"
// becomes "ERROR: Port not defined", a line end and the key prompt.
std::string error_transcript(const std::string& text)
{
    return "ERROR: " + text + "\n" + key_wait;
}

class CliFrontEnd : public ::testing::Test
{
protected:
    temp_dir dir;

    // The folder is resolved, not the file, because canonical() fails on a path that does not
    // exist and one database case has no file. Resolving matters where the temporary folder is
    // reached through a symbolic link, as the messages are expected to hold the resolved path.
    std::string db_path() const { return (std::filesystem::canonical(dir.path()) / "tardev.ini").string(); }

    process_result run(const std::vector<std::string>& args)
    {
        // No user's database: only the test folder's tardev.ini counts.
        process_result r = run_process(cli, args, dir.str(),
                                       {{"XDG_CONFIG_HOME", dir.file("no-config")}, {"HOME", dir.file("home")}});
        // A failed check here does not stop the test, so the result still reaches the caller and
        // its own checks run too.
        EXPECT_EQ(r.err, "") << "nothing goes to standard error";
        return r;
    }
};

// Mixed case, unsorted names and "\r\n" line ends are deliberate: the list test expects lower
// case, sorted names and plain line ends from it.
const char* const small_db = "# test database\r\n"
                             ":MSP430F122 0000E000 0000FFFF 00001000 000010FF\r\n"
                             ":MSP430F1121A 0000F000 0000FFFF 00001000 000010FF\r\n"
                             ":msp430F1121 0000F000 0000FFFF 00001000 000010FF\r\n";

}  // namespace

// The usage text as the program's documentation gives it, typed out apart
// from the program's own copy, so that a changed line in either shows.
std::string usage_golden()
{
    // Binary mode, since the text is compared byte for byte with the program's output.
    std::ifstream in(ZELKON_SOURCE_DIR "/tests/cli/usage.golden", std::ios::binary);
    // A missing file gives an empty string and the test runs on, so callers must not take the
    // returned text as complete.
    EXPECT_TRUE(in) << "usage.golden is missing";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(CliFrontEnd, HelpPrintsUsageWithoutDatabaseOrKeyWait)
{
    const std::string golden = usage_golden();
    // Checks both ends of the file first, so that a truncated one is named as damaged instead of
    // failing every comparison below.
    ASSERT_TRUE(golden.starts_with("\n====") && golden.ends_with("====\n\n")) << "usage.golden damaged";
    // Help wins wherever it is reached: over an earlier /l, and before the unknown /zz behind it
    // is looked at.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"/h"}, {"/?"}, {"/p=USB", "/h", "/zz"}, {"/l", "/?"}, {"--help"}, {"/p=USB", "--help", "/zz"}})
    {
        SCOPED_TRACE(args.front());
        const process_result r = run(args);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, golden);
    }
}

TEST_F(CliFrontEnd, VersionIsTheProjectsAndEndsTheRun)
{
    // A database that cannot be parsed shows that the version is printed without reading it, even
    // after /l.
    dir.write("tardev.ini", "broken\n");
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--version"}, {"/l", "--version", "/zz"}})
    {
        SCOPED_TRACE(args.front());
        const process_result r = run(args);
        EXPECT_EQ(r.exit_code, 0);
        const std::string head = "zelkon-cli " ZELKON_VERSION "\nCopyright (C) 2026 the zelkon developers\n"
                                 "License MIT: free to use, change and share; there is NO WARRANTY.\n"
                                 "Probe library: ";
        // Only the start and the end are compared; whatever the program prints between "Probe
        // library: " and the library's name is left open.
        EXPECT_TRUE(r.out.starts_with(head)) << r.out;
        EXPECT_TRUE(r.out.ends_with("libmsp430sim.so (no probe library installed; the simulated probe and chip)\n"))
            << r.out;
    }
    // Read in order like every switch: a bad one before it is reported.
    const process_result r = run({"/zz", "--version"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("Unrecognized command line option \"/zz\""), std::string::npos);
}

TEST_F(CliFrontEnd, SwitchErrorsComeBeforeTheDatabaseIsRead)
{
    // A broken database must not be reported: the switches fail first.
    dir.write("tardev.ini", "broken\n");
    struct switch_case
    {
        std::vector<std::string> args;
        std::string error;
    };
    // The order of switches counts in the last two cases: the unknown one stands before /h, so it
    // is reported and no help appears. Switch letters are case-sensitive, as /P shows, while the
    // port name lpt1 is accepted in lower case. For image.HEX the suggested name changes the
    // ending only.
    const switch_case cases[] = {
        {{"/d=x"}, "Port not defined (no /p argument found)"},
        {{"/p=USB"}, "Device not defined (no /d argument found)"},
        {{"/p=USB", "/d=x", "/rc", "/v", "/f=a.hex"},
         "Cannot both read and write/verify to a file (/r and /w are exclusive)"},
        {{"/p=USB", "/d=x", "/ec", "/cal=10F8:10FF"},
         "Erase operations alone do not support preserving of callibration memory region!!!"},
        {{"/p=USB", "/d=x", "/w"}, "Filename not given yet read/write operation was requested"},
        {{"/p=USB", "/d=x", "/w", "/f=image.HEX"},
         "Filetype not recognized!\nThe file's name must end in .hex (Intel HEX), .txt (TI-TXT), .bin "
         "(binary), or "
         ".elf or .out (ELF, for /w and /v), in lower case.\n\"image.HEX\" ends in .HEX: name it image.hex."},
        {{"/p=lpt1", "/d=x", "/s"}, "Parallel port programmers do not support SpiBiWire!"},
        {{"/P=LPT1", "/h"},
         "Unrecognized command line option \"/P=LPT1\"\nTry " + cli + " /h to see available options."},
        {{"/zz", "/h"},
         "Unrecognized command line option \"/zz\"\nTry " + cli + " /h to see available options."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.error);
        const process_result r = run(c.args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, error_transcript(c.error));
    }

    // No switch at all: the same error, then what there is to ask.
    const process_result r = run({});
    EXPECT_EQ(r.exit_code, 1);
    // The usage text stands between the error and the key prompt, so error_transcript() does not
    // fit here.
    EXPECT_EQ(r.out, "ERROR: Port not defined (no /p argument found)\n" + usage_golden() + key_wait);
}

TEST_F(CliFrontEnd, ListShowsLowerCaseNamesInOrder)
{
    dir.write("tardev.ini", small_db);
    const process_result r = run({"/l"});
    EXPECT_EQ(r.exit_code, 0);
    // The order is that of the lower case names, not of the file: msp430f1121 comes last in
    // small_db but sorts first, ahead of msp430f1121a, of which it is a prefix.
    EXPECT_EQ(r.out, "List of supported devices:\n\tmsp430f1121\n\tmsp430f1121a\n\tmsp430f122\n");
}

TEST_F(CliFrontEnd, ListOfDatabaseStartingWithEmptyLineHasOnlyTheHeader)
{
    // The empty line ends the reading, so none of the three entries after it is listed, and this
    // is not an error.
    dir.write("tardev.ini", std::string("\r\n") + small_db);
    // With /l, a port without a device is accepted; the missing /d is not reported.
    const process_result r = run({"/l", "/p=USB"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "List of supported devices:\n");
}

TEST_F(CliFrontEnd, ShippedDatabaseListsEveryDevice)
{
    std::filesystem::copy_file(std::string(ZELKON_SOURCE_DIR) + "/data/tardev.ini", dir.file("tardev.ini"));
    const process_result r = run({"/l"});
    EXPECT_EQ(r.exit_code, 0);
    // The tab before and the line end after the name make it match a whole entry, not the
    // beginning of a longer name.
    EXPECT_NE(r.out.find("\n\tmsp430g2553\n"), std::string::npos);
    EXPECT_NE(r.out.find("\n\tmsp430f1211\n"), std::string::npos);
}

TEST_F(CliFrontEnd, DatabaseErrorsNameTheFullPath)
{
    struct db_case
    {
        const char* content;  // nullptr: no file
        std::string error_head;
        std::string line;
    };
    // In order: no file, an entry one number short, a line without the colon, and a range whose
    // start F000 equals its end F000. The third case has a valid comment line first, so the line
    // quoted must be the second one. The quoted lines come without their "\r\n".
    const db_case cases[] = {
        {nullptr, "Could not open device database file \"", ""},
        {":MSP430F1211 F000 FFFF 1000\r\n", "Syntax error in the device database entry (file \"",
         ":MSP430F1211 F000 FFFF 1000"},
        {"#ok\n;MSP430F1211 F000 FFFF 1000 10FF\n", "Missing the leading \":\" character (file \"",
         ";MSP430F1211 F000 FFFF 1000 10FF"},
        {":MSP430F1211 F000 F000 1000 10FF\n", "Invalid entry in the device database entry (file \"",
         ":MSP430F1211 F000 F000 1000 10FF"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.error_head);
        // Clears what the previous case left, so that a case without content really runs without a
        // file, wherever it stands in the table. remove() does not fail when there is nothing to
        // remove.
        std::filesystem::remove(dir.file("tardev.ini"));
        if (c.content)
            dir.write("tardev.ini", c.content);
        // Listing and opening a session must report the same database error, though they use the
        // database differently.
        for (const std::vector<std::string>& args :
             std::vector<std::vector<std::string>>{{"/l"}, {"/p=USB", "/d=msp430f1211"}})
        {
            const process_result r = run(args);
            EXPECT_EQ(r.exit_code, 1);
            // With a file, the path is followed by the offending line; without one, by the
            // system's reason for the failed open.
            const std::string text = c.content
                                         ? c.error_head + db_path() + "\").\nOffending line was:\n" + c.line
                                         : c.error_head + db_path() + "\". (No such file or directory)";
            EXPECT_EQ(r.out, error_transcript(text));
        }
    }
}

// The name as looked up, lower case, then the database's close names (as the
// chips are marked): those holding the typed text first, else a slip or two away.
TEST_F(CliFrontEnd, UnknownDeviceIsReportedLowerCasedWithCloseNames)
{
    std::filesystem::copy_file(std::string(ZELKON_SOURCE_DIR) + "/data/tardev.ini", dir.file("tardev.ini"));
    // Ends every expected message, also the one for "nonsense", which has no name close enough to
    // suggest.
    const std::string list = "\n\"zelkon-cli /l\" lists every device of the database.";
    // For MSP430F149x, dropping the x gives F149 and changing it to 1 gives F1491, one slip each;
    // F147 takes two and comes last. For f14 the answer stops at three names, although MSP430F1491
    // holds the typed text as well.
    const std::pair<const char*, std::string> cases[] = {
        {"FR2433", "Device \"fr2433\" not found in database.\nDid you mean MSP430FR2433?" + list},
        {"g2553", "Device \"g2553\" not found in database.\nDid you mean MSP430G2553?" + list},
        {"MSP430F149x",
         "Device \"msp430f149x\" not found in database.\nDid you mean MSP430F149, MSP430F1491 or "
         "MSP430F147?" +
             list},
        {"f14", "Device \"f14\" not found in database.\nDid you mean MSP430F147, MSP430F148 or MSP430F149?" + list},
        // The maker's prefix left out or misspelled.
        {"MSPG2553", "Device \"mspg2553\" not found in database.\nDid you mean MSP430G2553?" + list},
        {"MSP-FR5969", "Device \"msp-fr5969\" not found in database.\nDid you mean MSP430FR5969?" + list},
        {"nonsense", "Device \"nonsense\" not found in database." + list},
    };
    for (const auto& [name, error] : cases)
    {
        SCOPED_TRACE(name);
        // The port is given so that the switch checks pass and the run gets as far as the device
        // lookup.
        const process_result r = run({"/p=USB", std::string("/d=") + name});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, error_transcript(error));
    }
}
