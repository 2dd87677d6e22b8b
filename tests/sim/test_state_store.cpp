// The chip's persistence: the state file's round trip, damaged files,
// programs that change the same chip at the same time, programs killed in
// the middle of a save or of a session, state files of older builds, calls
// that only read leaving the files alone, and a session's state held
// between its calls.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "chip_state.h"
#include "msp430_values.h"
#include "sim_library.h"
#include "sim_test_support.h"
#include "state_store.h"

namespace {

using namespace msp430sim;

// A small chip that most tests here share: 0x800 bytes of code at 0xF800 up to 0xFFFF, and 0x100
// bytes of information memory at 0x1000. Offsets into chip.code are addresses less 0xF800, so
// code[0x10] is what a library call reaches at 0xF810.
chip_layout SmallLayout()
{
    return simtest::Layout("MSP430F2013", 0xF800, 0x800, 0x1000, 0x100);
}

// States of older builds keep their layout: the RAM they were given, and
// the facts of the model (the locked segment) as the table of parts has them.
TEST(StateFile, AnOlderBuildsLayoutLoadsWithTheModelsFacts)
{
    simtest::StateFolder folder;
    // The information memory spans 0x1800 to 0x19FF. With segments of 128 bytes its last one
    // starts at 0x1A00 - 0x80 = 0x1980, the locked segment expected below. The RAM given here must
    // come back as one range, 0x1C00 + 0x1000 = 0x2C00.
    chip_layout f5529 = simtest::Layout("MSP430F5529", 0x4400, 0x20000, 0x1800, 0x200);
    f5529.info_segment = 128;
    f5529.ram_start = 0x1C00;  // the RAM older builds gave it
    f5529.ram_size = 0x1000;
    update_state(folder.path(), [&](chip_state& chip) { chip = new_chip(f5529); });
    chip_state loaded = load_state(folder.path());
    ASSERT_EQ(loaded.layout.ram_count, 1);
    EXPECT_EQ(loaded.layout.ram_ranges[0].end(), 0x2C00);
    EXPECT_EQ(loaded.locked_first(), 0x1980);

    // The same segment size as above, but another model: what is locked follows from the model,
    // not from the size of a segment.
    chip_layout f149 = simtest::Layout("MSP430F149", 0x1100, 0xEF00, 0x1000, 0x100);
    f149.info_segment = 128;
    update_state(folder.path(), [&](chip_state& chip) { chip = new_chip(f149); });
    loaded = load_state(folder.path());
    EXPECT_EQ(loaded.locked_size(), 0);  // the F1xx family locks none
    EXPECT_EQ(loaded.ram.size(), 0x800u);
}

TEST(StateFile, KeepsEverythingAcrossARoundTrip)
{
    // The values differ from those of a new chip where that is known to matter: firmware_current
    // is normally true, the fuse intact and the supply none. A field that the text left out would
    // come back with its default and show.
    chip_state chip = new_chip(SmallLayout());
    chip.code[0] = 0x00;
    chip.code.back() = 0x0A;  // a line end inside the data
    chip.info[3] = 0x0D;
    chip.supply = supply_kind::high;
    chip.probe_vcc = 3000;
    chip.firmware_current = false;
    chip.probe = probe_kind::ez_fet;
    chip.fuse_blown = true;
    chip.last_reset = {true, 5, 1, 0};
    chip.last_connection = {true, 1, false, true};
    chip.pending_failures = {{"MSP430_Memory", 3}, {"MSP430_Erase", 1}};
    chip.trace = true;
    chip.layout.info_segment = 128;

    // Equal texts alone would not reveal a field that format_state leaves out, since it would be
    // absent from both. The fields compared one by one below close that gap.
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
    EXPECT_EQ(back.probe, probe_kind::ez_fet);
}

TEST(StateFile, AFolderWithoutAStateHoldsAProbeWithoutAChip)
{
    // Nothing is written first: loading from an empty folder must give defaults, not throw.
    simtest::StateFolder folder;
    const chip_state chip = load_state(folder.path());
    EXPECT_FALSE(chip.has_chip);
    EXPECT_TRUE(chip.firmware_current);
    EXPECT_FALSE(chip.fuse_blown);
}

// Each parameter is a function that takes the text of a good state and returns a damaged one.
class DamagedState : public testing::TestWithParam<std::function<std::string(std::string)>>
{
};

TEST_P(DamagedState, IsRefusedNamingTheFile)
{
    simtest::StateFolder folder;
    // This is the form that holds settings and memory in one text, so a single file is enough to
    // damage either part; no memory file is involved.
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

// Sizes are written in hexadecimal without a prefix, so 0x800 reads "code_size 800". The
// replacements search for words of the good text: if format_state stopped writing one, find would
// return npos and replace would throw, failing the case instead of testing an undamaged file. For
// the missing data, substr would return the whole text, which then loads and fails the test as
// well.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedState,
    testing::Values([](std::string) { return std::string("hello\n"); },
                    [](std::string s) { return s.substr(0, s.size() - 1); },      // one byte short
                    [](std::string s) { return s + "x"; },                        // one byte long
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
    update_state(folder.path(), [](chip_state& chip) {
        chip = new_chip(SmallLayout());
        chip.code[0] = 0;
    });
    // The counter is a single byte. 4 children times 40 rounds make 160, which fits; with a
    // product above 255 it would wrap and the final comparison could not hold.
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
                // The increment reads and writes inside the callback, so the read and the save
                // belong to one update. Loading first and saving in a second access would let
                // another child's increment fall in between.
                for (int r = 0; r < kRounds; ++r)
                    update_state(folder.path(), [](chip_state& chip) { ++chip.code[0]; });
            }
            catch (...)
            {
                code = 1;
            }
            // The child leaves by _exit, without running the destructors and exit handlers it
            // inherited from the test program. Its result has to travel in the exit code, because
            // a failed expectation in a child is not seen by the parent.
            _exit(code);
        }
        children.push_back(pid);
    }
    // All children must have ended before the count is read; a child that threw shows here as exit
    // code 1 rather than only as a count that is too low.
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
    // The values are copied before the first setenv, which may invalidate what getenv returned.
    // From here on the saved pointers serve only to tell an unset variable from an empty one.
    const std::string keep[] = {saved[0] ? saved[0] : "", saved[1] ? saved[1] : "", saved[2] ? saved[2] : ""};
    // The checks go from the weakest choice to the strongest. HOME gets .local/state/msp430sim
    // added and XDG_STATE_HOME gets msp430sim, while MSP430SIM_STATE is taken as it stands and
    // wins over both.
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
    // Puts the environment back for the tests that follow in this process. The checks above are
    // expectations, which don't return on failure, so this loop runs in either case. A variable
    // that was unset is unset again, not left empty.
    for (int i = 0; i < 3; ++i)
    {
        if (saved[i])
            setenv(names[i], keep[i].c_str(), 1);
        else
            unsetenv(names[i]);
    }
}

