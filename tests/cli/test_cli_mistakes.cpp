// The slips of a user that used to cost a chip: a file with nothing for it,
// a mistyped calibration range, a serial number where something else lives,
// a verify whose read failed, another chip on the probe than the one chosen.
// Each must leave the chip as it was and end with a non-zero exit code.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "sim_fixture.h"

namespace {

const std::string key_wait = "Press any key to continue . . .\n";
const std::vector<std::string> g2553 = {"/p=USB", "/d=MSP430G2553"};

std::vector<std::string> with(std::vector<std::string> base, const std::vector<std::string>& extra)
{
    base.insert(base.end(), extra.begin(), extra.end());
    return base;
}

class Mistakes : public SimSession
{
protected:
    // The chip as a test leaves it: its code and information memories.
    struct chip_bytes
    {
        bytes code, info;
        bool operator==(const chip_bytes&) const = default;
    };
    chip_bytes chip()
    {
        return {code(), info()};
    }

    // Runs zelkon-cli on a trace emptied first, its warnings on standard
    // error left to the test.
    process_result run(const std::vector<std::string>& args)
    {
        sim({"trace", "clear"});
        return run_process(program, args, dir.str(), env);
    }

    void write_text(const std::string& name, const std::string& text)
    {
        std::ofstream(dir.file(name), std::ios::binary) << text;
    }
};

}  // namespace

TEST_F(Mistakes, FileWithNothingForTheChipLeavesItUntouched)
{
    sim({"poke", "C000", "12", "34"});
    const chip_bytes before = chip();
    write_text("empty.hex", "");
    write_text("notes.hex", "build notes: flash app.hex, not this\n");
    write_text("blank.txt", "q\n");
    // Only bytes in RAM: nothing for the code or information memory.
    write_text("ram.hex", ":0402000001020304F0\n:00000001FF\n");
    for (const char* name : {"empty.hex", "notes.hex", "blank.txt", "ram.hex"})
        for (const auto& switches : std::vector<std::vector<std::string>>{{"/eall", "/w", "/v", "/li"}, {"/v"}})
        {
            SCOPED_TRACE(std::string(name) + " " + switches.front());
            const process_result r = cli(with(g2553, with({"/f=" + std::string(name)}, switches)));
            EXPECT_EQ(r.exit_code, 1) << r.out;
            EXPECT_TRUE(r.out.starts_with("ERROR: ") || r.out.find("\nERROR: ") != std::string::npos) << r.out;
            EXPECT_TRUE(r.out.ends_with(key_wait)) << r.out;
            EXPECT_EQ(r.out.find("Wrote file"), std::string::npos) << r.out;
            EXPECT_EQ(trace(), std::vector<std::string>{}) << "the probe is not even opened";
            EXPECT_TRUE(chip() == before);
        }
    // The file's own words when it is read but holds nothing.
    const process_result r = cli(with(g2553, {"/f=empty.hex", "/eall", "/w", "/li"}));
    EXPECT_NE(r.out.find("ERROR: The file \"empty.hex\" holds no data for the device's memories\n"
                         "The device was not touched.\n"),
              std::string::npos)
        << r.out;

    // A missing file is named before the board is powered.
    const process_result missing = cli(with(g2553, {"/f=gone.hex", "/eall", "/w", "/li"}));
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_TRUE(missing.out.starts_with("ERROR: Could not open input file!\n")) << missing.out;
    EXPECT_EQ(trace(), std::vector<std::string>{});
}

