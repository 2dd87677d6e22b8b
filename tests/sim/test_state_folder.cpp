// The state folder as someone else could arrange it, since it may sit in a
// shared place: links planted in it, a folder that others can write or
// own, and a memory file cut short by a program that ignores the lock.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "chip_state.h"
#include "msp430_values.h"
#include "sim_library.h"
#include "sim_test_support.h"
#include "state_store.h"

namespace {

namespace fs = std::filesystem;
using namespace msp430sim;

const std::string kPrecious = "someone else's file\n";

chip_layout G2553()
{
    return simtest::Layout("MSP430G2553", 0xC000, 0x4000, 0x1000, 0x100);
}

fs::path MemoryFile(const fs::path& folder)
{
    for (const auto& entry : fs::directory_iterator(folder))
    {
        const std::string name = entry.path().filename().string();
        if (name.rfind("chip-", 0) == 0 && entry.path().extension() == ".mem")
            return entry.path();
    }
    throw std::runtime_error("no memory file in " + folder.string());
}

// A chip in a state folder of its own, and a place outside it holding a
// file and a folder that must stay as they are.
class StateFolderSafety : public testing::Test
{
protected:
    void SetUp() override
    {
        update_state(State(), [](chip_state& chip) {
            chip = new_chip(G2553());
            chip.trace = true;
        });
        char pattern[] = "/tmp/msp430sim-elsewhere-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_elsewhere = pattern;
        simtest::WriteFile(Victim(), kPrecious);
        fs::create_directory(VictimFolder());
    }

    void TearDown() override
    {
        simtest::CurrentLibrary().Close(0);
        std::error_code ec;
        fs::remove_all(m_elsewhere, ec);
    }

    const fs::path& State() const { return m_state.path(); }
    fs::path Victim() const { return m_elsewhere / "victim"; }
    fs::path VictimFolder() const { return m_elsewhere / "victim-folder"; }
    fs::path Nowhere() const { return m_elsewhere / "created-through-a-link"; }

    // Puts a symbolic link to target where the file name was.
    void Plant(const fs::path& name, const fs::path& target)
    {
        fs::remove(name);
        fs::create_symlink(target, name);
    }

    void ExpectVictimsUntouched()
    {
        EXPECT_EQ(simtest::ReadFile(Victim()), kPrecious);
        EXPECT_TRUE(fs::is_empty(VictimFolder()));
        EXPECT_FALSE(fs::exists(Nowhere()));
    }

    simtest::ProgramResult Sim(const std::vector<std::string>& args, const std::string& environment = {})
    {
        return simtest::RunProgram(MSP430SIM_PATH, args, environment);
    }

    simtest::StateFolder m_state;
    fs::path m_elsewhere;
};

struct PlantedLink
{
    const char* name;
    std::string file;  // in the state folder; empty: the memory file
    std::vector<std::string> command;
    bool dangling;  // the link names a file that is not there yet

    friend void PrintTo(const PlantedLink& c, std::ostream* os) { *os << c.name; }
};

class PlantedLinks : public StateFolderSafety, public testing::WithParamInterface<PlantedLink>
{
};

TEST_P(PlantedLinks, AreRefusedNamingTheFileAndNothingElsewhereChanges)
{
    const PlantedLink& c = GetParam();
    const fs::path link = c.file.empty() ? MemoryFile(State()) : State() / c.file;
    Plant(link, c.dangling ? Nowhere() : c.file == "ttyACM1" ? VictimFolder() : Victim());
    auto r = Sim(c.command);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.err.find('"' + link.string() + '"'), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("symbolic link"), std::string::npos) << r.err;
    ExpectVictimsUntouched();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlantedLinks,
    testing::Values(PlantedLink{"Settings", "chip.state", {"set", "supply=ok"}, false},
                    PlantedLink{"MemoryFile", "", {"poke", "C000", "00"}, false},
                    PlantedLink{"Journal", "chip.journal", {"show"}, false},
                    PlantedLink{"Lock", "lock", {"show"}, true},
                    PlantedLink{"Trace", "trace.log", {"trace"}, false},
                    PlantedLink{"ProbeFolder", "ttyACM1", {"--port", "USB2", "new", "MSP430G2553"}, false}),
    [](const testing::TestParamInfo<PlantedLink>& info) { return std::string(info.param.name); });

TEST_F(StateFolderSafety, TheTraceIsNotAppendedThroughALink)
{
    Plant(State() / "trace.log", Victim());
    auto& lib = simtest::CurrentLibrary();
    EXPECT_EQ(lib.Open("USB"), -1);
    EXPECT_EQ(lib.Error_Number(), MSP430_ERR_INTERNAL);
    EXPECT_NE(lib.LastError().find((State() / "trace.log").string()), std::string::npos) << lib.LastError();
    ExpectVictimsUntouched();
}

