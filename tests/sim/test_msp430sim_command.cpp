// The msp430sim command, run as the built program, and the chip it sets up
// as the library sees it in another process.

#include <gtest/gtest.h>

#include "chip_state.h"
#include "msp430_values.h"
#include "sim_library.h"
#include "sim_test_support.h"
#include "state_store.h"

namespace {

namespace fs = std::filesystem;
using namespace msp430sim;
using simtest::ProgramResult;

// Runs the built program as a process of its own for each step. Nothing but the state folder
// carries over from one run to the next, so a test can make a chip with one run, look at it with
// another, or read the folder directly through load_state() and StateFile().
class Command : public testing::Test
{
protected:
    // The folder given is the one the program runs in, not where the chip is kept: tests that pass
    // another still find the chip in m_state. By default it runs in the state folder itself, where
    // the fixture puts no tardev.ini.
    ProgramResult Sim(const std::vector<std::string>& args, const fs::path& folder = {})
    {
        return simtest::RunProgram(MSP430SIM_PATH, args, "", folder.empty() ? m_state.path() : folder);
    }

    // A failed ASSERT leaves this helper but not the test that called it, so later failures in the
    // same test may follow from this one.
    void NewChip(const std::string& model = "MSP430G2553")
    {
        auto r = Sim({"new", model});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }

    // A function that returns a value cannot use ASSERT, so a failed dump is noted and its output,
    // whatever it is, goes to the caller's comparison.
    std::string Dump(const std::string& address, const std::string& length)
    {
        auto r = Sim({"dump", address, length});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out;
    }

    // The raw text of the file, for tests that must show that nothing at all changed, including
    // fields they do not name.
    std::string StateFile() const { return simtest::ReadFile(m_state.path() / "chip.state"); }