TEST_F(Mistakes, CalibrationRangeThatIsNotStartColonEndIsRefusedBeforeTheProbeOpens)
{
    make_image("app.hex", pattern(info_size, 3, 1), pattern(code_size, 5, 2));
    const chip_bytes before = chip();
    for (const char* range : {"/cal=10C0-10FF", "/cal=0x10C0", "/cal=0x10C0:", "/cal=10FF:10C0"})
    {
        SCOPED_TRACE(range);
        const process_result r = cli(with(g2553, {"/f=app.hex", "/eall", "/w", range}));
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_TRUE(r.out.starts_with("ERROR: Invalid calibration range in \"" + std::string(range) + "\" ("))
            << r.out;
        EXPECT_EQ(trace(), std::vector<std::string>{});
        EXPECT_TRUE(chip() == before);
    }
    // A well-formed range outside both memories stops before the probe opens too.
    const process_result r = cli(with(g2553, {"/f=app.hex", "/eall", "/w", "/cal=0x0000:0x000F"}));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.out.starts_with("ERROR: Could not read calibration memory!\nThe range 0x0000-0x000F lies in "
                                  "neither the code nor the information memory.\n"))
        << r.out;
    EXPECT_EQ(trace(), std::vector<std::string>{});
}

TEST_F(Mistakes, EraseThatTakesTheFactoryCalibrationIsWarnedOnStandardError)
{
    make_image("app.hex", pattern(info_size, 3, 1), pattern(code_size, 5, 2));
    make_image("code.hex", {}, pattern(code_size, 5, 2));
    const std::string erases = "WARNING: This session erases the factory calibration of the MSP430G2553 "
                               "(0x10C0-0x10FF), which no file holds a copy of. Give /li to keep it locked, "
                               "or /cal=0x10C0:0x10FF with /w to keep its bytes.\n";
    const std::string writes_over = "WARNING: This session writes over the factory calibration of the "
                                    "MSP430G2553 (0x10C0-0x10FF)";
    struct warn_case
    {
        std::vector<std::string> switches;
        std::string warning;  // "" none
    };
    const warn_case cases[] = {
        {{"/eall"}, erases},
        {{"/eall", "/w", "/f=code.hex"}, erases},
        {{"/w", "/f=app.hex"}, writes_over},
        {{"/eall", "/li"}, ""},
        {{"/eall", "/w", "/f=app.hex", "/cal=0x10C0:0x10FF"}, ""},
        {{"/ec"}, ""},
        {{"/w", "/f=code.hex"}, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.switches.front() + " " + c.switches.back());
        sim({"new", "MSP430G2553"});
        const process_result r = run(with(g2553, c.switches));
        EXPECT_EQ(r.exit_code, 0) << r.out;
        if (c.warning.empty())
            EXPECT_EQ(r.err.find("factory calibration"), std::string::npos) << r.err;
        else
            EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
        // The transcript on standard output is as it was.
        EXPECT_EQ(r.out.find("WARNING: This session"), std::string::npos) << r.out;
    }
    // FRAM parts keep their calibration where no erase reaches.
    sim({"new", "MSP430FR2433"});
    const process_result r = run({"/p=USB", "/d=MSP430FR2433", "/eall"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.err.find("factory calibration"), std::string::npos) << r.err;
}

TEST_F(Mistakes, SerialNumberWhereItWouldBeLostOrDoHarmIsRefused)
{
    // The image leaves the accepted places blank.
    make_image("app.hex", with_blank(pattern(info_size, 3, 1), 0xBC),
               with_blank(pattern(code_size, 5, 2), 0xFFFA - code_start));
    struct serial_case
    {
        const char* chip;
        std::vector<std::string> switches;
        std::string error;  // "" accepted
    };
    const serial_case cases[] = {
        {"MSP430G2553", {"/serial=0x10FC", "/cal=0x10C0:0x10FF"},
         "Serial number address 0x10FC overlaps the calibration range 0x10C0-0x10FF that the session "
         "preserves (4 bytes)"},
        {"MSP430G2553", {"/serial=0x10BE", "/cal=0x10C0:0x10FF"},
         "Serial number address 0x10BE overlaps the calibration range 0x10C0-0x10FF that the session "
         "preserves (4 bytes)"},
        {"MSP430G2553", {"/serial=0x10BC", "/cal=0x10C0:0x10FF"}, ""},
        // Starting on the range's last byte is still over it.
        {"MSP430G2553", {"/serial=0x10DF", "/cal=0x10C0:0x10DF"},
         "Serial number address 0x10DF overlaps the calibration range 0x10C0-0x10DF that the session "
         "preserves (4 bytes)"},
        {"MSP430G2553", {"/serial=0xFFFC"},
         "Serial number address 0xFFFC overlaps the reset vector at 0xFFFE-0xFFFF (4 bytes)"},
        {"MSP430G2553", {"/serial=0xFFFB"}, "Serial number address 0xFFFB overlaps the reset vector at "
                                            "0xFFFE-0xFFFF (4 bytes)"},
        {"MSP430G2553", {"/serial=0xFFFA"}, ""},
        {"MSP430FR2433", {"/serial=0xFF80"},
         "Serial number address 0xFF80 overlaps the JTAG signature at 0xFF80-0xFF83, where a number can "
         "lock JTAG for good (4 bytes)"},
        {"MSP430FR2433", {"/serial=0xFF82:be"},
         "Serial number address 0xFF82 overlaps the JTAG signature at 0xFF80-0xFF83, where a number can "
         "lock JTAG for good (4 bytes)"},
        {"MSP430FR2433", {"/serial=0xFF83"},
         "Serial number address 0xFF83 overlaps the JTAG signature at 0xFF80-0xFF83, where a number can "
         "lock JTAG for good (4 bytes)"},
        {"MSP430FR2433", {"/serial=0xFF7C"}, ""},
        // Code goes on above 64 KiB: a number at 0xFFFF is inside the flash
        // and over the reset vector's high byte.
        {"MSP430F5529", {"/serial=0xFFFF"},
         "Serial number address 0xFFFF overlaps the reset vector at 0xFFFE-0xFFFF (4 bytes)"},
    };
    write_text("f5529.hex", ":014400004279\n:00000001FF\n");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.switches.front());
        sim({"new", c.chip});
        write_text("serial.txt", "0x55555555\n");
        const std::string file = std::string(c.chip) == "MSP430G2553"   ? "/f=app.hex"
                                 : std::string(c.chip) == "MSP430F5529" ? "/f=f5529.hex"
                                                                        : "/f=fram.hex";
        if (file == "/f=fram.hex")
        {
            ScriptedMessageBox boxes;
            CHexFile image(&boxes);
            bytes fram_code(0x3C00, 0xFF);
            fram_code[0] = 0x42;
            image.SetDataWindow(0x1800, 0);
            image.SetProgWindow(0xC400, 0x3C00);
            bytes no_info(1, 0xFF);
            ASSERT_EQ(image.WriteIntelHex(dir.file("fram.hex"), no_info.data(), fram_code.data()), 1);
        }
        const process_result r = run(with({"/p=USB", std::string("/d=") + c.chip},
                                          with({file, "/w", "/serialfile=serial.txt"}, c.switches)));
        if (c.error.empty())
        {
            EXPECT_EQ(r.exit_code, 0) << r.out;
            EXPECT_EQ(dir.read("serial.txt"), "1431655766\n");
            continue;
        }
        EXPECT_EQ(r.exit_code, 1) << r.out;
        EXPECT_EQ(r.out, "ERROR: " + c.error + "\nThe device was not touched.\n" + key_wait);
        EXPECT_EQ(trace(), std::vector<std::string>{});
        EXPECT_EQ(dir.read("serial.txt"), "0x55555555\n") << "no number is taken";
    }
}