// The settings are written aside before they take chip.state's place;
// links under the names an earlier build used are not written through.
TEST_F(StateFolderSafety, TemporariesHaveNamesNoOneCanPlantBefore)
{
    Plant(State() / ("chip.state.tmp" + std::to_string(getpid())), Victim());
    auto& lib = simtest::CurrentLibrary();
    ASSERT_TRUE(lib.Connect()) << lib.LastError();
    EXPECT_EQ(lib.VCC(2500), 0) << lib.LastError();
    EXPECT_EQ(load_state(State()).probe_vcc, 2500);
    EXPECT_FALSE(fs::is_symlink(State() / "chip.state"));
    ExpectVictimsUntouched();
}

struct UnsafeFolder
{
    const char* name;
    bool needsRoot;
    void (*arrange)(const fs::path& folder);
    const char* says;

    friend void PrintTo(const UnsafeFolder& c, std::ostream* os) { *os << c.name; }
};

class UnsafeFolders : public StateFolderSafety, public testing::WithParamInterface<UnsafeFolder>
{
};

TEST_P(UnsafeFolders, AreRefusedAndLeftAlone)
{
    const UnsafeFolder& c = GetParam();
    if (c.needsRoot && geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user";
    const std::string before = simtest::ReadFile(State() / "chip.state");
    c.arrange(State());
    auto r = Sim({"set", "supply=ok"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("The state folder \"" + State().string() + "\" " + c.says), std::string::npos)
        << r.err;
    auto& lib = simtest::CurrentLibrary();
    EXPECT_EQ(lib.Open("USB"), -1);
    EXPECT_EQ(lib.Error_Number(), MSP430_ERR_INTERNAL);
    EXPECT_NE(lib.LastError().find(c.says), std::string::npos) << lib.LastError();
    EXPECT_EQ(simtest::ReadFile(State() / "chip.state"), before);
    ASSERT_EQ(chown(State().c_str(), geteuid(), getegid()), 0);
    ASSERT_EQ(chmod(State().c_str(), 0700), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnsafeFolders,
    testing::Values(UnsafeFolder{"GroupWritable", false,
                                 [](const fs::path& f) { ASSERT_EQ(chmod(f.c_str(), 0770), 0); },
                                 "can be written by other users (mode 0770)"},
                    UnsafeFolder{"WritableByAllEvenIfSticky", false,
                                 [](const fs::path& f) { ASSERT_EQ(chmod(f.c_str(), 01777), 0); },
                                 "can be written by other users (mode 1777)"},
                    UnsafeFolder{"AnotherUsers", true,
                                 [](const fs::path& f) { ASSERT_EQ(chown(f.c_str(), 65534, 65534), 0); },
                                 "belongs to another user (uid 65534)"}),
    [](const testing::TestParamInfo<UnsafeFolder>& info) { return std::string(info.param.name); });

TEST_F(StateFolderSafety, AStateFolderThatIsALinkIsRefused)
{
    const fs::path link = m_elsewhere / "link";
    fs::create_directory_symlink(State(), link);
    auto r = Sim({"show"}, "MSP430SIM_STATE=" + simtest::ShellQuoted(link.string()));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("The state folder \"" + link.string() + "\" is a symbolic link"), std::string::npos)
        << r.err;
}

// A program that ignores the lock cuts the memory file short while a call
// has it mapped: the call fails instead of the process dying of SIGBUS, and
// later calls find the file damaged, whatever the call was going to save:
// a few bytes in place, more than half of the memory (a whole new file), or
// nothing (a call that only read, and read bytes that are gone).
TEST_F(StateFolderSafety, AMemoryFileCutShortIsAnErrorNotACrash)
{
    struct change_case
    {
        const char* name;
        std::function<void(chip_state&)> change;
    };
    const change_case cases[] = {
        {"a byte", [](chip_state& chip) { chip.code[0x2000] = 0x12; }},
        {"most of the code", [](chip_state& chip) { chip.fill_flash(0xC000, 0x3000, 0x00); }},
        {"nothing", [](chip_state&) {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(State()))
            fs::remove(entry.path());
        update_state(State(), [](chip_state& chip) { chip = new_chip(G2553()); });
        const fs::path memory = MemoryFile(State());
        {
            state_access access(State());
            chip_state& chip = access.chip();
            ASSERT_EQ(truncate(memory.c_str(), 0), 0);
            EXPECT_EQ(std::as_const(chip.code)[0x100], 0x00);  // where the bytes are gone
            c.change(chip);
            try
            {
                access.commit();
                ADD_FAILURE() << "a call on a memory file cut short succeeded";
            }
            catch (const std::runtime_error& e)
            {
                EXPECT_NE(std::string(e.what()).find("\"" + memory.string() + "\" was cut short"),
                          std::string::npos)
                    << e.what();
            }
        }
        EXPECT_EQ(fs::file_size(memory), 0u);
        EXPECT_EQ(MemoryFile(State()), memory) << "no new memory file took its place";
        auto& lib = simtest::CurrentLibrary();
        EXPECT_EQ(lib.Open("USB"), -1);
        EXPECT_EQ(lib.Error_Number(), MSP430_ERR_INTERNAL);
        EXPECT_NE(lib.LastError().find("holds 0 bytes"), std::string::npos) << lib.LastError();
        lib.Close(0);
    }
}

}  // namespace
