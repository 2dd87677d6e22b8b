// The built Tarvon program: --help and --version without a display, bad
// arguments, and --startup-check, which runs the real start-up (device list,
// settings), prints each message box it would show and quits: where the
// program finds tardev.ini and keeps settings.ini, seen from outside.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "run_process.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

const char* const kDatabase = ":MSP430G2553 0000C000 0000FFFF 00001000 000010FF\r\n";

// The lines the program wrote about message boxes; Qt may add its own.
std::vector<std::string> BoxLines(const std::string& err)
{
    std::vector<std::string> lines;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Tarvon:", 0) == 0)
            lines.push_back(line);
    return lines;
}

class TarvonProgram : public ::testing::Test
{
protected:
    TarvonProgram()
    {
        for (const char* sub : {"work", "config/zelkon", "home", "runtime"})
            fs::create_directories(dir.path() / sub);
        chmod(dir.file("runtime").c_str(), 0700);
    }

    process_result Run(const std::vector<std::string>& args, bool bDisplay = true)
    {
        std::map<std::string, std::string> env = {{"HOME", dir.file("home")},
                                                  {"XDG_CONFIG_HOME", dir.file("config")},
                                                  {"XDG_RUNTIME_DIR", dir.file("runtime")},
                                                  {"QT_QPA_PLATFORM", bDisplay ? "offscreen" : ""},
                                                  {"DISPLAY", ""},
                                                  {"WAYLAND_DISPLAY", ""},
                                                  {"MSP430_TARGET_LIBRARY", ""}};
        return run_process(TARVON_PATH, args, dir.file("work"), env);
    }

    temp_dir dir;
};

TEST_F(TarvonProgram, HelpAndVersionNeedNoDisplay)
{
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"-platform", "xcb", "--help"}})
    {
        SCOPED_TRACE(args.back());
        const process_result r = Run(args, false);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind("Usage: Tarvon [OPTION]... [FILE]\n", 0), 0u) << r.out;
        for (const char* option : {"--desktop", "--startup-check", "--version"})
            EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
    const process_result r = Run({"--version"}, false);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "Tarvon " ZELKON_PROJECT_VERSION "\nCopyright (C) 2026 the zelkon developers\n"
                     "License MIT: free to use, change and share; there is NO WARRANTY.\n");
}

TEST_F(TarvonProgram, BadArgumentsAreRefusedBeforeAnythingStarts)
{
    struct bad_case
    {
        std::vector<std::string> args;
        std::string error;
    };
    const bad_case cases[] = {
        {{"--bogus"}, "Tarvon: unknown option \"--bogus\""},
        {{"--desktop", "app.hex", "b.hex"}, "Tarvon: Tarvon opens one file: \"b.hex\" is one too many"},
    };
    for (const bad_case& c : cases)
    {
        SCOPED_TRACE(c.error);
        const process_result r = Run(c.args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(BoxLines(r.err), (std::vector<std::string>{c.error}));
        EXPECT_NE(r.err.find("Try Tarvon --help."), std::string::npos);
        EXPECT_FALSE(fs::exists(dir.file("work/settings.ini")));
    }
}

TEST_F(TarvonProgram, StartupFindsItsFiles)
{
    const std::string noDatabase =
        "Tarvon: message box: Cannot open \"tardev.ini\" / Program run incorrectly!";
    struct start_case
    {
        const char* name;
        bool bDesktop;
        std::vector<const char*> files;  // written before the start
        std::vector<std::string> boxes;
        const char* settingsAfter;  // where settings.ini is afterwards
    };
    const start_case cases[] = {
        {"folder with database and settings", false, {"work/tardev.ini", "work/settings.ini"}, {}, "work"},
        {"first start in a folder", false, {"work/tardev.ini"}, {}, "work"},
        {"the user's database", false, {"config/zelkon/tardev.ini", "work/settings.ini"}, {}, "work"},
        {"no database anywhere", false, {"work/settings.ini"}, {noDatabase}, "work"},
        {"first start from the menu", true, {"config/zelkon/tardev.ini"}, {}, "config/zelkon"},
        {"from the menu, no database", true, {"work/tardev.ini"}, {noDatabase}, "config/zelkon"},
    };
    for (const start_case& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (const char* file : {"work/tardev.ini", "work/settings.ini", "config/zelkon/tardev.ini",
                                 "config/zelkon/settings.ini"})
            fs::remove(dir.file(file));
        for (const char* file : c.files)
            dir.write(file, fs::path(file).filename() == "tardev.ini" ? kDatabase : ":PORT 2\r\n");

        std::vector<std::string> args = {"--startup-check"};
        if (c.bDesktop)
            args.push_back("--desktop");
        const process_result r = Run(args);
        EXPECT_EQ(BoxLines(r.err), c.boxes) << r.err;
        EXPECT_EQ(r.exit_code, c.boxes.empty() ? 0 : 1);
        EXPECT_EQ(r.out, "");
        // The settings are saved on the way out, where they belong, and
        // nowhere else.
        const std::string other = std::string(c.settingsAfter) == "work" ? "config/zelkon" : "work";
        EXPECT_TRUE(fs::exists(dir.file(std::string(c.settingsAfter) + "/settings.ini")));
        EXPECT_FALSE(fs::exists(dir.file(other + "/settings.ini")));
    }
}

// A file named on the command line is opened at start, in place of the
// settings' last file, and becomes the last file the settings keep.
TEST_F(TarvonProgram, OpensTheFileOfItsCommandLine)
{
    dir.write("work/tardev.ini", kDatabase);
    // The last file would ask about its bytes outside the chip, were it loaded.
    dir.write("work/last.hex", ":040000001122334452\r\n:00000001FF\r\n");
    dir.write("work/app.hex", ":02C00000AABBD9\r\n:00000001FF\r\n");
    struct start_case
    {
        std::string file;
        std::vector<std::string> boxes;
        std::string kept;  // the last file of the settings afterwards
    };
    const std::string app = fs::canonical(dir.file("work/app.hex")).string();
    const std::string missing = fs::weakly_canonical(dir.file("work/missing.hex")).string();
    const start_case cases[] = {
        {"app.hex", {"Tarvon: message box: No data loaded in data section!"}, app},
        {"missing.hex",
         {"Tarvon: message box: Cannot open \"" + missing + "\"! (No such file or directory)"},
         missing},
    };
    for (const start_case& c : cases)
    {
        SCOPED_TRACE(c.file);
        dir.write("work/settings.ini", ":MSP MSP430G2553\r\n:HEX " + dir.file("work/last.hex") + "\r\n");
        const process_result r = Run({"--startup-check", c.file});
        EXPECT_EQ(BoxLines(r.err), c.boxes) << r.err;
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(dir.read("work/settings.ini").find(":HEX " + c.kept + "\r\n"), std::string::npos)
            << dir.read("work/settings.ini");
    }
}

}  // namespace

// A station's target.conf line that is not understood is named on standard
// error with its file and line, as the console program names it; the words
// of the lines it understands are read without regard to case.
TEST_F(TarvonProgram, SettingLinesNotUnderstoodAreNamedWithFileAndLine)
{
    dir.write("work/tardev.ini", kDatabase);
    dir.write("config/zelkon/target.conf",
              "# station 3\nSIMULATOR=Refuse # keep boards real\nsimulator=refused\n");
    const process_result r = Run({"--startup-check"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> expected = {
        "Tarvon: " + dir.file("config/zelkon/target.conf") +
        ":3: \"simulator=refused\" is not understood and is ignored (the only value of simulator is refuse)"};
    EXPECT_EQ(BoxLines(r.err), expected) << r.err;
}