TEST_F(Mistakes, VerifyWhoseReadFailsReportsTheFailedRead)
{
    make_image("chip.hex", pattern(info_size, 3, 1), pattern(code_size, 5, 2));
    sim({"load", "chip.hex"});
    sim({"set", "fail=VerifyMem:1"});
    const process_result r = cli(with(g2553, {"/f=chip.hex", "/v"}));
    EXPECT_EQ(r.exit_code, 1);
    const std::vector<std::string> t = trace();
    ASSERT_GE(t.size(), 4u);
    // The failed verify of the information memory, its error, the close:
    // nothing is verified or read after it.
    EXPECT_TRUE(t[t.size() - 4].starts_with("MSP430_VerifyMem(0x1000, 256) = -1")) << t[t.size() - 4];
    EXPECT_TRUE(t[t.size() - 3].starts_with("MSP430_Error_Number() = ")) << t[t.size() - 3];
    EXPECT_EQ(t.back(), "MSP430_Close(0) = 0");
    const std::string error_line = t[t.size() - 2];
    const std::string text = error_line.substr(error_line.find(" = \"") + 4);
    EXPECT_TRUE(r.out.ends_with("ERROR: Verification failed\nJTAG DLL had this to say: " +
                                text.substr(0, text.size() - 1) + "\n" + key_wait))
        << r.out;
    EXPECT_EQ(r.out.find("First difference"), std::string::npos) << r.out;
}