// The memory file's damage is the state's: named, refused, left alone.
struct MemoryDamage
{
    const char* name;
    // Gets the path of the .mem file in the state folder and spoils that file; chip.state stays as
    // it was saved.
    std::function<void(const std::filesystem::path& memoryFile)> damage;
    // Part of the message that tells this damage from the others.
    const char* reason;

    friend void PrintTo(const MemoryDamage& c, std::ostream* os) { *os << c.name; }
};

class DamagedMemory : public testing::TestWithParam<MemoryDamage>
{
};

TEST_P(DamagedMemory, IsRefusedNamingTheStateFile)
{
    simtest::StateFolder folder;
    update_state(folder.path(), [](chip_state& chip) { chip = new_chip(SmallLayout()); });
    std::filesystem::path memoryFile;
    // The memory file is found by its extension, since its full name is not fixed here.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        if (entry.path().extension() == ".mem")
            memoryFile = entry.path();
    // Stops here if no memory file was written, so that no damage function gets an empty path.
    ASSERT_FALSE(memoryFile.empty());
    GetParam().damage(memoryFile);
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
        EXPECT_NE(text.find(GetParam().reason), std::string::npos) << text;
    }
}

// A size that is wrong by a single byte in the long direction is refused too, not just a file that
// is too short to hold the memories.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedMemory,
    testing::Values(MemoryDamage{"Missing",
                                 [](const std::filesystem::path& f) { std::filesystem::remove(f); },
                                 "is missing"},
                    MemoryDamage{"Short",
                                 [](const std::filesystem::path& f) { std::filesystem::resize_file(f, 100); },
                                 "holds 100 bytes"},
                    MemoryDamage{"Long",
                                 [](const std::filesystem::path& f) {
                                     std::filesystem::resize_file(f, std::filesystem::file_size(f) + 1);
                                 },
                                 "bytes, not"}),
    [](const testing::TestParamInfo<MemoryDamage>& info) { return info.param.name; });

// Chips saved by the builds that kept everything in one text file are read
// as they are, and turned into today's files by the first change only.
TEST(StateFile, AnOlderStateIsReadAndMigratedByTheFirstChange)
{
    simtest::StateFolder folder;
    chip_state chip = new_chip(SmallLayout());
    chip.code[7] = 0x42;
    chip.ram.back() = 0x0A;
    chip.supply = supply_kind::ok;
    chip.pending_failures["MSP430_Erase"] = 2;
    const std::string older = format_state(chip);
    // Makes sure that the text really is of the older kind. If format_state moved on to the newer
    // version, the rest would pass without testing any migration.
    ASSERT_EQ(older.rfind("msp430sim state 2\n", 0), 0u);
    simtest::WriteFile(folder.path() / "chip.state", older);

    EXPECT_EQ(format_state(load_state(folder.path())), older);
    // An update whose callback changes nothing must not migrate the file: the comparison below is
    // byte for byte.
    update_state(folder.path(), [](chip_state&) {});  // no change
    EXPECT_EQ(simtest::ReadFile(folder.path() / "chip.state"), older);

    update_state(folder.path(), [](chip_state& c) { c.code[8] = 0x43; });
    EXPECT_EQ(simtest::ReadFile(folder.path() / "chip.state").rfind("msp430sim state 3\n", 0), 0u);
    chip.code[8] = 0x43;
    // format_state gives the same single text wherever the state was read from, so the migrated
    // chip can be compared directly with the one kept in memory.
    EXPECT_EQ(format_state(load_state(folder.path())), format_state(chip));
}

