// The slips of a user that a first round of checks still let through: a
// text image with garbage in it, a binary image made for another part, a
// serial number over the image's own bytes, a locked segment the image
// writes into. Each ends before the probe is opened (or before anything is
// erased), with exit code 1, the chip, the serial file and the record as
// they say.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "log_records.h"
#include "sim_fixture.h"

namespace {

const std::string key_wait = "Press any key to continue . . .\n";
const std::string untouched = "The device was not touched.";

std::vector<std::string> with(std::vector<std::string> base, const std::vector<std::string>& extra)
{
    base.insert(base.end(), extra.begin(), extra.end());
    return base;
}

class Slips : public SimSession
{
protected:
    struct chip_bytes
    {
        bytes code, info;
        bool operator==(const chip_bytes&) const = default;
    };
    // The chip's code memory where the test put it, and its information memory.
    int32_t chip_code_start = code_start;
    int32_t chip_code_size = code_size;
    chip_bytes chip() { return {dump(chip_code_start, chip_code_size), info()}; }

    void write_text(const std::string& name, const std::string& text)
    {
        std::ofstream(dir.file(name), std::ios::binary) << text;
    }

    // A binary image of length bytes, 0xFF but for the given bytes.
    void write_binary(const std::string& name, size_t length, const std::vector<std::pair<size_t, int>>& set)
    {
        std::string image(length, '\xFF');
        for (const auto& [at, value] : set)
            image[at] = static_cast<char>(value);
        write_text(name, image);
    }

    // A refused session: exit 1, the transcript, nothing traced, the chip as
    // it was, and one record of the failure naming the same error.
    void expect_refused(const std::vector<std::string>& args, const std::string& transcript)
    {
        const chip_bytes before = chip();
        std::filesystem::remove(dir.file("run.log"));
        const process_result r = cli(with(args, {"/log=run.log"}));
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, transcript);
        EXPECT_EQ(trace(), std::vector<std::string>{}) << "the probe is not even opened";
        EXPECT_TRUE(chip() == before);
        const auto records = log_records(dir.file("run.log"));
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].at("result"), "failed");
        EXPECT_EQ(records[0].at("exit_code"), "1");
        EXPECT_EQ(records[0].at("steps"), "") << "no step ran";
    }
};

}  // namespace

TEST_F(Slips, TextImageWithAnythingButBytesIsRefusedWithItsPlace)
{
    sim({"poke", "C000", "12", "34"});
    struct text_case
    {
        std::string content;
        std::string fault;
    };
    const text_case cases[] = {
        {"@C000\n31 40 00 04 GG\nq\n", "line 2, column 13: the character \"G\" is not a hex digit."},
        {"@C000\n31 40\nB\nq\n", "line 3, column 1: a byte is two hex digits, not 1."},
        {"@C000\r\n3140\r\nq\r\n", "line 2, column 1: a byte is two hex digits, not 4."},
        {"@C000 // reset\n31 40\nq\n", "line 1, column 7: the character \"/\" is not a hex digit."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.content);
        write_text("app.txt", c.content);
        const std::string text = "Error in TI-TXT file \"app.txt\", " + c.fault;
        expect_refused({"/p=USB", "/d=MSP430G2553", "/f=app.txt", "/eall", "/w", "/v", "/li"},
                       "[Error in file] " + text + "\nERROR: Could not open input file!\n" +
                           "The file reader had this to say about \"app.txt\": " + text + "\n" + key_wait);
    }
}

