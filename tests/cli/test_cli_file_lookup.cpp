// Which tardev.ini zelkon-cli reads: the current folder's, else the user's
// ($XDG_CONFIG_HOME/zelkon, else ~/.config/zelkon), else the installed copy
// beside the program (<bin>/../share/zelkon). The program runs from a copy
// laid out as an installation, so every place can be filled or left empty.

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "run_process.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string database_of(const std::string& device)
{
    return "# " + device + "\n:" + device + " 0000C000 0000FFFF 00001000 000010FF\n";
}

std::string listing_of(const std::string& device)
{
    return "List of supported devices:\n\t" + device + "\n";
}

class CliFileLookup : public ::testing::Test
{
protected:
    CliFileLookup()
    {
        for (const char* sub :
             {"usr/bin", "usr/share/zelkon", "work", "config/zelkon", "home/.config/zelkon"})
            fs::create_directories(dir.path() / sub);
        fs::copy_file(ZELKON_CLI_PATH, program);
    }

    process_result list(const std::map<std::string, std::string>& env)
    {
        process_result r = run_process(program, {"/l"}, work, env);
        EXPECT_EQ(r.err, "");
        return r;
    }

    temp_dir dir;
    const std::string program = dir.file("usr/bin/zelkon-cli");
    const std::string work = (fs::canonical(dir.path()) / "work").string();
    const std::string here = work + "/tardev.ini";
    const std::string user = dir.file("config/zelkon/tardev.ini");
    const std::string installed = dir.file("usr/share/zelkon/tardev.ini");
    const std::map<std::string, std::string> config_env = {{"XDG_CONFIG_HOME", dir.file("config")},
                                                           {"HOME", dir.file("home")}};
};

TEST_F(CliFileLookup, CurrentFolderThenUserThenInstalledCopy)
{
    struct lookup_case
    {
        const char* name;
        bool in_work, in_config, installed;
        std::string expected;  // the device listed, or the path named in the error
    };
    const lookup_case cases[] = {
        {"all three: the current folder wins", true, true, true, "heredev"},
        {"user's and installed: the user's", false, true, true, "userdev"},
        {"installed only", false, false, true, "shareddev"},
        {"current folder and installed", true, false, true, "heredev"},
        {"none: the current folder's path is named", false, false, false, ""},
    };
    for (const lookup_case& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (const std::string& path : {here, user, installed})
            fs::remove(path);
        if (c.in_work)
            dir.write("work/tardev.ini", database_of("HEREDEV"));
        if (c.in_config)
            dir.write("config/zelkon/tardev.ini", database_of("USERDEV"));
        if (c.installed)
            dir.write("usr/share/zelkon/tardev.ini", database_of("SHAREDDEV"));

        const process_result r = list(config_env);
        if (c.expected.empty())
        {
            EXPECT_EQ(r.exit_code, 1);
            const std::string error = "ERROR: Could not open device database file \"" + here + "\".";
            EXPECT_EQ(r.out.substr(0, error.size()), error);
        }
        else
        {
            EXPECT_EQ(r.exit_code, 0);
            EXPECT_EQ(r.out, listing_of(c.expected));
        }
    }
}

TEST_F(CliFileLookup, BrokenDatabaseOfTheCurrentFolderIsReportedNotSkipped)
{
    // The user's own file in the folder is the one meant; a fault in it must
    // show, not be covered by quietly reading another database.
    dir.write("work/tardev.ini", ";MSP430G2553 C000 FFFF 1000 10FF\n");
    dir.write("config/zelkon/tardev.ini", database_of("USERDEV"));
    const process_result r = list(config_env);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "ERROR: Missing the leading \":\" character (file \"" + here +
                         "\").\nOffending line was:\n;MSP430G2553 C000 FFFF 1000 10FF\n"
                         "Press any key to continue . . .\n");
}

TEST_F(CliFileLookup, UserFolderFollowsTheXdgRules)
{
    dir.write("config/zelkon/tardev.ini", database_of("XDGDEV"));
    dir.write("home/.config/zelkon/tardev.ini", database_of("HOMEDEV"));
    struct env_case
    {
        const char* name;
        std::string xdg_config_home;  // empty: not set
        std::string expected;
    };
    const env_case cases[] = {
        {"XDG_CONFIG_HOME set", dir.file("config"), "xdgdev"},
        {"not set: ~/.config", "", "homedev"},
        {"relative: ignored, ~/.config", "config", "homedev"},
    };
    for (const env_case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const process_result r = list({{"XDG_CONFIG_HOME", c.xdg_config_home}, {"HOME", dir.file("home")}});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, listing_of(c.expected));
    }
}

TEST(CliDeepFolder, DatabaseBeyondThePathLimitIsFound)
{
    // A folder whose absolute path is longer than the system's limit is
    // reached step by step; its tardev.ini opens by its relative name.
    temp_dir dir;
    const fs::path start = fs::current_path();
    const std::string step(200, 'd');
    fs::current_path(dir.path());
    while (fs::current_path().string().size() <= PATH_MAX)
    {
        fs::create_directory(step);
        fs::current_path(step);
    }
    std::ofstream("tardev.ini") << database_of("DEEPDEV");
    const process_result r =
        run_process(ZELKON_CLI_PATH, {"/l"}, ".", {{"XDG_CONFIG_HOME", dir.file("config")}});
    fs::current_path(start);
    // The standard library cannot remove a tree this deep by its path; rm can.
    run_process("/bin/rm", {"-rf", step}, dir.str());

    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out, listing_of("deepdev"));
}

}  // namespace