// What a program killed during a save leaves behind is the chip from before
// the save, or, once the save is done, the chip after it; never a mix.
struct KilledSave
{
    const char* name;
    std::function<void(chip_state&)> change;
    // Compared with the step names that the saving code reports to its hook. A name that is never
    // reported leaves the child alive, and the test fails for that.
    const char* step;  // where the saving process dies
    int occurrence;    // at the n-th time it gets there
    bool saved;        // whether the change is there afterwards

    friend void PrintTo(const KilledSave& c, std::ostream* os) { *os << c.name; }
};

// What KillAtStep waits for. Tests set both variables only in a forked child, so the parent's
// copies stay null and zero, and its own saves run through.
const char* g_killStep = nullptr;
int g_killCountdown = 0;

void KillAtStep(const char* step)
{
    // The countdown sits last in the condition, so only the wanted step lowers it. With "memory"
    // and 2, the first range brings it to 1 and the second to 0, and the process dies there.
    // SIGKILL can't be caught, so no destructor or catch block gets to tidy up the half-done save.
    if (g_killStep != nullptr && std::strcmp(step, g_killStep) == 0 && --g_killCountdown == 0)
        raise(SIGKILL);
}

// Changes several chunks apart in every memory, and a setting: an in-place
// save with several ranges.
void ScatteredChange(chip_state& chip)
{
    // Offsets 0 and 0x400 of the code are far more than one 64-byte chunk apart, so they can't
    // merge into one range. With the information memory and the RAM there is enough to be killed
    // after the third range.
    chip.code[0] = 0x11;
    chip.code[0x400] = 0x22;
    chip.info[0x10] = 0x33;
    chip.ram[0x20] = 0x44;
    chip.supply = supply_kind::ok;
}

// Touches two places in the code and no setting, which gives an in-place save that is still
// journalled. On blank flash the bytes become 0x0F and 0xF0.
void BytesOnly(chip_state& chip)
{
    chip.code[0x200] &= 0x0F;
    chip.code[0x600] &= 0xF0;
}

// Turns the chip into another model with 0x2000 bytes of code instead of 0x800. The old memory
// file no longer fits, so the save goes through a new one, as the "memory file" step in the table
// shows.
void OtherLayout(chip_state& chip)
{
    chip = new_chip(simtest::Layout("MSP430F2131", 0xE000, 0x2000, 0x1000, 0x100));
    chip.code[1] = 0;
}

// Changes every byte of the code, so the save writes a whole new memory file although the layout
// stays the same. The blown fuse adds a setting, which must appear together with the memory or not
// at all.
void WholeFlash(chip_state& chip)
{
    chip.code.assign(chip.code.size(), 0x00);
    chip.fuse_blown = true;
}

// A default state holds no chip and so has no memory to write; in the table its save is cut only
// at the settings and at the rename.
void NoChip(chip_state& chip)
{
    chip = chip_state{};
}

class KilledDuringSave : public testing::TestWithParam<KilledSave>
{
};

TEST_P(KilledDuringSave, LeavesTheChipWhole)
{
    const KilledSave& c = GetParam();
    simtest::StateFolder folder;
    update_state(folder.path(), [](chip_state& chip) {
        chip = new_chip(SmallLayout());
        // A mark that a new chip doesn't have, so a save that fell back to a fresh chip would not
        // pass for the one from before.
        chip.code[0x100] = 0x5A;
    });
    const chip_state before = load_state(folder.path());
    // The same change is applied in memory, starting from the saved state, which gives the exact
    // chip that a completed save must yield.
    chip_state after = before;
    c.change(after);

    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        g_killStep = c.step;
        g_killCountdown = c.occurrence;
        // Installed after the fork, so the hook exists in the child alone. The parent's saves
        // below are not interrupted.
        set_save_step_hook(KillAtStep);
        try
        {
            update_state(folder.path(), c.change);
        }
        catch (...)
        {
        }
        // Reached only if the save ended, or threw, without coming to the chosen step. The parent
        // then sees a normal exit instead of SIGKILL and says so, which keeps a misspelt step from
        // passing.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the save never reached " << c.step;

    // This load is also the first access after the kill, so it has to put back whatever was half
    // saved. The journal must be gone right after it.
    EXPECT_EQ(format_state(load_state(folder.path())), format_state(c.saved ? after : before));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "chip.journal"));
    // The chip goes on being used as usual.
    update_state(folder.path(), [](chip_state& chip) { chip.probe_vcc = 2500; });
    // A later save must build on the recovered chip: had the undo been made only in memory, or the
    // journal been left, the older bytes could come back here.
    chip_state next = c.saved ? after : before;
    next.probe_vcc = 2500;
    EXPECT_EQ(format_state(load_state(folder.path())), format_state(next));
}