TEST_F(Slips, BinaryImageOfAnotherLengthIsRefusedWithBothSizes)
{
    const std::string cause = untouched + " A binary image is a copy of the device's address space from "
                                          "address 0: make it for this part.\n";
    struct binary_case
    {
        const char* chip;
        size_t length;
        std::vector<std::pair<size_t, int>> bytes_set;
        std::string error;  // "" the session goes on
    };
    const binary_case cases[] = {
        {"MSP430G2553",
         0x4000,
         {{0x1000, 0x11}},
         "The binary image \"app.bin\" is 16384 bytes long, but the device's image is 65536 bytes long "
         "(addresses 0x0000-0xFFFF)"},
        {"MSP430G2553",
         0xFFFF,
         {{0xC000, 0x11}},
         "The binary image \"app.bin\" is 65535 bytes long, but the device's image is 65536 bytes long "
         "(addresses 0x0000-0xFFFF)"},
        {"MSP430F5529",
         0x10000,
         {{0x4400, 0x11}},
         "The binary image \"app.bin\" is 65536 bytes long, but the device's image is 148480 bytes long "
         "(addresses 0x0000-0x243FF)"},
        // Made for a G2553, given to a G2231: its code lies below the chip's.
        {"MSP430G2231",
         0x10000,
         {{0xC000, 0x11}, {0xC001, 0x22}, {0xFFFE, 0x00}, {0xFFFF, 0xC0}},
         "The binary image \"app.bin\" is made for another part: 2 of its bytes outside the device's "
         "memories "
         "are not 0xFF (the first at 0xC000)"},
        {"MSP430G2231",
         0x11000,
         {{0xF800, 0x11}, {0x10FFF, 0x00}},
         "The binary image \"app.bin\" is 69632 bytes long, but the device's image is 65536 bytes long "
         "(addresses 0x0000-0xFFFF), and 1 of its bytes outside the device's memories are not 0xFF (the "
         "first at 0x10FFF)"},
        // Longer, but blank where the chip has nothing: it goes on.
        {"MSP430G2231", 0x11000, {{0xF800, 0x11}}, ""},
        {"MSP430G2553", 0x10000, {{0xC000, 0x11}}, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.chip) + " " + std::to_string(c.length));
        sim({"new", c.chip});
        chip_code_start = std::string(c.chip) == "MSP430G2231"   ? 0xF800
                          : std::string(c.chip) == "MSP430F5529" ? 0x4400
                                                                 : code_start;
        chip_code_size = std::string(c.chip) == "MSP430F5529" ? 0x20000 : 0x10000 - chip_code_start;
        write_binary("app.bin", c.length, c.bytes_set);
        const std::vector<std::string> args = {
            "/p=USB", std::string("/d=") + c.chip, "/f=app.bin", "/eall", "/w", "/v", "/cal=0x10C0:0x10FF"};
        if (!c.error.empty())
        {
            expect_refused(args, "ERROR: " + c.error + "\n" + cause + key_wait);
            continue;
        }
        const process_result r = cli(args);
        EXPECT_EQ(r.exit_code, 0) << r.out;
        EXPECT_NE(r.out.find("Wrote file"), std::string::npos) << r.out;
        const size_t first = c.bytes_set.front().first;
        EXPECT_EQ(dump(static_cast<int32_t>(first), 1), bytes{0x11});
    }
}

