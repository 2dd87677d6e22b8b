// Which library a program loads: the one named by MSP430_TARGET_LIBRARY,
// else the simulator beside the program or in an installed copy's lib
// folder. Each case runs a small program, as the library is chosen once per
// process.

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

    simtest::StateFolder m_state;  // the simulator keeps its chip here, not in the user's folder
};

TEST_F(LibrarySelection, EnvironmentNamesTheLibrary)
{
    auto r = RunProgram(TARGET_PROBE, {}, std::string("MSP430_TARGET_LIBRARY=") + LEGACY_LIBRARY);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find(std::string("library: ") + LEGACY_LIBRARY + "\n"), std::string::npos) << r.out;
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
        auto r = RunProgram(TARGET_PROBE, {}, environment);
        EXPECT_EQ(r.exitCode, 0) << environment << "\n" << r.out;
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
    auto r = RunProgram((prefix / "bin" / "target_probe").string(), {}, "env -u MSP430_TARGET_LIBRARY");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("library: " + (prefix / "lib" / "zelkon" / "libmsp430sim.so").string() + "\n"),
              std::string::npos)
        << r.out;
}

TEST_F(LibrarySelection, AMissingSimulatorFailsTheOpenNamingWhereItWasLookedFor)
{
    const fs::path alone = Folder("alone");
    fs::copy_file(TARGET_PROBE, alone / "target_probe");
    auto r = RunProgram((alone / "target_probe").string(), {}, "env -u MSP430_TARGET_LIBRARY");
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("initialize: -1000"), std::string::npos) << r.out;
    EXPECT_NE(
        r.out.find("error: Cannot load the target library \"" + (alone / "libmsp430sim.so").string() + "\""),
        std::string::npos)
        << r.out;
}

}  // namespace