// The point at which a save counts differs by its kind. An in-place save is still undone after
// "renamed", because its journal is there; only "journal removed" makes it final. A save with a
// new memory file, or without a chip, is final at "renamed": until then the old settings are in
// place and the old chip is what loads.
INSTANTIATE_TEST_SUITE_P(
    Cases, KilledDuringSave,
    testing::Values(KilledSave{"InPlaceAfterTheJournal", ScatteredChange, "journal", 1, false},
                    KilledSave{"InPlaceAfterTheSettings", ScatteredChange, "settings", 1, false},
                    KilledSave{"InPlaceAfterOneRange", ScatteredChange, "memory", 1, false},
                    KilledSave{"InPlaceAfterThreeRanges", ScatteredChange, "memory", 3, false},
                    KilledSave{"InPlaceAfterTheRename", ScatteredChange, "renamed", 1, false},
                    KilledSave{"InPlaceWhenDone", ScatteredChange, "journal removed", 1, true},
                    KilledSave{"BytesOnlyAfterOneRange", BytesOnly, "memory", 1, false},
                    KilledSave{"BytesOnlyWhenDone", BytesOnly, "journal removed", 1, true},
                    KilledSave{"NewLayoutAfterTheMemoryFile", OtherLayout, "memory file", 1, false},
                    KilledSave{"NewLayoutAfterTheSettings", OtherLayout, "settings", 1, false},
                    KilledSave{"NewLayoutWhenRenamed", OtherLayout, "renamed", 1, true},
                    KilledSave{"WholeFlashAfterTheMemoryFile", WholeFlash, "memory file", 1, false},
                    KilledSave{"WholeFlashWhenRenamed", WholeFlash, "renamed", 1, true},
                    KilledSave{"NoChipAfterTheSettings", NoChip, "settings", 1, false},
                    KilledSave{"NoChipWhenRenamed", NoChip, "renamed", 1, true}),
    [](const testing::TestParamInfo<KilledSave>& info) { return info.param.name; });

// A program killed while it puts back what another killed program left
// half saved: the next one finishes the job.
TEST(StateFile, AnUndoThatIsKilledIsDoneByTheNextAccess)
{
    simtest::StateFolder folder;
    update_state(folder.path(), [](chip_state& chip) { chip = new_chip(SmallLayout()); });
    const chip_state before = load_state(folder.path());
    // Both rounds work on the same folder. The first child dies after writing its second range and
    // leaves a journal. The second child must undo that before its own change, and dies at the
    // "undo" step. So the load after the loop meets an undo that was itself cut short.
    for (const char* step : {"memory", "undo"})
    {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
        {
            g_killStep = step;
            g_killCountdown = std::strcmp(step, "memory") == 0 ? 2 : 1;
            set_save_step_hook(KillAtStep);
            try
            {
                update_state(folder.path(), ScatteredChange);
            }
            catch (...)
            {
            }
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << step;
        // The journal has to outlive the interrupted undo as well. Without it the next access
        // could not know that the memory is still a mix.
        EXPECT_TRUE(std::filesystem::exists(folder.path() / "chip.journal")) << step;
    }
    EXPECT_EQ(format_state(load_state(folder.path())), format_state(before));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "chip.journal"));
}

// A half-saved chip whose memory file was then deleted is a damaged state
// like any other: reported, and replaced by a new chip.
TEST(StateFile, AnUnfinishedSaveWithoutItsMemoryFileIsADamagedState)
{
    simtest::StateFolder folder;
    update_state(folder.path(), [](chip_state& chip) { chip = new_chip(SmallLayout()); });
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        g_killStep = "memory";
        // Dying at the first range leaves the journal behind, so the next access has an undo to
        // make, for which the memory file is needed.
        g_killCountdown = 1;
        set_save_step_hook(KillAtStep);
        update_state(folder.path(), ScatteredChange);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        if (entry.path().extension() == ".mem")
            std::filesystem::remove(entry.path());
    // The undo can't be made without the file, and the failure must come as an exception, not as a
    // chip with made-up memory.
    EXPECT_THROW(load_state(folder.path()), std::runtime_error);
    {
        // Opening the access must not throw on the damaged state, or nothing could replace it. The
        // inner scope ends the access before the folder is loaded again.
        state_access access(folder.path());
        access.replace(new_chip(SmallLayout()));
    }
    EXPECT_EQ(format_state(load_state(folder.path())), format_state(new_chip(SmallLayout())));
}

