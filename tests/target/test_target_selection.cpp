// Which library a program loads: the one named by MSP430_TARGET_LIBRARY,
// else the one of the user's setting, else an installed probe library, else
// the simulator beside the program or in an installed copy's lib folder.
// Each case runs a small program, as the library is chosen once per process.

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "sim_test_support.h"

namespace {

namespace fs = std::filesystem;
using simtest::RunProgram;

class LibrarySelection : public testing::Test
{
protected:
    fs::path Folder(const std::string& name)
    {
        const fs::path dir = m_state.path() / name;
        fs::create_directories(dir);
        return dir;
    }

    // A home and configuration folder of the test's own, so that a library
    // the developer installed does not take part.
    std::string CleanHome()
    {
        return "HOME=" + simtest::ShellQuoted(Folder("home").string()) +
               " XDG_CONFIG_HOME=" + simtest::ShellQuoted(Folder("config").string()) + " ";
    }

    simtest::StateFolder m_state;  // the simulator keeps its chip here, not in the user's folder
};

TEST_F(LibrarySelection, EnvironmentNamesTheLibrary)
{
    auto r = RunProgram(TARGET_PROBE, {}, std::string("MSP430_TARGET_LIBRARY=") + LEGACY_LIBRARY);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find(std::string("library: ") + LEGACY_LIBRARY + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::string("loaded: ") + LEGACY_LIBRARY + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("generation: long\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("version: 30402007"), std::string::npos) << r.out;
}

TEST_F(LibrarySelection, ANameWithoutASlashIsTheFileInTheCurrentFolder)
{
    const fs::path here = Folder("here");
    fs::copy_file(LEGACY_LIBRARY, here / "libmsp430.so");
    auto r = RunProgram(TARGET_PROBE, {}, "MSP430_TARGET_LIBRARY=libmsp430.so", here);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("generation: long\n"), std::string::npos) << r.out;
}

TEST_F(LibrarySelection, WithoutEnvironmentTheSimulatorBesideTheProgramIsUsed)
{
    for (const char* environment : {"env -u MSP430_TARGET_LIBRARY", "MSP430_TARGET_LIBRARY="})
    {
        auto r = RunProgram(TARGET_PROBE, {}, CleanHome() + environment);
        EXPECT_EQ(r.exitCode, 0) << environment << "\n" << r.out;
        EXPECT_NE(r.out.find("simulator: yes\n"), std::string::npos) << r.out;
        const fs::path beside = fs::path(TARGET_PROBE).parent_path() / "libmsp430sim.so";
        EXPECT_NE(r.out.find("library: " + beside.string() + "\n"), std::string::npos) << r.out;
    }
}

TEST_F(LibrarySelection, AnInstalledCopyFindsTheSimulatorInItsLibFolder)
{
    const fs::path prefix = Folder("prefix");
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "lib" / "zelkon");
    fs::copy_file(TARGET_PROBE, prefix / "bin" / "target_probe");
    fs::copy_file(SIM_LIBRARY, prefix / "lib" / "zelkon" / "libmsp430sim.so");
    auto r = RunProgram((prefix / "bin" / "target_probe").string(), {},
                        CleanHome() + "env -u MSP430_TARGET_LIBRARY");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("library: " + (prefix / "lib" / "zelkon" / "libmsp430sim.so").string() + "\n"),
              std::string::npos)
        << r.out;
}

TEST_F(LibrarySelection, AMissingSimulatorFailsTheOpenNamingWhereItWasLookedFor)
{
    const fs::path alone = Folder("alone");
    fs::copy_file(TARGET_PROBE, alone / "target_probe");
    auto r = RunProgram((alone / "target_probe").string(), {}, CleanHome() + "env -u MSP430_TARGET_LIBRARY");
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("initialize: -1000"), std::string::npos) << r.out;
    EXPECT_NE(
        r.out.find("error: Cannot load the target library \"" + (alone / "libmsp430sim.so").string() + "\""),
        std::string::npos)
        << r.out;
}

// A probe's library, once installed, is found without the variable; the
// user's setting and the variable come before it, and the word "simulator"
// in either asks for the simulator, the word "bsl" for the boot loader library. The stand-in for a probe's library is a
// small library of the operations, under the vendor's file name.
TEST_F(LibrarySelection, AProbeLibraryIsPreferredToTheSimulatorWhereverItIsInstalled)
{
    const std::string home = Folder("home").string();
    const std::string config = Folder("config").string();
    const fs::path userLib = fs::path(home) / ".local" / "lib" / "zelkon" / "libmsp430.so";
    fs::create_directories(userLib.parent_path());
    fs::copy_file(WITHOUT_RUN_LIBRARY, userLib);
    const fs::path setting = fs::path(config) / "zelkon" / "target.conf";
    fs::create_directories(setting.parent_path());
    const std::string beside = (fs::path(TARGET_PROBE).parent_path() / "libmsp430sim.so").string();
    const std::string bslBeside = (fs::path(TARGET_PROBE).parent_path() / "libmsp430bsl.so").string();

    struct Case
    {
        const char* what;
        std::string settingText;  // empty: no setting file
        std::string environment;
        std::string library;
        bool simulator;
        std::string refusal = {};  // the library's error at Initialize; empty: it opens
    } cases[] = {
        {"installed", "", "env -u MSP430_TARGET_LIBRARY", userLib.string(), false},
        {"setting", "# mine\nlibrary = " + std::string(SIM_LIBRARY) + "\n", "env -u MSP430_TARGET_LIBRARY",
         SIM_LIBRARY, true},
        {"setting asks for the simulator", "library=simulator\n", "MSP430_TARGET_LIBRARY=", beside, true},
        {"variable before setting", "library=/nowhere/libmsp430.so\n",
         std::string("MSP430_TARGET_LIBRARY=") + WITHOUT_RUN_LIBRARY, WITHOUT_RUN_LIBRARY, false},
        {"variable asks for the simulator", "", "MSP430_TARGET_LIBRARY=simulator", beside, true},
        // Loaded, and refusing the probe's port "USB": it wants a serial device.
        {"variable asks for the boot loader", "library=simulator\n", "MSP430_TARGET_LIBRARY=bsl", bslBeside,
         false, "give its device path (such as /dev/ttyUSB0)"},
        {"setting asks for the boot loader", "library=bsl\n", "MSP430_TARGET_LIBRARY=", bslBeside, false,
         "give its device path (such as /dev/ttyUSB0)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        fs::remove(setting);
        if (!c.settingText.empty())
            simtest::WriteFile(setting, c.settingText);
        auto r = RunProgram(TARGET_PROBE, {},
                            "HOME=" + simtest::ShellQuoted(home) +
                                " XDG_CONFIG_HOME=" + simtest::ShellQuoted(config) + " " + c.environment);
        EXPECT_EQ(r.exitCode, c.refusal.empty() ? 0 : 1) << r.out;
        EXPECT_NE(r.out.find(c.refusal), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("library: " + c.library + "\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.simulator ? "simulator: yes\n" : "simulator: no\n"), std::string::npos)
            << r.out;
    }
}

}  // namespace