// A few parts of each family, flash and FRAM: the chip attached (with the
// id word it carries where its part has two), the part chosen with /d=, and
// what the library's identification says of them. Parts that share an id
// word are told apart by fuses, config or revision; a family entry covers
// its parts as far as its main memory reaches.
TEST_F(Mistakes, ChipOnTheProbeThatIsNotTheChosenPartStopsTheSession)
{
    struct id_case
    {
        const char* attached;
        const char* id_word;  // "" the part's first
        const char* chosen;
        std::string mismatch;  // "" they pass for the same part
    };
    const id_case cases[] = {
        {"MSP430F149", "", "MSP430F149", ""},
        {"MSP430F169", "69F1", "MSP430F169", ""},
        {"MSP430F169", "6CF1", "MSP430F169", ""},
        {"MSP430G2553", "", "MSP430G2553", ""},
        {"MSP430F1121", "", "MSP430F1101", ""},  // one family entry, its main memory holds both
        {"MSP430F5529", "", "MSP430F5529", ""},
        {"MSP430FR2433", "", "MSP430FR2433", ""},
        {"MSP430F133", "", "MSP430F149",
         "The chip on the probe is not an MSP430F149: the library identifies it as MSP430F133."},
        {"MSP430F147", "", "MSP430F149",
         "The chip on the probe is not an MSP430F149: the library identifies it as MSP430F147."},
        {"MSP430G2553", "", "MSP430G2452",
         "The chip on the probe is not an MSP430G2452: the library identifies it as MSP430G2xx3."},
        {"MSP430F1121", "", "MSP430F149",
         "The chip on the probe is not an MSP430F149: the library identifies it as MSP430F11x1."},
        {"MSP430F417", "13F4", "MSP430F417",
         "The chip on the probe is not an MSP430F417: the library identifies it as MSP430F41x, whose main "
         "memory 0xE000-0xFFFF does not hold the MSP430F417's code 0x8000-0xFFFF."},
        {"MSP430F5529", "", "MSP430F6779",
         "The chip on the probe is not an MSP430F6779: the library identifies it as MSP430F5529."},
        {"MSP430FR5969", "", "MSP430FR2433",
         "The chip on the probe is not an MSP430FR2433: the library identifies it as MSP430FR5969."},
        {"MSP430G2553", "", "MSP430F2274",
         "The chip on the probe is not an MSP430F2274: the library identifies it as MSP430G2xx3."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.attached) + " " + c.id_word + " as " + c.chosen);
        std::vector<std::string> make = {"new", c.attached};
        if (*c.id_word)
            make.push_back(std::string("id=") + c.id_word);
        sim(make);
        sim({"set", "trace=on"});
        const bytes before = dump(0x1000, 0x100);
        const std::vector<std::string> session = {"/p=USB", std::string("/d=") + c.chosen, "/eall", "/li"};
        process_result r = run(session);
        const std::vector<std::string> t = trace();
        ASSERT_GE(t.size(), connect_trace.size());
        EXPECT_EQ(std::vector<std::string>(t.begin(), t.begin() + connect_trace.size()), connect_trace);
        if (c.mismatch.empty())
        {
            EXPECT_EQ(r.exit_code, 0) << r.out;
            continue;
        }
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find("WARNING: " + c.mismatch + "\n"), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.ends_with("ERROR: " + c.mismatch +
                                    "\nThe device was not touched. Choose the part on the probe with /d=, or "
                                    "give /anydevice to go on with it as the chosen part.\n" +
                                    key_wait))
            << r.out;
        EXPECT_EQ(std::vector<std::string>(t.begin() + connect_trace.size(), t.end()),
                  std::vector<std::string>{"MSP430_Close(0) = 0"})
            << "nothing erased";
        EXPECT_EQ(dump(0x1000, 0x100), before) << "the chip is as it was";

        // The user who means it goes on, warned.
        r = run(with(session, {"/anydevice"}));
        EXPECT_NE(r.err.find("WARNING: " + c.mismatch + "\n"), std::string::npos) << r.err;
        bool erased = false;
        for (const std::string& line : trace())
            erased = erased || line.starts_with("MSP430_Erase(2, ");
        EXPECT_TRUE(erased);
    }
}