// The files of the folder as a later run would find them.
std::map<std::string, std::string> FolderSnapshot(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        struct stat st
        {
        };
        stat(entry.path().c_str(), &st);
        // Inode, modification time to the nanosecond and contents together reveal any write: a
        // file replaced by an identical copy has another inode, and one rewritten in place with
        // the same bytes has another time.
        files[entry.path().filename().string()] =
            std::to_string(st.st_ino) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
            std::to_string(st.st_mtim.tv_nsec) + " " + simtest::ReadFile(entry.path());
    }
    return files;
}

// Library calls that move no data into the chip and change nothing of it
// write nothing: not the settings, not the memories.
TEST(StateFile, CallsThatOnlyReadWriteNothing)
{
    simtest::StateFolder folder;
    update_state(folder.path(), [](chip_state& chip) {
        chip = new_chip(SmallLayout());
        chip.code[3] = 0x00;
    });
    auto& lib = simtest::CurrentLibrary();
    // Connecting is kept out of the comparison, since it records the connection in the state. The
    // snapshot is therefore taken after it, and the session is closed only after the last
    // comparison.
    ASSERT_TRUE(lib.Connect());
    const auto files = FolderSnapshot(folder.path());
    char buffer[0x800];
    int32_t voltage = 0, state = 0, cycles = 0, registers[16] = {};
    EXPECT_EQ(lib.Memory(0xF800, buffer, 0x800, MSP430_MEMORY_READ), 0);
    EXPECT_EQ(lib.Memory(0x1000, buffer, 0x100, MSP430_MEMORY_READ), 0);
    EXPECT_EQ(lib.Memory(0xF800, buffer, 0, MSP430_MEMORY_WRITE), 0);
    // code[3] was programmed to 0x00, so the check over all the code finds a byte that isn't
    // blank. The next check starts at 0xF804, just behind it, and succeeds.
    EXPECT_EQ(lib.EraseCheck(0xF800, 0x800), -1);  // not blank: a finding, no change
    EXPECT_EQ(lib.EraseCheck(0xF804, 0x10), 0);
    EXPECT_EQ(lib.GetExtVoltage(&voltage, &state), 0);
    EXPECT_EQ(lib.GetCurVCCT(&voltage), 0);
    EXPECT_EQ(lib.GetFoundDevice(buffer, 100), 0);
    EXPECT_EQ(lib.Registers(registers, 0xFFFF, MSP430_MEMORY_READ), 0);
    EXPECT_EQ(lib.State(&state, 0, &cycles), 0);
    EXPECT_EQ(lib.Memory(0x0100, buffer, 4, MSP430_MEMORY_READ), 0);   // the peripherals
    EXPECT_EQ(lib.Memory(0x0400, buffer, 4, MSP430_MEMORY_WRITE), 0);  // nothing there
    EXPECT_EQ(lib.Memory(0x1000, buffer, 4, MSP430_MEMORY_READ), 0);
    EXPECT_EQ(lib.Memory(0x10FC, buffer, 4, MSP430_MEMORY_WRITE), 0);  // into the locked segment
    EXPECT_EQ(FolderSnapshot(folder.path()), files);
    EXPECT_EQ(lib.Close(0), 0);
}

// A session keeps its probe's state open between calls: memory changes go
// into the memory file as they are made, and the settings file is written
// only by a call that changes the settings, even when most of the memory
// changes.
TEST(StateFile, ASessionWritesMemoryInPlaceAndSettingsOnlyWhenTheyChange)
{
    simtest::StateFolder folder;
    update_state(folder.path(), [](chip_state& chip) { chip = new_chip(SmallLayout()); });
    auto& lib = simtest::CurrentLibrary();
    ASSERT_TRUE(lib.Connect());
    const auto files = FolderSnapshot(folder.path());
    std::vector<char> image(0x800, 0x5A), back(0x800);
    // All 0x800 bytes change at once. In a single update such a change would go to a new memory
    // file; within a session the file must keep its name and be written in place.
    EXPECT_EQ(lib.Memory(0xF800, image.data(), 0x800, MSP430_MEMORY_WRITE), 0);
    EXPECT_EQ(lib.Erase(MSP430_ERASE_SEGMENTS, 0xFA00, 1), 0);
    EXPECT_EQ(lib.Memory(0xF800, back.data(), 0x800, MSP430_MEMORY_READ), 0);
    // Erasing takes whole segments of 512 bytes, even for a length of 1. The one at 0xFA00 starts
    // at offset 0xFA00 - 0xF800 = 0x200 and ends before 0x400, so this part of the image turns to
    // 0xFF.
    std::fill(image.begin() + 0x200, image.begin() + 0x400, char(0xFF));
    EXPECT_EQ(back, image);
    const auto after = FolderSnapshot(folder.path());
    ASSERT_EQ(after.size(), files.size());
    // The entries hold inode and time as well, so this also rules out that the settings were
    // written again with the same contents.
    EXPECT_EQ(after.at("chip.state"), files.at("chip.state"));
    for (const auto& [name, file] : files)
        EXPECT_TRUE(after.count(name)) << name << " is gone";
    // Loaded while the session is still open: the changes must be in the files already, not wait
    // for Close.
    const chip_state saved = load_state(folder.path());
    EXPECT_EQ(std::vector<char>(saved.code.begin(), saved.code.end()), image);

    EXPECT_EQ(lib.VCC(2500), 0);
    EXPECT_NE(FolderSnapshot(folder.path()).at("chip.state"), files.at("chip.state"));
    EXPECT_EQ(load_state(folder.path()).probe_vcc, 2500);
    EXPECT_EQ(lib.Close(0), 0);
}