TEST_F(Slips, SerialNumberOverTheImagesBytesOrALockedSegmentIsRefusedBeforeANumberIsTaken)
{
    // Code with its vectors, information bytes below the locked segment, a
    // blank slot at 0xC010 for the number.
    write_text("app.txt", "@1000\n11 22 33 44\n@C000\n31 40 00 04\n@C010\nFF FF FF FF\n"
                          "@FFFA\n00 C0 00 C0 00 C0\nq\n");
    write_text("locked.txt", "@10C0\n11 22\n@C000\n31 40\nq\n");
    const std::string lock_cause = "The device was not touched. Drop /li, or drop the bytes from the file "
                                   "(/cal=0x10C0:0x10FF instead of "
                                   "/li keeps the chip's own bytes there).\n";
    struct serial_case
    {
        std::vector<std::string> switches;
        std::string error;  // the whole transcript before the key wait; "" accepted
    };
    const serial_case cases[] = {
        {{"/f=app.txt", "/serial=0xC000"},
         "ERROR: Serial number address 0xC000 lies over bytes the file \"app.txt\" holds there "
         "(0xC000-0xC003: "
         "31 40 00 04), which the number would replace (4 bytes)\n" +
             untouched + "\n"},
        {{"/f=app.txt", "/serial=0xFFFA"},
         "ERROR: Serial number address 0xFFFA lies over bytes the file \"app.txt\" holds there "
         "(0xFFFA-0xFFFD: "
         "00 C0 00 C0), which the number would replace (4 bytes)\n" +
             untouched + "\n"},
        {{"/f=app.txt", "/serial=0xC002"},
         "ERROR: Serial number address 0xC002 lies over bytes the file \"app.txt\" holds there "
         "(0xC002-0xC005: "
         "00 04 -- --), which the number would replace (4 bytes)\n" +
             untouched + "\n"},
        {{"/f=app.txt", "/serial=0x1002"},
         "ERROR: Serial number address 0x1002 lies over bytes the file \"app.txt\" holds there "
         "(0x1002-0x1005: "
         "33 44 -- --), which the number would replace (4 bytes)\n" +
             untouched + "\n"},
        {{"/f=app.txt", "/li", "/serial=0x10C0"},
         "ERROR: Serial number address 0x10C0 lies in the locked information segment 0x10C0-0x10FF, which "
         "/li "
         "keeps from being written; drop /li or put the number elsewhere (4 bytes)\n" +
             untouched + "\n"},
        {{"/f=locked.txt", "/li"},
         "ERROR: The file \"locked.txt\" holds 2 bytes in the locked information segment 0x10C0-0x10FF (the "
         "first at 0x10C0), which /li keeps from being written\n" +
             lock_cause},
        {{"/f=locked.txt", "/li", "/serial=0xC010"},
         "ERROR: The file \"locked.txt\" holds 2 bytes in the locked information segment 0x10C0-0x10FF (the "
         "first at 0x10C0), which /li keeps from being written\n" +
             lock_cause},
        // Accepted: a blank slot the image keeps for the number, and /li
        // with information bytes outside the locked segment.
        {{"/f=app.txt", "/serial=0xC010"}, ""},
        {{"/f=app.txt", "/li", "/serial=0x1080"}, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.switches.back());
        sim({"new", "MSP430G2553"});
        write_text("serial.txt", "77\n");
        std::vector<std::string> args = with({"/p=USB", "/d=MSP430G2553", "/eall", "/w", "/v"}, c.switches);
        if (c.switches.back().starts_with("/serial="))
            args.push_back("/serialfile=serial.txt");
        if (!c.error.empty())
        {
            expect_refused(args, c.error + key_wait);
            EXPECT_EQ(dir.read("serial.txt"), "77\n") << "no number is taken";
            continue;
        }
        std::filesystem::remove(dir.file("run.log"));
        const process_result r = run_process(program, with(args, {"/log=run.log"}), dir.str(), env);
        EXPECT_EQ(r.exit_code, 0) << r.out;
        EXPECT_EQ(dir.read("serial.txt"), "78\n");
        const std::string place = c.switches.back().substr(8);
        EXPECT_EQ(dump(std::stoi(place, nullptr, 16), 4), (bytes{77, 0, 0, 0}));
        const auto records = log_records(dir.file("run.log"));
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].at("result"), "ok");
        EXPECT_EQ(records[0].at("serial"), "77");
    }
}