// The identification fails closed: a failed call stops the session before
// anything is erased, and a failed read later in the session does not let a
// wrong chip through.
TEST_F(Mistakes, AFailedIdentificationStopsBeforeTheErase)
{
    sim({"new", "MSP430FR5969"});
    sim({"set", "trace=on"});
    sim({"poke", "4400", "12", "34"});
    const bytes before = dump(0x4400, 0x100);
    write_text("f5529.hex", ":024400005678EC\n:00000001FF\n");
    const std::vector<std::string> session = {"/p=USB", "/d=MSP430F5529", "/eall", "/f=f5529.hex", "/w", "/v"};

    sim({"set", "fail=GetFoundDevice:1"});
    process_result r = run(session);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("ERROR: Cannot identify a device\nJTAG DLL had this to say: "), std::string::npos) << r.out;
    for (const std::string& line : trace())
        EXPECT_FALSE(line.starts_with("MSP430_Erase(")) << line;
    EXPECT_EQ(dump(0x4400, 0x100), before);

    sim({"set", "fail=Memory:1"});
    r = run(session);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("ERROR: The chip on the probe is not an MSP430F5529: the library identifies it as "
                         "MSP430FR5969.\n"),
              std::string::npos)
        << r.out;
    for (const std::string& line : trace())
        EXPECT_FALSE(line.starts_with("MSP430_Erase(")) << line;
    EXPECT_EQ(dump(0x4400, 0x100), before);
}

// /anydevice takes another part's image to the chip, but the JTAG lock guard
// looks at the chip found: an FR5969 with a flash part chosen keeps its
// signature at 0xFF80, and the image's lock words there are refused.
TEST_F(Mistakes, AnyDeviceStillGuardsTheFoundChipsJtagSignature)
{
    sim({"new", "MSP430FR5969"});
    sim({"set", "trace=on"});
    const bytes before = dump(0xFF80, 0x80);
    write_text("lock.hex", ":04FF80005555555529\n:02FFFE000044BD\n:00000001FF\n");
    const process_result r =
        run({"/p=USB", "/d=MSP430F2274", "/anydevice", "/li", "/eall", "/f=lock.hex", "/w"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("WARNING: The chip on the probe is not an MSP430F2274: the library identifies it as "
                         "MSP430FR5969.\n"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(r.out.ends_with("ERROR: The file would lock JTAG: it holds 0x5555 0x5555 at the JTAG signature "
                                "0xFF80.\nThe device was not touched; give /blowjtag to write it.\n" +
                                key_wait))
        << r.out;
    for (const std::string& line : trace())
        EXPECT_FALSE(line.starts_with("MSP430_Erase(") || line.starts_with("MSP430_Memory(0xFF80")) << line;
    EXPECT_EQ(dump(0xFF80, 0x80), before);
    EXPECT_EQ(sim({"show"}).find("fuse: blown"), std::string::npos);
}