// A program killed between two calls of its session leaves the chip as the
// last call left it, memories and settings, and the probe free.
TEST(StateFile, ASessionKilledBetweenCallsLeavesWhatItsCallsDid)
{
    simtest::StateFolder folder;
    update_state(folder.path(), [](chip_state& chip) { chip = new_chip(SmallLayout()); });
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        auto& lib = simtest::CurrentLibrary();
        char first[2] = {0x12, 0x34}, second[2] = {0x56, 0x78};
        // The child kills itself only if every call succeeded. After a failed one it exits with 1,
        // and the parent's check on the signal reports that instead of comparing a chip that was
        // never fully changed.
        if (lib.Connect() && lib.Memory(0xF800, first, 2, MSP430_MEMORY_WRITE) == 0 && lib.VCC(2500) == 0 &&
            lib.Memory(0xFFFE, second, 2, MSP430_MEMORY_WRITE) == 0)
            raise(SIGKILL);
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "a call of the session failed";

    const chip_state chip = load_state(folder.path());
    EXPECT_EQ(chip.at(0xF800), 0x12);
    EXPECT_EQ(chip.at(0xF801), 0x34);
    EXPECT_EQ(chip.at(0xFFFE), 0x56);
    EXPECT_EQ(chip.at(0xFFFF), 0x78);
    EXPECT_EQ(chip.probe_vcc, 2500);
    // No Close ran, so the connection stays recorded as open. That record must not keep the next
    // program from connecting, as the Connect below shows.
    EXPECT_TRUE(chip.last_connection.open);
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    auto& lib = simtest::CurrentLibrary();
    ASSERT_TRUE(lib.Connect()) << lib.LastError();
    char back[2] = {};
    EXPECT_EQ(lib.Memory(0xFFFE, back, 2, MSP430_MEMORY_READ), 0);
    EXPECT_EQ(back[0], 0x56);
    EXPECT_EQ(lib.Close(0), 0);
}

// What another program does to the chip between two calls of a session
// (msp430sim, a test) is what the session's next call finds, and what the
// session changes then is saved beside it.
struct ChangeBetweenCalls
{
    const char* name;
    // Runs between two calls of the open session and changes the folder directly, going round the
    // library.
    std::function<void(const std::filesystem::path& folder)> change;
    bool kept;  // false: the change is undone before the next call

    friend void PrintTo(const ChangeBetweenCalls& c, std::ostream* os) { *os << c.name; }
};

class ChangesBetweenCalls : public testing::TestWithParam<ChangeBetweenCalls>
{
};