TEST_F(Slips, CalibrationRangeThatKeepsPartOfTheFactorySegmentIsWarnedNamingTheLostBytes)
{
    write_text("app.txt", "@C000\n31 40 00 04\nq\n");
    write_text("info.txt", "@10C0\n11 22\n@C000\n31 40\nq\n");
    const std::string erases = "WARNING: This session erases the factory calibration of the MSP430G2553 "
                               "(0x10C0-0x10FF), which no file holds a copy of. Give /li to keep it locked, "
                               "or /cal=0x10C0:0x10FF with /w to keep its bytes.";
    struct cal_case
    {
        std::vector<std::string> switches;
        std::string warning;  // "" none
    };
    const cal_case cases[] = {
        // The usage text's own example keeps 8 of the 64 bytes.
        {{"/f=app.txt", "/eall", "/w", "/cal=0x10F8:0x10FF"},
         erases + " /cal=0x10F8:0x10FF keeps only part of it: 56 bytes (0x10C0-0x10F7) are lost.\n"},
        {{"/f=app.txt", "/eall", "/w", "/cal=0x10D0:0x10DF"},
         erases + " /cal=0x10D0:0x10DF keeps only part of it: 48 bytes (0x10C0-0x10CF, 0x10E0-0x10FF) are "
                  "lost.\n"},
        // A range elsewhere keeps none of it.
        {{"/f=app.txt", "/eall", "/w", "/cal=0xC000:0xC003"}, erases + "\n"},
        // The file's own bytes over part of the segment, the rest kept.
        {{"/f=info.txt", "/w", "/cal=0x10C2:0x10FF"},
         "WARNING: This session writes over the factory calibration of the MSP430G2553 (0x10C0-0x10FF), "
         "which "
         "no file holds a copy of. Give /li to keep it locked, or /cal=0x10C0:0x10FF with /w to keep its "
         "bytes. "
         "/cal=0x10C2:0x10FF keeps only part of it: 2 bytes (0x10C0-0x10C1) are lost.\n"},
        {{"/f=info.txt", "/w", "/cal=0x10C0:0x10FF"}, ""},
        {{"/f=app.txt", "/eall", "/w", "/cal=0x10C0:0x10FF"}, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.switches.back());
        sim({"new", "MSP430G2553"});
        const process_result r =
            run_process(program, with({"/p=USB", "/d=MSP430G2553"}, c.switches), dir.str(), env);
        EXPECT_EQ(r.exit_code, 0) << r.out;
        std::string warnings;
        std::istringstream lines(r.err);
        for (std::string line; std::getline(lines, line);)
            if (line.starts_with("WARNING: "))
                warnings += line + "\n";
        EXPECT_EQ(warnings, c.warning);
        EXPECT_EQ(r.out.find("factory calibration"), std::string::npos) << "the transcript stays as it was";
    }
}

TEST_F(Slips, LogThatWouldLoseItsRecordOrSpoilAnotherFileIsRefusedBeforeTheProbeOpens)
{
    write_text("app.txt", "@C000\n31 40 00 04\nq\n");
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.file("logs"));
    struct log_case
    {
        std::string log;
        std::string error;
    };
    const log_case cases[] = {
        {"app.txt", "The session log \"app.txt\" is the programming file given with /f=: the record would be "
                    "appended to the image"},
        {"./app.txt",
         "The session log \"./app.txt\" is the programming file given with /f=: the record would be "
         "appended to the image"},
        {"serial.txt",
         "The session log \"serial.txt\" is the serial number file given with /serialfile=: the "
         "record would spoil the numbers"},
        {"fifo", "The session log \"fifo\" is a named pipe, not a regular file: its record could be lost"},
        {"logs", "Could not open the session log \"logs\" (Is a directory)"},
        {"/dev/null",
         "The session log \"/dev/null\" is a device, not a regular file: its record could be lost"},
    };
    const bytes before = code();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.log);
        write_text("serial.txt", "77\n");
        const std::string image = dir.read("app.txt");
        const process_result r = cli({"/p=USB", "/d=MSP430G2553", "/f=app.txt", "/eall", "/w",
                                      "/serial=0xC010", "/serialfile=serial.txt", "/log=" + c.log});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "ERROR: " + c.error + "\n" + key_wait);
        EXPECT_EQ(trace(), std::vector<std::string>{});
        EXPECT_EQ(code(), before);
        EXPECT_EQ(dir.read("serial.txt"), "77\n");
        EXPECT_EQ(dir.read("app.txt"), image);
    }
    // The file a read is to create, named as the log too.
    const process_result read = cli({"/p=USB", "/d=MSP430G2553", "/f=dump.txt", "/rc", "/log=./dump.txt"});
    EXPECT_EQ(read.exit_code, 1);
    EXPECT_EQ(read.out,
              "ERROR: The session log \"./dump.txt\" is the programming file given with /f=: the record "
              "would be appended to the image\n" +
                  key_wait);
    EXPECT_FALSE(std::filesystem::exists(dir.file("dump.txt")));
    // Standard output given as the log, here a pipe the test reads: the
    // record follows the transcript.
    const process_result r =
        cli({"/p=USB", "/d=MSP430G2553", "/f=app.txt", "/eall", "/w", "/log=/dev/stdout"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("\"result\":\"ok\",\"signal\":null,\"error\":null,\"exit_code\":0,\"ms\":"),
              std::string::npos)
        << r.out;
    // The library reports the G2553 under its family entry.
    EXPECT_TRUE(r.out.ends_with(",\"chip_found\":\"MSP430G2xx3\"}\n")) << r.out;
}