    simtest::StateFolder m_state;
};

TEST_F(Command, HelpListsTheCommands)
{
    auto r = Sim({"help"});
    EXPECT_EQ(r.exitCode, 0);
    // Looks for fragments only, so the help text can be reworded around them.
    for (const char* word : {"--port PORT", "new NAME", "ram=FIRST-LAST", "show", "probes", "set KEY=VALUE",
                             "dump ADDRESS LENGTH", "load FILE", "poke ADDRESS", "erase", "trace"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
}

TEST_F(Command, NewTakesTheLayoutFromTheShippedDatabase)
{
    // Given in small letters on purpose: the name is matched without regard to case, and show
    // gives the database's spelling.
    NewChip("msp430g2553");
    auto r = Sim({"show"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("model: MSP430G2553\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("code memory: 0xC000-0xFFFF (16384 bytes, segments of 512)\n"), std::string::npos);
    EXPECT_NE(r.out.find("information memory: 0x1000-0x10FF (256 bytes, segments of 64)\n"),
              std::string::npos);
    // The locked segment is the last one of information memory: 0x1100 less 64 bytes is 0x10C0.
    EXPECT_NE(r.out.find("locked segment: 0x10C0-0x10FF\n"), std::string::npos);
    EXPECT_NE(r.out.find("probe: /dev/ttyACM0 (USB1)\n"), std::string::npos);
    EXPECT_NE(r.out.find("device id: 0x2553 (readable at 0x0FF0)\n"), std::string::npos);
    EXPECT_NE(r.out.find("RAM: 0x0200-0x03FF (512 bytes)\n"), std::string::npos);
    // The stack pointer is one past the end of RAM, 0x03FF, listed above.
    EXPECT_NE(r.out.find("CPU: halted, PC 0x0FFFF, SP 0x00400, SR 0x00000\n"), std::string::npos);
    EXPECT_NE(r.out.find("supply: none (state 36, 0 mV)\n"), std::string::npos);
    EXPECT_NE(r.out.find("fuse: intact\n"), std::string::npos);
    EXPECT_NE(r.out.find("firmware: current\n"), std::string::npos);
}

TEST_F(Command, NewPrefersTheDatabaseOfTheCurrentFolder)
{
    const fs::path here = m_state.path() / "work";
    fs::create_directories(here);
    // A database line holds the name, then the first and last address of code memory and of
    // information memory, in hex. MYCHIP exists nowhere but here, so finding it proves which file
    // was read.
    simtest::WriteFile(here / "tardev.ini", "# ours\n:MYCHIP 00008000 0000FFFF 00001800 000019FF\n");
    auto r = Sim({"new", "mychip"}, here);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Read from the state folder although the program ran in another one.
    const chip_state chip = load_state(m_state.path());
    EXPECT_EQ(chip.layout.model, "MYCHIP");
    EXPECT_EQ(chip.layout.code_start, 0x8000);
    EXPECT_EQ(chip.layout.info_size, 0x200);
    EXPECT_EQ(chip.layout.info_segment, 128);
    // Information memory runs from 0x1800 for 0x200 bytes, so it ends before 0x1A00, and its last
    // segment of 128 bytes starts at 0x1980.
    EXPECT_EQ(chip.locked_first(), 0x1980);
}

TEST_F(Command, NewTakesTheUsersDatabaseWhenTheFolderHasNone)
{
    // Left without a tardev.ini, so that the search goes on to the user's configuration folder.
    const fs::path here = m_state.path() / "work";
    const fs::path config = m_state.path() / "config";
    fs::create_directories(here);
    fs::create_directories(config / "zelkon");
    simtest::WriteFile(config / "zelkon" / "tardev.ini", ":USERCHIP 0000E000 0000FFFF 00001000 000010FF\n");
    // The setting goes in front of the command through a shell, so the path is quoted in case it
    // holds spaces or other special characters. The test process keeps its own environment.
    auto r = simtest::RunProgram(MSP430SIM_PATH, {"new", "userchip"},
                                 "XDG_CONFIG_HOME=" + simtest::ShellQuoted(config.string()), here);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const chip_state chip = load_state(m_state.path());
    EXPECT_EQ(chip.layout.model, "USERCHIP");
    EXPECT_EQ(chip.layout.code_start, 0xE000);
}

TEST_F(Command, VersionIsTheProjects)
{
    // The option and the command must give the same text on standard output and nothing on the
    // error stream.
    for (const char* spelling : {"--version", "version"})
    {
        SCOPED_TRACE(spelling);
        auto r = Sim({spelling});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, "");
        // The version comes from the build as a string literal and is joined with its neighbours
        // at compile time, so the expected text follows the project's version by itself.
        EXPECT_EQ(r.out, "msp430sim " ZELKON_PROJECT_VERSION "\nCopyright (C) 2026 the zelkon developers\n"
                         "License MIT: free to use, change and share; there is NO WARRANTY.\n");
    }
}

TEST_F(Command, NewStartsAfreshButKeepsTheTraceSwitch)
{
    NewChip();
    // Each field set here differs from a new chip's and is checked again below. All but the trace
    // switch must go back to their starting values.
    update_state(m_state.path(), [](chip_state& chip) {
        chip.fuse_blown = true;
        chip.supply = supply_kind::ok;
        chip.probe_vcc = 3000;
        chip.code[5] = 0;
        chip.pending_failures["MSP430_Erase"] = 1;
        chip.trace = true;
    });
    // Ranges are hex with or without 0x, and the segment size 0x80 is read as 128.
    auto r = Sim({"new", "MSP430F2274", "code=8000-FFFF", "info=1000-10FF", "info_segment=0x80"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const chip_state chip = load_state(m_state.path());
    EXPECT_EQ(chip.layout.code_start, 0x8000);
    EXPECT_EQ(chip.layout.info_segment, 128);
    EXPECT_FALSE(chip.fuse_blown);
    EXPECT_EQ(chip.supply, supply_kind::none);
    EXPECT_EQ(chip.probe_vcc, 0);
    EXPECT_TRUE(chip.pending_failures.empty());
    EXPECT_TRUE(chip.trace);
    // Byte 5 was zeroed above; blank again, it shows that the flash was replaced and not just
    // described anew.
    EXPECT_EQ(chip.code[5], 0xFF);
}

// A command line that must be refused, and a part of the message that tells the user why.
struct BadInput
{
    std::vector<std::string> args;
    // Matched as a fragment, so it should be the piece that sets this error apart from the others.
    std::string message;
};

class CommandBadInput : public Command, public testing::WithParamInterface<BadInput>
{
};

TEST_P(CommandBadInput, FailsWithAClearMessageAndChangesNothing)
{
    // A chip is made first, so that a command is refused for its bad argument and not for want of
    // a chip.
    NewChip();
    const std::string before = StateFile();
    auto r = Sim(GetParam().args);
    EXPECT_EQ(r.exitCode, 1);
    // rfind from position 0 finds the text only at the very start, so this checks that the message
    // opens with the program's name.
    EXPECT_EQ(r.err.rfind("msp430sim: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    // The whole file is compared, so a change made before the error was noticed would show.
    EXPECT_EQ(StateFile(), before);
}

// Several cases sit right at a limit. RAM 0E00-0FF0 reaches the identification bytes by a single
// address. A dump of 32 bytes from 0x03F0 would run to 0x040F, past the end of RAM at 0x03FF.
// Poking 100 is too large because bytes are read as hex, so it means 256. In "supply=ok
// trace=maybe" the first setting is valid, yet the unchanged file shows that the arguments are all
// checked before one is applied.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandBadInput,
    testing::Values(
        BadInput{{}, "no command given"}, BadInput{{"frobnicate"}, "unknown command \"frobnicate\""},
        BadInput{{"new"}, "needs the model's name"},
        BadInput{{"new", "MSP430NOPE"}, "\"MSP430NOPE\" is not in the device database"},
        BadInput{{"new", "X", "code=F000-FFFF"}, "both code= and info="},
        BadInput{{"new", "X", "code=FFFF-F000", "info=1000-10FF"}, "ends before it starts"},
        BadInput{{"new", "X", "code=F000-FFFF", "info=F800-F8FF"}, "overlap"},
        BadInput{{"new", "X", "code=F000-1FFFFF", "info=1000-10FF"}, "too large"},
        BadInput{{"new", "X", "colour=red"}, "knows no \"colour\""},
        BadInput{{"new", "MSP430F169", "id=49F1"}, "id=0x49F1 is not an id word of MSP430F169 (0x69F1, 0x6CF1)"},
        BadInput{{"new", "X", "code=F000-FFFF", "info=1000-10FF", "id=1234"}, "the device database knows none"},
        BadInput{{"new", "MSP430F169", "id=6CF1G"}, "not a valid"},
        BadInput{{"new", "X", "code=F000-FFFF", "info=1000-10FF", "ram=0F00-10FF"}, "overlaps its flash"},
        BadInput{{"new", "X", "code=F000-FFFF", "info=1000-10FF", "ram=0E00-0FF0"}, "identification bytes"},
        BadInput{{"new", "X", "ram=0200"}, "FIRST-LAST"}, BadInput{{"--port"}, "needs a port name"},
        BadInput{{"--port", "LPT1", "show"}, "\"LPT1\" is a parallel port"},
        BadInput{{"--port", "COM1", "show"}, "\"COM1\" names no probe"},
        BadInput{{"--port", "/DEV/TTYACM0", "show"}, "names no probe"},
        BadInput{{"--port", "USB2", "show"}, "no probe on \"USB2\""},
        BadInput{{"--port=USB2", "set", "supply=ok"}, "msp430sim --port USB2 new NAME"},
        BadInput{{"probes", "all"}, "probes takes no arguments"},
        BadInput{{"set", "fail=Identify:1"}, "\"Identify\" is not an operation"},
        BadInput{{"set", "fail=LoadDeviceDb:1"}, "is not an operation"},
        BadInput{{"set", "fail=HIL_MEMAP:1"}, "is not an operation"},
        BadInput{{"show", "all"}, "show takes no arguments"}, BadInput{{"set"}, "set needs KEY=VALUE"},
        BadInput{{"set", "supply"}, "not of the form KEY=VALUE"},
        BadInput{{"set", "supply=medium"}, "none, low, ok, high or a level"},
        BadInput{{"set", "supply=10001"}, "0 to 10000 mV"}, BadInput{{"set", "supply=-5"}, "0 to 10000 mV"},
        BadInput{{"set", "password=0x123"}, "whole 16-bit words"},
        BadInput{{"set", "password=0x12G4"}, "whole 16-bit words"},
        BadInput{{"set", "password=0x1234"}, "only an FRAM chip"},  // the chip is a G2553
        BadInput{{"set", "firmware=new"}, "old or current"}, BadInput{{"set", "trace=yes"}, "on or off"},
        BadInput{{"set", "supply=ok", "trace=maybe"}, "on or off"},  // the valid one is not applied either
        BadInput{{"set", "fail=Memory"}, "OPERATION:N"},
        BadInput{{"set", "fail=Frobnicate:1"}, "\"Frobnicate\" is not an operation"},
        BadInput{{"set", "fail=Error_Number:1"}, "is not an operation that can be made to fail"},
        BadInput{{"set", "fail=Memory:0"}, "counts from 1"},
        BadInput{{"set", "fail=Memory:x"}, "not a valid"},
        BadInput{{"set", "colour=red"}, "knows no \"colour\""},
        BadInput{{"dump"}, "needs ADDRESS and LENGTH"},
        BadInput{{"dump", "zz", "4"}, "\"zz\" is not a valid address"},
        BadInput{{"dump", "0xC000", "16x"}, "not a valid length"},
        BadInput{{"dump", "0x0400", "16"}, "not lie within"},
        BadInput{{"dump", "0xFFF0", "32"}, "not lie within"},
        BadInput{{"dump", "0x03F0", "32"}, "not lie within"},
        BadInput{{"poke", "0xC000"}, "at least one BYTE"}, BadInput{{"poke", "0xC000", "100"}, "too large"},
        BadInput{{"poke", "0x0100", "12"}, "not lie within the chip's flash or RAM"},
        BadInput{{"poke", "0x0FF0", "12"}, "not lie within the chip's flash or RAM"},
        BadInput{{"erase", "some"}, "nothing or \"all\""}, BadInput{{"load"}, "needs one FILE"},
        BadInput{{"load", "image.elf"}, "not named .hex, .txt or .bin"},
        BadInput{{"load", "/nonexistent/image.hex"}, "cannot load"},
        BadInput{{"trace", "all"}, "nothing or \"clear\""}));

TEST_F(Command, CommandsWithoutAChipSayHowToMakeOne)
{
    // No chip is made in this test. One command only reads and the other writes, and both must
    // point the user to "new".
    for (const auto& args : std::vector<std::vector<std::string>>{{"dump", "0xC000", "1"}, {"erase"}})
    {
        auto r = Sim(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("msp430sim new NAME"), std::string::npos) << r.err;
    }
}

TEST_F(Command, PokeAndDumpShowTheBytes)
{
    NewChip();
    // Three ways to write a hex byte: bare, with 0x and with a single digit. The address is bare
    // hex too.
    ASSERT_EQ(Sim({"poke", "C000", "12", "0x34", "a"}).exitCode, 0);
    // The fourth byte was not poked and is still blank.
    EXPECT_EQ(Dump("0xC000", "4"), "0C000: 12 34 0A FF\n");
    // 0x12 is 18 bytes: a full line of 16, then the last two on a line starting at 0x10CE. The
    // first two bytes lie below the locked segment and are blank; the calibration starts with 5A
    // at 0x10C0.
    EXPECT_EQ(Dump("0x10BE", "0x12"), "010BE: FF FF 5A 7F A4 C9 EE 13 38 5D 82 A7 CC F1 16 3B\n"
                                      "010CE: 60 85\n");
}

TEST_F(Command, SetChangesWhatShowReports)
{
    NewChip();
    // "memory" is accepted in small letters and without its prefix, and is kept as MSP430_Memory,
    // as the pending failure shows.
    ASSERT_EQ(Sim({"set", "supply=ok", "firmware=old", "probe=ez-fet", "fail=memory:2", "trace=on"}).exitCode,
              0);
    auto r = Sim({"show"});
    EXPECT_NE(r.out.find("probe kind: ez-fet\n"), std::string::npos) << r.out;
    // The word ok stands for a level of its own, 3300 mV, which is what a client measuring the
    // supply is told.
    EXPECT_NE(r.out.find("supply: ok (state 38, 3300 mV)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("firmware: old\n"), std::string::npos);
    EXPECT_NE(r.out.find("pending failure: MSP430_Memory fails on call 2 from now\n"), std::string::npos);
    EXPECT_NE(r.out.find("trace: on\n"), std::string::npos);
    // "none" takes back what was planned; without it the failure would stay until the second
    // Memory call.
    ASSERT_EQ(Sim({"set", "fail=none"}).exitCode, 0);
    EXPECT_NE(Sim({"show"}).out.find("pending failure: none\n"), std::string::npos);
}

// A supply level takes the state the library gives it; a password is kept
// where the FRAM chip keeps it, and survives only until an erase clears it.
TEST_F(Command, SupplyLevelsAndThePasswordOfAnFramChip)
{
    NewChip();
    // 5599 and 5600 are the two sides of the step from ok to high. 999 counts as no supply at all,
    // so the level shown is 0 and not the number given.
    for (const auto& [level, line] : {std::pair{"5599", "supply: ok (state 38, 5599 mV)\n"},
                                      {"5600", "supply: high (state 39, 5600 mV)\n"},
                                      {"1200", "supply: low (state 37, 1200 mV)\n"},
                                      {"999", "supply: none (state 36, 0 mV)\n"}})
    {
        ASSERT_EQ(Sim({"set", std::string("supply=") + level}).exitCode, 0);
        EXPECT_NE(Sim({"show"}).out.find(line), std::string::npos) << level;
    }

    // Replaces the G2553, for which a password is refused.
    ASSERT_EQ(Sim({"new", "MSP430FR5969"}).exitCode, 0);
    ASSERT_EQ(Sim({"set", "password=0x1234abcd"}).exitCode, 0);
    // The dump covers twelve bytes, as a length without 0x is decimal although an address is hex.
    // The password is stored as 16-bit words, low byte first: 0x1234 becomes 34 12 and 0xABCD
    // becomes CD AB, and the 02 00 at 0xFF82 is their count.
    EXPECT_EQ(Sim({"dump", "0xFF80", "12"}).out, "0FF80: AA AA 02 00 FF FF FF FF 34 12 CD AB\n");
    EXPECT_NE(Sim({"show"}).out.find("JTAG password: 0x1234ABCD\n"), std::string::npos);
    // A plain erase is enough, because the password lies in code memory, which it clears.
    ASSERT_EQ(Sim({"erase"}).exitCode, 0);
    EXPECT_NE(Sim({"show"}).out.find("JTAG password: none\n"), std::string::npos);
}

TEST_F(Command, EraseKeepsTheCalibrationUnlessAllIsSaid)
{
    NewChip();
    ASSERT_EQ(Sim({"poke", "0xC000", "0", "0"}).exitCode, 0);
    // 0x1000 is information memory outside the locked segment, so the plain erase below must clear
    // it while sparing 0x10C0.
    ASSERT_EQ(Sim({"poke", "0x1000", "0"}).exitCode, 0);
    ASSERT_EQ(Sim({"erase"}).exitCode, 0);
    EXPECT_EQ(Dump("0xC000", "2"), "0C000: FF FF\n");
    EXPECT_EQ(Dump("0x1000", "1"), "01000: FF\n");
    EXPECT_EQ(Dump("0x10C0", "2"), "010C0: 5A 7F\n");
    ASSERT_EQ(Sim({"erase", "all"}).exitCode, 0);
    EXPECT_EQ(Dump("0x10C0", "2"), "010C0: FF FF\n");
}

TEST_F(Command, LoadReplacesTheFilesBytesAndKeepsTheRest)
{
    NewChip();
    // Lies in the same 512-byte segment as the bytes the file brings, so it would be lost if
    // loading erased segments first.
    ASSERT_EQ(Sim({"poke", "0xC010", "55"}).exitCode, 0);
    const fs::path hex = m_state.path() / "app.hex";
    // Two data records, one for each kind of memory, and the end record, whose type is 1.
    simtest::WriteFile(hex, simtest::HexRecord(0xC000, {0xDE, 0xAD, 0x00}) +
                                simtest::HexRecord(0x1000, {0x01}) + simtest::HexRecord(0, {}, 1));
    auto r = Sim({"load", hex.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Loaded \"" + hex.string() + "\": code memory written, information memory written.\n");
    // The file has three bytes here; the zero among them is data and the fourth byte is still
    // blank.
    EXPECT_EQ(Dump("0xC000", "4"), "0C000: DE AD 00 FF\n");
    EXPECT_EQ(Dump("0xC010", "1"), "0C010: 55\n");
    EXPECT_EQ(Dump("0x1000", "2"), "01000: 01 FF\n");

    // The ending is in capitals, so the format must be chosen without regard to case.
    const fs::path txt = m_state.path() / "app.TXT";
    // The text format: an address after @, the bytes in hex, and q at the end.
    simtest::WriteFile(txt, "@FFFE\n00 C0\nq\n");
    r = Sim({"load", txt.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The report names a memory the file leaves out, so the user can tell it from one that was
    // written.
    EXPECT_NE(r.out.find("information memory not in the file"), std::string::npos);
    EXPECT_EQ(Dump("0xFFFE", "2"), "0FFFE: 00 C0\n");
}

TEST_F(Command, AnUnreadableImageLeavesTheChipAlone)
{
    NewChip();
    const std::string before = StateFile();
    const fs::path hex = m_state.path() / "bad.hex";
    std::string record = simtest::HexRecord(0xC000, {0x11, 0x22});
    // The last character is the line break, so the one before it is the checksum's last digit. It
    // becomes 1 if it was 0 and 0 otherwise, so it is sure to differ.
    record[record.size() - 2] = record[record.size() - 2] == '0' ? '1' : '0';  // wrong checksum
    // A good record comes before the broken one. If bytes were stored while the file was still
    // being read, 0xC004 would already have changed.
    simtest::WriteFile(hex, simtest::HexRecord(0xC004, {0x33}) + record + simtest::HexRecord(0, {}, 1));
    auto r = Sim({"load", hex.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("the chip is unchanged"), std::string::npos) << r.err;
    EXPECT_EQ(StateFile(), before);
}

TEST_F(Command, PokeAndDumpReachRamAndDumpTheIdBytes)
{
    NewChip();
    // The last two bytes of RAM, so the poke has to be accepted right up to the end.
    ASSERT_EQ(Sim({"poke", "0x03FE", "AB", "CD"}).exitCode, 0);
    EXPECT_EQ(Dump("0x03FE", "2"), "003FE: AB CD\n");
    // The identification bytes can be dumped although poke refuses their address. The high byte
    // comes first on this chip: 25 53 for 0x2553.
    EXPECT_EQ(Dump("0x0FF0", "2"), "00FF0: 25 53\n");
    EXPECT_EQ(load_state(m_state.path()).ram.back(), 0xCD);
}

TEST_F(Command, NewTakesTheRamItIsGiven)
{
    auto r = Sim({"new", "MSP430F2274", "code=8000-FFFF", "info=1000-10FF", "ram=0200-05FF"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "New chip MSP430F2274: code memory 0x8000-0xFFFF, information memory 0x1000-0x10FF, "
                     "RAM 0x0200-0x05FF.\n");
    // Both ends of the range belong to it: 0x05FF less 0x0200 plus 1 is 0x400.
    const chip_state chip = load_state(m_state.path());
    EXPECT_EQ(chip.layout.ram_start, 0x0200);
    EXPECT_EQ(chip.layout.ram_size, 0x400);
}

// Every part of the built-in table, FRAM included, with no tardev.ini in
// reach: the table gives its layout.
TEST_F(Command, NewKnowsEveryBuiltInPart)
{
    // For each part, the line new prints and some of the lines show prints. The three differ in
    // kind: FRAM without information memory, flash without a locked segment, and a part whose RAM
    // lies in two pieces.
    const struct
    {
        const char* model;
        const char* made;
        // Fragments of the output of show. Sizes follow from the ranges: 0xF100-0xFFFF is 0xF00,
        // or 3840, bytes.
        std::vector<const char*> shown;
    } cases[] = {
        {"msp430fr2311",
         "New chip MSP430FR2311: code memory 0xF100-0xFFFF, information memory none, RAM 0x2000-0x23FF.\n",
         {"code memory: 0xF100-0xFFFF (3840 bytes, FRAM)\n", "information memory: none\n",
          "locked segment: none\n", "device id: 0x82F0 (readable at 0x1A00)\n"}},
        {"MSP430F149",
         "New chip MSP430F149: code memory 0x1100-0xFFFF, information memory 0x1000-0x10FF, "
         "RAM 0x0200-0x09FF.\n",
         {"information memory: 0x1000-0x10FF (256 bytes, segments of 128)\n", "locked segment: none\n"}},
        {"MSP430F5359",
         "New chip MSP430F5359: code memory 0x8000-0x87FFF, information memory 0x1800-0x19FF, "
         "RAM 0x1C00-0x63FF, 0xF0000-0xFBFFF.\n",
         {"locked segment: 0x1980-0x19FF\n"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.model);
        // Each new replaces the chip of the round before, so no clearing is needed in between.
        const auto made = Sim({"new", c.model});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        EXPECT_EQ(made.out, c.made);
        const auto shown = Sim({"show"});
        for (const char* line : c.shown)
            EXPECT_NE(shown.out.find(line), std::string::npos) << line << shown.out;
    }
}

TEST_F(Command, PortsAddressTheirOwnProbes)
{
    NewChip();
    // new makes the probe; its folder is ttyACM<k-1> inside the first's.
    auto r = Sim({"--port", "USB3", "new", "MSP430F5529"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Port names count from 1 and folders from 0, so USB3 is ttyACM2.
    const fs::path third = m_state.path() / "ttyACM2";
    EXPECT_EQ(load_state(third).layout.model, "MSP430F5529");
    // The same probe by its device path, with the port joined to the option by an equals sign;
    // both forms must reach one folder.
    ASSERT_EQ(Sim({"--port=/dev/ttyACM2", "set", "supply=high"}).exitCode, 0);
    EXPECT_EQ(load_state(third).supply, supply_kind::high);
    // The first probe's state holds its own supply and must not follow.
    EXPECT_EQ(load_state(m_state.path()).supply, supply_kind::none);

    r = Sim({"--port", "ttyACM2", "show"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("state folder: " + third.string() + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("probe: /dev/ttyACM2 (USB3)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("device id: 0x2955 (readable at 0x1A00)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("RAM: 0x1C00-0x43FF (10240 bytes)\n"), std::string::npos) << r.out;
    // This part keeps its id word low byte first, so 55 29 is 0x2955, unlike the G2553, whose
    // bytes read in the order shown.
    EXPECT_EQ(Sim({"--port", "USB3", "dump", "0x1A04", "2"}).out, "01A04: 55 29\n");

    r = Sim({"probes"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The gap at USB2 is left out and the numbers stay with their ports: the second line is USB3
    // and not USB2.
    EXPECT_EQ(r.out, "USB1 /dev/ttyACM0 " + m_state.path().string() +
                         " MSP430G2553\n"
                         "USB3 /dev/ttyACM2 " +
                         third.string() + " MSP430F5529\n");
    // Looking at a probe that is not there makes nothing.
    EXPECT_EQ(Sim({"--port", "USB2", "show"}).exitCode, 1);
    EXPECT_FALSE(fs::exists(m_state.path() / "ttyACM1"));
}

TEST_F(Command, TheNewOperationsCanBeMadeToFail)
{
    NewChip();
    // Names come with the prefix, without it and in small letters, and several failures can be
    // planned in one command.
    ASSERT_EQ(Sim({"set", "fail=OpenDevice:1", "fail=run:2", "fail=MSP430_State:1", "fail=Registers:1",
                   "fail=EEM_Init:1", "fail=EEM_SetBreakpoint:1", "fail=GetNumberOfUsbIfs:1",
                   "fail=GetNameOfUsbIf:1", "fail=GetFoundDevice:1"})
                  .exitCode,
              0);
    const auto failures = load_state(m_state.path()).pending_failures;
    // Nine names and nine entries: none is dropped and no two fall together.
    EXPECT_EQ(failures.size(), 9u);
    // Stored under the full name with its usual capitals, which is how the library looks it up,
    // and with the count that was given.
    EXPECT_EQ(failures.at("MSP430_Run"), 2);
    EXPECT_EQ(failures.at("MSP430_GetNameOfUsbIf"), 1);
}

// Puts the program and the library on one chip: the program runs in its own process while the
// library is loaded in the test's, so what one sees of the other has gone through the state
// folder.
class CommandAndLibrary : public Command
{
protected:
    // Expects a chip to be there already. It returns a reference, so a failed connection is noted
    // and the test goes on with a closed library.
    simtest::SimLibrary<int32_t>& Open()
    {
        auto& lib = simtest::CurrentLibrary();
        EXPECT_TRUE(lib.Connect()) << lib.LastError();
        return lib;
    }

    // The library's session is the test process's and would otherwise be open when the next test
    // starts.
    void TearDown() override { simtest::CurrentLibrary().Close(0); }
};

TEST_F(CommandAndLibrary, WhatOneRunWritesTheNextReads)
{
    NewChip();
    ASSERT_EQ(Sim({"poke", "0xC000", "A5", "5A"}).exitCode, 0);
    // Connected after the poke, so the bytes it reads were written by the other process.
    auto& lib = Open();
    char buffer[2] = {};
    ASSERT_EQ(lib.Memory(0xC000, buffer, 2, MSP430_MEMORY_READ), 0);
    EXPECT_EQ(static_cast<uint8_t>(buffer[0]), 0xA5);
    EXPECT_EQ(static_cast<uint8_t>(buffer[1]), 0x5A);
    char data[2] = {0x01, 0x02};
    ASSERT_EQ(lib.Memory(0xC100, data, 2, MSP430_MEMORY_WRITE), 0);
    ASSERT_EQ(lib.Reset(MSP430_RESET_RST, 1, 1), 0);
    // show runs while the library still holds the connection, so the session's settings must be in
    // the state after every call and not just on closing.
    EXPECT_NE(Sim({"show"}).out.find(
                  "connection: open (interface not chosen, locked segment locked, device open)\n"),
              std::string::npos);
    // The interface and the unlock are reported together below; the line before shows both as they
    // were.
    ASSERT_EQ(lib.Configure(MSP430_CONFIGURE_INTERFACE, MSP430_INTERFACE_SPY_BI_WIRE), 0);
    ASSERT_EQ(lib.Configure(MSP430_CONFIGURE_LOCKED_SEGMENT, 1), 0);
    EXPECT_NE(
        Sim({"show"}).out.find("connection: open (Spy-Bi-Wire, locked segment writable, device open)\n"),
        std::string::npos);
    ASSERT_EQ(lib.Close(0), 0);
    // Taken once after closing and used for three checks; the dump in between does not alter it.
    auto show = Sim({"show"}).out;
    EXPECT_NE(show.find("connection: closed\n"), std::string::npos) << show;
    EXPECT_EQ(Dump("0xC100", "2"), "0C100: 01 02\n");
    // The record of the last reset and the running CPU outlive the connection, as they belong to
    // the chip.
    EXPECT_NE(show.find("last reset: method 2 (RST/NMI pin), execute 1, release 1, running\n"),
              std::string::npos);
    EXPECT_NE(show.find("CPU: running, PC 0x0FFFF"), std::string::npos) << show;
}

TEST_F(CommandAndLibrary, TraceRecordsEveryCallAndInjectedFailures)
{
    NewChip();
    // Planned for the second EraseCheck, so the first one must pass and use up one count.
    ASSERT_EQ(Sim({"set", "trace=on", "fail=MSP430_EraseCheck:2"}).exitCode, 0);
    auto& lib = Open();
    EXPECT_EQ(lib.Configure(MSP430_CONFIGURE_INTERFACE, MSP430_INTERFACE_JTAG_ON_SBW_CHIP), 0);
    EXPECT_EQ(lib.EraseCheck(0xC000, 16384), 0);
    // 0x1000 plus 192 is 0x10C0, so the range stops just before the calibration and is blank.
    // Nothing but the planned failure can make this check fail.
    EXPECT_NE(lib.EraseCheck(0x1000, 192), 0);
    // Kept in a variable because a second reading would not give it again; the text below is asked
    // for with it.
    const int32_t number = lib.Error_Number();
    EXPECT_EQ(number, MSP430_ERR_COMMUNICATION);
    const std::string text = lib.Error_String(number);
    EXPECT_NE(text.find("simulated failure of MSP430_EraseCheck"), std::string::npos) << text;
    EXPECT_EQ(lib.Erase(MSP430_ERASE_ALL, 0xFFFE, 2), 0);
    char buffer[4];
    EXPECT_EQ(lib.Memory(0xFFFC, buffer, 4, MSP430_MEMORY_READ), 0);
    EXPECT_EQ(lib.Close(0), 0);
    // Error_Number and Error_String are calls too and have their own lines, which is why the text
    // just read is placed in the expected trace. Addresses are written in hex and lengths in
    // decimal.
    EXPECT_EQ(Sim({"trace"}).out, "MSP430_Initialize(\"USB\") = 0\n"
                                  "MSP430_VCC(3000) = 0\n"
                                  "MSP430_OpenDevice(\"DEVICE_UNKNOWN\", \"\", 0, 0, 0) = 0\n"
                                  "MSP430_Configure(8, 2) = 0\n"
                                  "MSP430_EraseCheck(0xC000, 16384) = 0\n"
                                  "MSP430_EraseCheck(0x1000, 192) = -1\n"
                                  "MSP430_Error_Number() = 35\n"
                                  "MSP430_Error_String(35) = \"" +
                                      text +
                                      "\"\n"
                                      "MSP430_Erase(2, 0xFFFE, 2) = 0\n"
                                      "MSP430_Memory(0xFFFC, 4, 1) = 0\n"
                                      "MSP430_Close(0) = 0\n");
    ASSERT_EQ(Sim({"trace", "clear"}).exitCode, 0);
    // Still traced but now empty: neither stream says anything, which sets this apart from tracing
    // being off.
    EXPECT_EQ(Sim({"trace"}).out, "");
    EXPECT_EQ(Sim({"trace"}).err, "");
    // With tracing off an empty trace says why, beside the trace.
    ASSERT_EQ(Sim({"set", "trace=off"}).exitCode, 0);
    // The hint goes to the error stream, so a script that reads the trace still gets an empty one.
    const ProgramResult off = Sim({"trace"});
    EXPECT_EQ(off.out, "");
    EXPECT_EQ(off.err, "msp430sim: tracing is off, so no call is recorded; \"msp430sim set trace=on\" turns it on.\n");
    // The failure happened once and is used up.
    EXPECT_NE(Sim({"show"}).out.find("pending failure: none\n"), std::string::npos);
}

TEST_F(CommandAndLibrary, ADamagedStateFailsTheCallWithItsReason)
{
    NewChip();
    // Written over the file behind the program's back, after a good chip was made.
    simtest::WriteFile(m_state.path() / "chip.state", "garbage\n");
    auto& lib = simtest::CurrentLibrary();
    EXPECT_NE(lib.Open("USB"), 0);
    EXPECT_EQ(lib.Error_Number(), MSP430_ERR_INTERNAL);
    const std::string text = lib.LastError();
    EXPECT_NE(text.find("chip.state"), std::string::npos) << text;
    EXPECT_NE(text.find("damaged"), std::string::npos) << text;
    // The program meets the same damage and names the command that gets out of it.
    auto r = Sim({"show"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("msp430sim new NAME"), std::string::npos) << r.err;
    // ... which is the way out.
    NewChip();
    EXPECT_EQ(Sim({"show"}).exitCode, 0);
    // The library loaded before the damage opens again without being reloaded, so it reads the
    // state anew.
    EXPECT_EQ(lib.Open("USB"), 0);
}

TEST_F(CommandAndLibrary, TextsInTheTraceStayOnTheirLine)
{
    NewChip();
    ASSERT_EQ(Sim({"set", "trace=on"}).exitCode, 0);
    auto& lib = simtest::CurrentLibrary();
    // The name holds quotes, a line break and a backslash, each of which could break a trace line
    // apart or make its end unclear.
    EXPECT_EQ(lib.Open("LPT\"1\"\n\\x"), -1);
    // As printed, the quote and the backslash each get a backslash in front and the line break
    // becomes \n, so one call stays one line.
    EXPECT_EQ(Sim({"trace"}).out, "MSP430_Initialize(\"LPT\\\"1\\\"\\n\\\\x\") = -1\n");
}

TEST_F(CommandAndLibrary, AnUnusableStateFolderFailsTheCallWithItsReason)
{
    // A plain file stands where a parent folder is needed, so creating the folder below it fails
    // for every user, root included.
    simtest::WriteFile(m_state.path() / "file", "");
    const std::string folder = (m_state.path() / "file" / "state").string();
    // Changes the test process's own environment, because the library runs inside it; the program
    // below is given the same folder in its command line.
    setenv("MSP430SIM_STATE", folder.c_str(), 1);
    auto& lib = simtest::CurrentLibrary();
    EXPECT_NE(lib.Open("USB"), 0);
    EXPECT_EQ(lib.Error_Number(), MSP430_ERR_INTERNAL);
    const std::string text = lib.LastError();
    // The message must name the folder, since the setting that leads there is easily mistyped.
    EXPECT_NE(text.find("Cannot create the folder \"" + folder + "\""), std::string::npos) << text;
    auto r = simtest::RunProgram(MSP430SIM_PATH, {"show"}, "MSP430SIM_STATE=" + simtest::ShellQuoted(folder));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(folder), std::string::npos) << r.err;
}

}  // namespace

// A part made with two id words: the chip carries the one asked for, the
// state file keeps it, and show says it.
TEST_F(Command, NewTakesThePartsOtherIdWord)
{
    // This part has the id words 0x69F1 and 0x6CF1; the second is asked for by its value.
    auto r = Sim({"new", "MSP430F169", "id=6CF1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The word lies in memory low byte first, so 0x6CF1 is read as F1 6C, and show gives the bytes
    // in that order as 0xF16C.
    EXPECT_NE(Dump("0FF0", "2").find("F1 6C"), std::string::npos) << Dump("0FF0", "2");
    // The state names the word when it is not the part's usual one, so that a later run still has
    // it.
    EXPECT_NE(StateFile().find("id_word 6CF1\n"), std::string::npos) << StateFile();
    EXPECT_NE(Sim({"show"}).out.find("device id: 0xF16C"), std::string::npos) << Sim({"show"}).out;
    // Made again without id=, the part takes its usual word 0x69F1, and the earlier choice must
    // not linger.
    NewChip("MSP430F169");
    EXPECT_NE(Dump("0FF0", "2").find("F1 69"), std::string::npos) << Dump("0FF0", "2");
    // With the usual word the entry is left out of the state altogether.
    EXPECT_EQ(StateFile().find("id_word"), std::string::npos);
}