TEST_P(ChangesBetweenCalls, AreSeenByTheSessionsNextCall)
{
    simtest::StateFolder folder;
    update_state(folder.path(), [](chip_state& chip) { chip = new_chip(SmallLayout()); });
    auto& lib = simtest::CurrentLibrary();
    ASSERT_TRUE(lib.Connect());
    char zero[1] = {0};
    // A first write before the other program's change makes sure that the session has already used
    // its state, so anything it holds on to would now be out of date.
    ASSERT_EQ(lib.Memory(0xF810, zero, 1, MSP430_MEMORY_WRITE), 0);
    const chip_state before = load_state(folder.path());

    GetParam().change(folder.path());
    // Loading the state puts back an unfinished save. For the case that leaves one, the earlier
    // copy is used instead, so the journal is still there and the session's own next call has to
    // do the undo.
    chip_state expected = GetParam().kept ? load_state(folder.path()) : before;
    std::vector<char> code(0x800);
    int32_t vcc = 0;
    EXPECT_EQ(lib.Memory(0xF800, code.data(), 0x800, MSP430_MEMORY_READ), 0);
    EXPECT_EQ(std::vector<uint8_t>(code.begin(), code.end()), std::vector<uint8_t>(expected.code));
    EXPECT_EQ(lib.GetCurVCCT(&vcc), 0);
    EXPECT_EQ(vcc, expected.probe_vcc);
    char low[1] = {0x0F};
    // A write after the foreign change: a session that saved from its old view would bring back
    // the old bytes or settings around 0xF820.
    EXPECT_EQ(lib.Memory(0xF820, low, 1, MSP430_MEMORY_WRITE), 0);
    EXPECT_EQ(lib.Close(0), 0);

    // The expected chip is programmed in the same way, not just given the value, because the byte
    // there depends on the case: 0xA5 after the bulk fill, and 0xFF in the others.
    expected.program(0xF820, reinterpret_cast<const uint8_t*>(low), 1);
    const chip_state after = load_state(folder.path());
    EXPECT_EQ(after.code, expected.code);
    EXPECT_EQ(after.probe_vcc, expected.probe_vcc);
    // Matters most for the case that puts an older state in place: the session's write must have
    // turned it into the current form.
    EXPECT_EQ(simtest::ReadFile(folder.path() / "chip.state").rfind("msp430sim state 3\n", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChangesBetweenCalls,
    testing::Values(ChangeBetweenCalls{"AByteInPlace",
                                       [](const std::filesystem::path& f) {
                                           update_state(f, [](chip_state& c) { c.code[0x30] = 0x00; });
                                       },
                                       true},
                    ChangeBetweenCalls{"MostOfTheCodeInANewMemoryFile",
                                       [](const std::filesystem::path& f) {
                                           // 0x600 of the 0x800 bytes change, enough for the save
                                           // to put a new memory file in place. The session must
                                           // then leave the file it had been using and go over to
                                           // the new one.
                                           update_state(
                                               f, [](chip_state& c) { c.fill_flash(0xF800, 0x600, 0xA5); });
                                       },
                                       true},
                    ChangeBetweenCalls{"TheSettings",
                                       [](const std::filesystem::path& f) {
                                           update_state(f, [](chip_state& c) { c.probe_vcc = 2200; });
                                       },
                                       true},
                    ChangeBetweenCalls{"AnOlderBuildsState",
                                       [](const std::filesystem::path& f) {
                                           // Rewrites chip.state as the single text of older
                                           // builds, so the memory that counts is now inside that
                                           // text and no longer in the memory file the session was
                                           // using.
                                           chip_state c = load_state(f);
                                           c.code[0x40] = 0x00;
                                           simtest::WriteFile(f / "chip.state", format_state(c));
                                       },
                                       true},
                    ChangeBetweenCalls{"ASaveLeftUnfinished",
                                       [](const std::filesystem::path& f) {
                                           const pid_t pid = fork();
                                           ASSERT_GE(pid, 0);
                                           if (pid == 0)
                                           {
                                               g_killStep = "memory";
                                               // Dies after the second range, so part of the code
                                               // is already changed in the very file that the open
                                               // session uses.
                                               g_killCountdown = 2;
                                               set_save_step_hook(KillAtStep);
                                               update_state(f, ScatteredChange);
                                               _exit(0);
                                           }
                                           int status = 0;
                                           // A failed assertion in here only leaves this function,
                                           // not the test that called it; the failure is still
                                           // recorded.
                                           ASSERT_EQ(waitpid(pid, &status, 0), pid);
                                           ASSERT_TRUE(WIFSIGNALED(status));
                                           ASSERT_TRUE(std::filesystem::exists(f / "chip.journal"));
                                       },
                                       false}),
    [](const testing::TestParamInfo<ChangeBetweenCalls>& info) { return std::string(info.param.name); });

// Saving writes back what changed and nothing else, each change where it
// belongs: a chip changed bit by bit in many saves ends as the same chip
// changed in memory.
TEST(StateFile, ManySmallSavesAddUpToTheChangedChip)
{
    simtest::StateFolder folder;
    chip_state expected = new_chip(SmallLayout());
    update_state(folder.path(), [&](chip_state& chip) { chip = expected; });
    // The order matters. The last change erases the first 0x20 bytes and with them the values put
    // at 0x10 and 0x11 by the first two. The one before it assigns the code its own bytes, which
    // must change nothing. Those are read through as_const, because plain iterators would mark the
    // whole memory as changed.
    const std::vector<std::function<void(chip_state&)>> changes = {
        [](chip_state& c) { c.code[0x10] = 0x01; },
        [](chip_state& c) { c.code[0x11] = 0x02; },
        [](chip_state& c) { c.ram.back() = 0x03; },
        [](chip_state& c) { c.info.front() = 0x04; },
        [](chip_state& c) {
            c.code.back() = 0x05;
            c.registers[4] = 0x1234;
        },
        [](chip_state& c) {
            c.code = std::vector<uint8_t>(std::as_const(c).code.begin(), std::as_const(c).code.end());
        },
        [](chip_state& c) { c.fill_flash(0xF800, 0x20, 0xFF); },
    };
    for (const auto& change : changes)
    {
        update_state(folder.path(), change);
        // The copy in memory takes the same steps and is compared after each save, so a misplaced
        // byte shows at the change that caused it.
        change(expected);
        EXPECT_EQ(format_state(load_state(folder.path())), format_state(expected));
    }
}

// What a memory counts as changed: only chunks whose bytes really change
// through the bulk operations, whatever an element access reaches.
struct BlockChange
{
    const char* name;
    std::function<void(memory_block&)> change;
    // Pairs of first offset and end, the end not included, in ascending order. Changes are tracked
    // in chunks of 64 bytes and neighbouring chunks are joined. A write to byte 130 falls into
    // chunk 2 and gives 128 to 192.
    std::vector<std::pair<size_t, size_t>> changed;

    friend void PrintTo(const BlockChange& c, std::ostream* os) { *os << c.name; }
};

class MemoryBlockChanges : public testing::TestWithParam<BlockChange>
{
};

TEST_P(MemoryBlockChanges, AreTheChunksWhoseBytesChange)
{
    // 1000 is not a multiple of 64, so the last chunk runs from 960 to 1000 only. Byte 300, the
    // one that isn't blank, lies in the chunk from 256 to 320.
    std::vector<uint8_t> bytes(1000, 0xFF);
    bytes[300] = 0x00;
    memory_block block = memory_block::window(bytes.data(), bytes.size());
    GetParam().change(block);
    // The block must go on using the caller's bytes; an assignment, too, has to write through the
    // window instead of giving the block storage of its own.
    EXPECT_TRUE(block.is_window());
    EXPECT_EQ(block.changed_ranges(), GetParam().changed);
    EXPECT_EQ(block.changed(), !GetParam().changed.empty());
}

// Bulk operations compare before they mark, so erasing all 1000 bytes reports just 256 to 320,
// where the zero was. Element access can't know what the caller will write: the last case stores
// 0xFF over 0xFF, and its plain iterators still mark everything.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryBlockChanges,
    testing::Values(
        BlockChange{"ReadOnly",
                    [](memory_block& b) {
                        (void)std::as_const(b)[5];
                        (void)std::as_const(b).data();
                    },
                    {}},
        BlockChange{"ElementWrite", [](memory_block& b) { b[130] = 1; }, {{128, 192}}},
        BlockChange{"LastChunkIsShort", [](memory_block& b) { b.back() = 1; }, {{960, 1000}}},
        BlockChange{"StoreOfTheSameBytes",
                    [](memory_block& b) {
                        const std::vector<uint8_t> same(std::as_const(b).begin(), std::as_const(b).end());
                        b.store(0, same.data(), same.size());
                    },
                    {}},
        BlockChange{"StoreAcrossChunks",
                    [](memory_block& b) {
                        // Byte 63 ends the first chunk and byte 64 begins the second, so two bytes
                        // mark both chunks, joined into 0 to 128.
                        const uint8_t two[2] = {1, 2};
                        b.store(63, two, 2);
                    },
                    {{0, 128}}},
        BlockChange{"ProgrammingBlankBytes",
                    [](memory_block& b) {
                        const std::vector<uint8_t> blank(1000, 0xFF);
                        b.store_and(0, blank.data(), blank.size());
                    },
                    {}},
        BlockChange{"ProgrammingSetBitsOnly",
                    [](memory_block& b) {
                        // Programming can only clear bits. Byte 300 is 0x00 already and stays
                        // unmarked, while byte 700 goes from 0xFF to 0x0F and marks its chunk, 10
                        // * 64 = 640 to 704.
                        const uint8_t zero = 0;
                        b.store_and(300, &zero, 1);  // already 0x00
                        const uint8_t low = 0x0F;
                        b.store_and(700, &low, 1);
                    },
                    {{640, 704}}},
        BlockChange{"EraseOfErasedBytes", [](memory_block& b) { b.fill(0, 256, 0xFF); }, {}},
        BlockChange{"EraseOfOneProgrammedByte", [](memory_block& b) { b.fill(0, 1000, 0xFF); }, {{256, 320}}},
        BlockChange{"AssignmentOfTheSameSize",
                    [](memory_block& b) {
                        // Only the first and the last byte differ, and an assignment of equal size
                        // is compared chunk by chunk, so the chunks in between stay unmarked.
                        std::vector<uint8_t> other(std::as_const(b).begin(), std::as_const(b).end());
                        other[999] = 0;
                        other[0] = 0;
                        b = other;
                    },
                    {{0, 64}, {960, 1000}}},
        BlockChange{"NonConstIterators",
                    [](memory_block& b) { std::fill(b.begin(), b.begin() + 1, 0xFF); },
                    {{0, 1000}}}),
    [](const testing::TestParamInfo<BlockChange>& info) { return info.param.name; });

}  // namespace