TEST_F(Slips, StationSettingIsReadWithoutRegardToCaseAndEveryLineNotUnderstoodIsNamed)
{
    write_text("app.txt", "@C000\n31 40 00 04\nq\n");
    std::filesystem::create_directories(dir.file("config/zelkon"));
    const std::string conf = dir.file("config/zelkon/target.conf");
    env["XDG_CONFIG_HOME"] = dir.file("config");
    env["MSP430_TARGET_LIBRARY"] = "";
    struct setting_case
    {
        std::string text;
        bool refused;
        std::string named;  // standard error's lines about the setting
    };
    const setting_case cases[] = {
        {"simulator=Refuse\n", true, ""},
        {"SIMULATOR=refuse\n", true, ""},
        {"  Simulator = REFUSE   # station 3\n", true, ""},
        {"# station 3\n\nLibrary=Simulator\nsimulator=refuse\n", true, ""},
        {"simulator=refused\n", false,
         "zelkon-cli: " + conf +
             ":1: \"simulator=refused\" is not understood and is ignored (the only value of "
             "simulator is refuse)\n"},
        {"# station 3\nsimulator refuse\nsimulatr=refuse\nlibrary=\n", false,
         "zelkon-cli: " + conf +
             ":2: \"simulator refuse\" is not understood and is ignored (a setting is "
             "key=value)\n"
             "zelkon-cli: " +
             conf +
             ":3: \"simulatr=refuse\" is not understood and is ignored (the keys are "
             "library, simulator and bsl_password)\n"
             "zelkon-cli: " +
             conf + ":4: \"library=\" is not understood and is ignored (the value is missing)\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        write_text("config/zelkon/target.conf", c.text);
        std::filesystem::remove(dir.file("run.log"));
        sim({"trace", "clear"});
        const process_result r =
            run_process(program, {"/p=USB", "/d=MSP430G2553", "/f=app.txt", "/eall", "/w", "/log=run.log"},
                        dir.str(), env);
        std::string named;
        std::istringstream lines(r.err);
        for (std::string line; std::getline(lines, line);)
            if (line.find("target.conf:") != std::string::npos)
                named += line + "\n";
        EXPECT_EQ(named, c.named);
        const auto records = log_records(dir.file("run.log"));
        ASSERT_EQ(records.size(), 1u);
        if (c.refused)
        {
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_TRUE(
                r.out.starts_with("ERROR: The simulated probe and chip are refused here (simulator=refuse "
                                  "in " +
                                  conf + "), but they are the target library: "))
                << r.out;
            EXPECT_EQ(trace(), std::vector<std::string>{});
            EXPECT_EQ(records[0].at("result"), "failed");
        }
        else
        {
            EXPECT_EQ(r.exit_code, 0) << r.out;
            EXPECT_EQ(records[0].at("result"), "ok");
        }
    }
}

TEST_F(Slips, ImageThatSetsTheJtagPasswordIsRefusedUnlessAskedAndTheChipOpensWithItsPassword)
{
    sim({"new", "MSP430FR2433"});
    sim({"set", "trace=on"});
    chip_code_start = 0xC400;
    chip_code_size = 0x3C00;
    // Code, the password signature with two words (0x1234, 0xABCD), the reset vector.
    write_text("pw.txt", "@C400\n31 40 00 24\n@FF80\nAA AA 02 00 FF FF FF FF 34 12 CD AB\n@FFFE\n00 C4\nq\n");
    write_text("pw.key", "1234 ABCD\n");
    const std::vector<std::string> fr = {"/p=USB", "/d=MSP430FR2433"};
    expect_refused(
        with(fr, {"/f=pw.txt", "/eall", "/w", "/v"}),
        "ERROR: The file would lock JTAG with a password: it holds 0xAAAA at the JTAG signature 0xFF80 "
        "(a password of 2 words).\nThe device was not touched; give /setpassword to write it, and the "
        "password with /password= to open the chip afterwards.\n" +
            key_wait);

    // Asked for: written, and from then on the chip opens only to its password.
    process_result r = cli(with(fr, {"/f=pw.txt", "/eall", "/w", "/v", "/setpassword"}));
    ASSERT_EQ(r.exit_code, 0) << r.out;
    r = cli(with(fr, {"/bc"}));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("ERROR: Cannot identify a device\nJTAG DLL had this to say: "), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\nThe chip's JTAG is locked by a password: give it with /password=.\n"),
              std::string::npos)
        << r.out;

    struct given_case
    {
        std::string password;
        int exit_code;
    };
    const given_case cases[] = {
        {"/password=1234ABCD", 0}, {"/password=0x1234,abcd", 0}, {"/password=@pw.key", 0},
        {"/password=1234ABCE", 1}, {"/password=1234", 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.password);
        std::filesystem::remove(dir.file("run.log"));
        r = cli(with(fr, {"/f=back.txt", "/rc", c.password, "/log=run.log"}));
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
        const std::string record = dir.read("run.log");
        // Never shown, traced or kept.
        for (const std::string& text : {r.out, r.err, record, sim({"trace"})})
        {
            EXPECT_EQ(text.find("1234"), std::string::npos) << text;
            EXPECT_EQ(text.find("ABCD"), std::string::npos) << text;
        }
        if (c.exit_code == 0)
        {
            EXPECT_NE(dir.read("back.txt").find("31 40 00 24"), std::string::npos);
            EXPECT_NE(record.find(c.password.starts_with("/password=@") ? "\"/password=@pw.key\""
                                                                        : "\"/password=(hidden)\""),
                      std::string::npos)
                << record;
        }
    }
    // Programmed again with its password.
    r = cli(with(fr, {"/f=pw.txt", "/eall", "/w", "/v", "/setpassword", "/password=1234ABCD"}));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("Wrote file \"pw.txt\" to device memory.\n"), std::string::npos) << r.out;
    // A password that is no hexadecimal words is refused without repeating it.
    r = cli(with(fr, {"/bc", "/password=12G4"}));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out,
              "ERROR: The JTAG password of /password= is not one: it is hexadecimal words of four digits "
              "each (0x optional, blanks, commas or colons between words)\n" +
                  key_wait);
}

