// The chip's persistence: the state file's round trip, damaged files, and
// programs that change the same chip at the same time.

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "chip_state.h"
#include "sim_test_support.h"
#include "state_store.h"

namespace {

using namespace msp430sim;

chip_layout SmallLayout()
{
    return simtest::Layout("MSP430F2013", 0xF800, 0x800, 0x1000, 0x100);
}

TEST(StateFile, KeepsEverythingAcrossARoundTrip)
{
    chip_state chip = new_chip(SmallLayout());
    chip.code[0] = 0x00;
    chip.code.back() = 0x0A;  // a line end inside the data
    chip.info[3] = 0x0D;
    chip.supply = supply_kind::high;
    chip.probe_vcc = 3000;
    chip.firmware_current = false;
    chip.fuse_blown = true;
    chip.last_reset = {true, 5, 1, 0};
    chip.last_connection = {true, 1, false, true};
    chip.pending_failures = {{"MSP430_Memory", 3}, {"MSP430_Erase", 1}};
    chip.trace = true;
    chip.layout.info_segment = 128;

    const chip_state back = parse_state(format_state(chip));
    EXPECT_EQ(format_state(back), format_state(chip));
    EXPECT_EQ(back.code, chip.code);
    EXPECT_EQ(back.info, chip.info);
    EXPECT_EQ(back.layout.model, "MSP430F2013");
    EXPECT_EQ(back.layout.info_segment, 128);
    EXPECT_EQ(back.supply, supply_kind::high);
    EXPECT_EQ(back.pending_failures, chip.pending_failures);
    EXPECT_EQ(back.last_reset.method, 5);
    EXPECT_EQ(back.last_connection, chip.last_connection);
}

TEST(StateFile, AFolderWithoutAStateHoldsAProbeWithoutAChip)
{
    simtest::StateFolder folder;
    const chip_state chip = load_state(folder.path());
    EXPECT_FALSE(chip.has_chip);
    EXPECT_TRUE(chip.firmware_current);
    EXPECT_FALSE(chip.fuse_blown);
}

class DamagedState : public testing::TestWithParam<std::function<std::string(std::string)>>
{
};

TEST_P(DamagedState, IsRefusedNamingTheFile)
{
    simtest::StateFolder folder;
    const std::string good = format_state(new_chip(SmallLayout()));
    const std::string damaged = GetParam()(good);
    simtest::WriteFile(folder.path() / "chip.state", damaged);
    try
    {
        load_state(folder.path());
        FAIL() << "a damaged state was accepted";
    }
    catch (const std::runtime_error& e)
    {
        const std::string text = e.what();
        EXPECT_NE(text.find((folder.path() / "chip.state").string()), std::string::npos) << text;
        EXPECT_NE(text.find("damaged"), std::string::npos) << text;
    }
    // The damaged file is left for the user to look at.
    EXPECT_EQ(simtest::ReadFile(folder.path() / "chip.state"), damaged);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedState,
    testing::Values([](std::string) { return std::string("hello\n"); },
                    [](std::string s) { return s.substr(0, s.size() - 1); },   // one byte short
                    [](std::string s) { return s + "x"; },                      // one byte long
                    [](std::string s) { return s.substr(0, s.find("data\n")); },  // no data
                    [](std::string s) { return s.replace(s.find("supply none"), 11, "supply lots"); },
                    [](std::string s) { return s.replace(s.find("code_size 800"), 13, "code_size -80"); },
                    [](std::string s) { return s.replace(s.find("fuse intact"), 11, "fuse maybe"); },
                    [](std::string s) { return s.replace(s.find("trace"), 5, "colour"); }));

// Each child adds one to a counter in flash, many times, each time under the
// lock: any lost update or torn file shows in the final count.
TEST(StateFile, ConcurrentChangesAreNeitherLostNorTorn)
{
    simtest::StateFolder folder;
    update_state(folder.path(), [](chip_state& chip) { chip = new_chip(SmallLayout()); chip.code[0] = 0; });
    constexpr int kChildren = 4, kRounds = 40;
    std::vector<pid_t> children;
    for (int c = 0; c < kChildren; ++c)
    {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
        {
            int code = 0;
            try
            {
                for (int r = 0; r < kRounds; ++r)
                    update_state(folder.path(), [](chip_state& chip) { ++chip.code[0]; });
            }
            catch (...)
            {
                code = 1;
            }
            _exit(code);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children)
    {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const chip_state chip = load_state(folder.path());
    EXPECT_EQ(chip.code[0], kChildren * kRounds);
    EXPECT_EQ(chip.code.size(), 0x800u);
    // No temporary file is left behind.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST(StateFolderChoice, FollowsTheEnvironment)
{
    const char* saved[] = {getenv("MSP430SIM_STATE"), getenv("XDG_STATE_HOME"), getenv("HOME")};
    const std::string keep[] = {saved[0] ? saved[0] : "", saved[1] ? saved[1] : "", saved[2] ? saved[2] : ""};
    setenv("HOME", "/home/u", 1);
    unsetenv("MSP430SIM_STATE");
    unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(state_folder(), "/home/u/.local/state/msp430sim");
    setenv("XDG_STATE_HOME", "relative", 1);  // not absolute: ignored, as the standard says
    EXPECT_EQ(state_folder(), "/home/u/.local/state/msp430sim");
    setenv("XDG_STATE_HOME", "/xdg", 1);
    EXPECT_EQ(state_folder(), "/xdg/msp430sim");
    setenv("MSP430SIM_STATE", "/chosen", 1);
    EXPECT_EQ(state_folder(), "/chosen");
    const char* names[] = {"MSP430SIM_STATE", "XDG_STATE_HOME", "HOME"};
    for (int i = 0; i < 3; ++i)
    {
        if (saved[i])
            setenv(names[i], keep[i].c_str(), 1);
        else
            unsetenv(names[i]);
    }
}

}  // namespace