TEST_F(Slips, VersionAndRecordNameWhatRan)
{
    // The simulator copied where a probe's library is installed is still
    // the simulator, and a refused one is not used.
    const std::string installed = dir.file("home/.local/lib/zelkon");
    std::filesystem::create_directories(installed);
    std::filesystem::copy_file(std::filesystem::path(MSP430SIM_PATH).parent_path() / "libmsp430sim.so",
                               installed + "/libmsp430.so");
    env["HOME"] = dir.file("home");
    env["XDG_CONFIG_HOME"] = dir.file("home/.config");
    env["MSP430_TARGET_LIBRARY"] = "";
    process_result r = run_process(program, {"--version"}, dir.str(), env);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("Probe library: " + installed +
                         "/libmsp430.so (installed; the simulated probe and chip)\n"),
              std::string::npos)
        << r.out;
    r = run_process(program, {"--version", "/nosim"}, dir.str(), env);
    std::filesystem::create_directories(dir.file("home/.config/zelkon"));
    write_text("home/.config/zelkon/target.conf", "simulator=refuse\n");
    r = run_process(program, {"--version"}, dir.str(), env);
    EXPECT_NE(r.out.find("(installed; the simulated probe and chip, refused by simulator=refuse in "),
              std::string::npos)
        << r.out;
    std::filesystem::remove(dir.file("home/.config/zelkon/target.conf"));

    // The record names the part the library found on the probe.
    env["MSP430_TARGET_LIBRARY"] = "simulator";
    sim({"new", "MSP430F5529"});
    r = run_process(program, {"/p=USB", "/d=MSP430F5529", "/bc", "/log=run.log"}, dir.str(), env);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    const std::string record = dir.read("run.log");
    EXPECT_TRUE(record.ends_with(",\"chip_found\":\"MSP430F5529\"}\n")) << record;
}
