/*
 * Passes argument lists to parse_options and checks the options it fills in, the error text it
 * throws and what it prints. The helper parse() gathers all of these in one struct, and
 * with_base() supplies a port and a device where a test is about something else. The tests go from
 * single values and flags through the calibration range and the file type to the checks on
 * combinations, then to unknown switches and help. Error texts are compared whole, so a change of
 * wording in the parser has to be made here too.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <map>
#include <string>
#include <vector>

#include "parse_options.h"
#include "usage.h"

namespace {

// Said for a name the programs cannot tell the format of, with the names they can.
const char* const unknown_file_type =
    "Filetype not recognized!\nThe file's name must end in .hex (Intel HEX), .txt (TI-TXT), .bin (binary), "
    "or .elf or .out (ELF, for /w and /v), in lower case.";

struct parsed
{
    cli_options opts;
    // Keeps this value when the parser throws, so accepted means something only together with an
    // empty error.
    parse_result result = parse_result::accepted;
    std::string error;   // empty when accepted
    std::string output;  // what the parser printed
};

// Turns a thrown std::string into the error member; another exception type would fail the test.
// The options are filled in place, so what was set before a refusal can still be examined.
parsed parse(std::vector<std::string> args, const char* program = "zelkon-cli")
{
    // The pointers refer to program and to the strings in args, which must outlive the call. No
    // null pointer closes the array as it does in main, so the parser has to go by the count.
    std::vector<const char*> argv = {program};
    for (const auto& a : args)
        argv.push_back(a.c_str());
    parsed p;
    std::ostringstream out;
    try
    {
        p.result = parse_options(static_cast<int>(argv.size()), argv.data(), p.opts, out);
    }
    catch (const std::string& e)
    {
        p.error = e;
    }
    p.output = out.str();
    return p;
}

const std::vector<std::string> base = {"/p=USB", "/d=MSP430F1211"};

// The extra arguments come after the base, so a port or device among them would override it.
std::vector<std::string> with_base(std::vector<std::string> extra)
{
    std::vector<std::string> all = base;
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
}

}  // namespace

TEST(ParseOptions, ValuesAreConvertedAsEachSwitchSays)
{
    // The port is turned into upper case and the device into lower case, while the file name and
    // the post actions keep their case.
    const parsed p = parse({"/p=usb", "/d=MSP430f1211", "/f=Dir/App.hex", "/post=Srx"});
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.opts.port, "USB");
    EXPECT_EQ(p.opts.device.name, "msp430f1211");
    EXPECT_EQ(p.opts.file_name, "Dir/App.hex");
    EXPECT_EQ(p.opts.post_actions, "Srx");
    EXPECT_EQ(p.opts.file_type, file_type_intel_hex);
}

TEST(ParseOptions, EachFlagSetsItsOwnMemberOnly)
{
    struct flag_case
    {
        const char* arg;
        bool cli_options::*member;
    };
    const flag_case cases[] = {
        {"/rc", &cli_options::read_code},        {"/ri", &cli_options::read_info},
        {"/ec", &cli_options::erase_code},       {"/w", &cli_options::write_file},
        {"/v", &cli_options::verify_file},       {"/eall", &cli_options::erase_all},
        {"/bc", &cli_options::blank_check_code}, {"/bi", &cli_options::blank_check_info},
        {"/li", &cli_options::lock_info},        {"/s", &cli_options::spy_bi_wire},
        {"/blowjtag", &cli_options::blow_fuse},  {"/l", &cli_options::list_devices},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.arg);
        // The file name is there for the flags that read, write or verify, which are refused
        // without one. Giving one flag at a time also avoids the refusal of reading together with
        // writing.
        const parsed p = parse(with_base({c.arg, "/f=x.bin"}));
        ASSERT_EQ(p.error, "");
        // Compares every member in the table: after /rc, read_code must be true and all the others
        // false. A flag that sets a second member, or one that starts out true, is caught.
        for (const auto& other : cases)
            EXPECT_EQ(p.opts.*other.member, other.member == c.member) << other.arg;
    }
}

TEST(ParseOptions, LaterValueWins)
{
    // The file type must follow the last name as well: 1.bin alone would give binary, but 2.txt
    // after it makes it TI-TXT.
    const parsed p = parse({"/p=LPT1", "/d=a", "/p=usb", "/d=B", "/f=1.bin", "/f=2.txt"});
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.opts.port, "USB");
    EXPECT_EQ(p.opts.device.name, "b");
    EXPECT_EQ(p.opts.file_type, file_type_ti_txt);
}

TEST(ParseOptions, CalibrationRangeIsHexadecimal)
{
    struct cal_case
    {
        std::vector<std::string> args;
        int32_t start, end;
    };
    // Digits alone are still hexadecimal: 4344:4351 must give 0x4344 to 0x4351, though read as
    // decimal it would be the range 0x10F8 to 0x10FF. A range of a single address is accepted, and
    // so is an end at the top of int32_t.
    const cal_case cases[] = {
        {{"/cal=0x10F8:0x10FF"}, 0x10F8, 0x10FF},
        {{"/cal=10f8:10ff"}, 0x10F8, 0x10FF},
        {{"/cal=4344:4351"}, 0x4344, 0x4351},
        {{"/cal=0X10c0:10C0"}, 0x10C0, 0x10C0},
        {{"/cal=1000:2000", "/cal=3000:3001"}, 0x3000, 0x3001},
        {{"/cal=0xFFF0:0x7FFFFFFF"}, 0xFFF0, INT32_MAX},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args.front());
        const parsed p = parse(with_base(c.args));
        ASSERT_EQ(p.error, "");
        EXPECT_EQ(p.opts.cal_start, c.start);
        EXPECT_EQ(p.opts.cal_end, c.end);
        // A flag of its own is needed because the numbers cannot tell whether a range was given:
        // /cal=0:0 counts as one too, as the combination table shows.
        EXPECT_TRUE(p.opts.calibration_given);
    }
}

// A mistyped range would preserve nothing while the erase goes on: anything
// but START:END is refused before the probe is opened.
TEST(ParseOptions, CalibrationRangeThatIsNotStartColonEndIsRefused)
{
    // The list covers a wrong or missing separator, an empty half, a leading blank, trailing
    // characters, a sign, a prefix without digits, a third part and a value beyond 32 bits.
    for (const char* arg : {"/cal=10C0-10FF", "/cal=0x10C0", "/cal=0x10C0:", "/cal=:10FF", "/cal=:",
                            "/cal=", "/cal= 10C0:10FF", "/cal=10C0:10FFzz", "/cal=-10:10", "/cal=10F8:100000000",
                            "/cal=0x:10FF", "/cal=10C0:10FF:1100"})
    {
        SCOPED_TRACE(arg);
        // The other switches form a valid command line, so the refusal can only come from the
        // range.
        const parsed p = parse(with_base({arg, "/eall", "/w", "/f=app.hex"}));
        EXPECT_EQ(p.error, "Invalid calibration range in \"" + std::string(arg) +
                               "\" (give START:END in hexadecimal, e.g. /cal=0x10C0:0x10FF)");
    }
    // Both halves are valid numbers here, so the message names the order instead of the format.
    const parsed p = parse(with_base({"/cal=10FF:10C0"}));
    EXPECT_EQ(p.error, "Invalid calibration range in \"/cal=10FF:10C0\" (it ends before it starts)");
}

TEST(ParseOptions, FileTypeFollowsTheExactEnding)
{
    struct type_case
    {
        const char* name;
        int32_t type;  // file_type_none: rejected
    };
    // Only the last ending counts, so a .bin in the directory does not matter and image.hex.bak is
    // refused. The row for /bin/true needs that path to be an ELF file on the machine that runs
    // the test.
    const type_case cases[] = {
        {"a.hex", file_type_intel_hex},         {"a.txt", file_type_ti_txt},   {"a.bin", file_type_binary},
        {"dir.bin/a.hex", file_type_intel_hex}, {".hex", file_type_intel_hex}, {"image.HEX", file_type_none},
        {"image.hex.bak", file_type_none},      {"a.b", file_type_none},       {"hex", file_type_none},
        {"app.elf", file_type_elf},             {"a.out", file_type_elf},      {"app.ELF", file_type_none},
        {"/bin/true", file_type_elf},  // an ELF file under any other name, known by its first bytes
    };
    // An ending in the wrong case is named, with the name that would do.
    const std::map<std::string, std::string> renamed = {
        {"image.HEX", "\n\"image.HEX\" ends in .HEX: name it image.hex."},
        {"app.ELF", "\n\"app.ELF\" ends in .ELF: name it app.elf."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Erasing alone needs no file, yet the type of a name that is given is still checked.
        const parsed p = parse(with_base({"/ec", std::string("/f=") + c.name}));
        // Also holds for refused names, because parse() keeps the options after a throw.
        EXPECT_EQ(p.opts.file_type, c.type);
        const auto hint = renamed.find(c.name);
        // Only names listed in renamed get the extra hint; a.b or image.hex.bak must bring the
        // plain message.
        EXPECT_EQ(p.error, c.type == file_type_none
                               ? unknown_file_type + (hint == renamed.end() ? std::string() : hint->second)
                               : "");
    }
}

TEST(ParseOptions, CombinationChecksInTheirOrder)
{
    struct check_case
    {
        std::vector<std::string> args;
        const char* error;  // "" accepted
    };
    const char* no_port = "Port not defined (no /p argument found)";
    const char* no_device = "Device not defined (no /d argument found)";
    const char* read_write = "Cannot both read and write/verify to a file (/r and /w are exclusive)";
    const char* cal_erase =
        "Erase operations alone do not support preserving of callibration memory region!!!";
    const char* no_file = "Filename not given yet read/write operation was requested";
    const char* bad_type = unknown_file_type;
    const char* read_type =
        "Filetype not recognized!\nWhat /rc and /ri read is saved in a file whose name ends in "
        ".hex, .txt or .bin.";
    const char* lpt_sbw = "Parallel port programmers do not support SpiBiWire!";
    // Rows with more than one fault fix which is reported first. With /rc, /w and a.xyz the
    // read/write conflict comes before the file type, and out.xyz with /s on lpt1 reports the type
    // before the port. With /ec, /cal and /rc the calibration error comes before the missing file
    // name, and reading does not count as the write that /cal needs. /l lifts the need for a port
    // and a device but not the later checks. An empty value counts as not given, and xLPT passes
    // because LPT must begin the port name.
    const check_case cases[] = {
        {{}, no_port},
        {{"/p="}, no_port},
        {{"/d=x"}, no_port},
        {{"/p=USB"}, no_device},
        {{"/p=USB", "/d="}, no_device},
        {{"/p=USB", "/d=x"}, ""},
        {{"/l"}, ""},
        {{"/l", "/rc"}, no_file},
        {{"/l", "/rc", "/w", "/f=a.xyz"}, read_write},
        {{"/p=USB", "/d=x", "/rc", "/v", "/f=a.hex"}, read_write},
        {{"/p=USB", "/d=x", "/ri", "/w", "/f=a.hex"}, read_write},
        {{"/p=USB", "/d=x", "/ec", "/cal=0x10F8:0x10FF"}, cal_erase},
        {{"/p=USB", "/d=x", "/eall", "/cal=0x10F8:0x10FF"}, cal_erase},
        {{"/p=USB", "/d=x", "/ec", "/cal=0x10F8:0x10FF", "/w", "/f=a.hex"}, ""},
        {{"/p=USB", "/d=x", "/eall", "/cal=0:0"}, cal_erase},
        {{"/p=USB", "/d=x", "/ec", "/cal=0x10F8:0x10FF", "/rc"}, cal_erase},
        {{"/p=USB", "/d=x", "/w"}, no_file},
        {{"/p=USB", "/d=x", "/v", "/f="}, no_file},
        {{"/p=USB", "/d=x", "/ec", "/f=out.hex"}, ""},
        {{"/p=USB", "/d=x", "/ec", "/f=out.xyz"}, bad_type},
        {{"/p=USB", "/d=x", "/w", "/f=out.xyz", "/s", "/p=lpt1"}, bad_type},
        {{"/p=USB", "/d=x", "/w", "/v", "/f=app.elf"}, ""},
        {{"/p=USB", "/d=x", "/rc", "/f=app.elf"}, read_type},
        {{"/p=USB", "/d=x", "/ri", "/f=a.out"}, read_type},
        {{"/p=lpt2", "/d=x", "/s"}, lpt_sbw},
        {{"/p=USB", "/d=x", "/s"}, ""},
        {{"/p=xLPT", "/d=x", "/s"}, ""},
    };
    for (const auto& c : cases)
    {
        // The arguments are joined into one string so that a failure shows which command line
        // caused it.
        std::string trace;
        for (const auto& a : c.args)
            trace += a + " ";
        SCOPED_TRACE(trace);
        const parsed p = parse(c.args);
        EXPECT_EQ(p.error, c.error);
        EXPECT_EQ(p.output, "");
    }
}

TEST(ParseOptions, UnknownSwitchStopsAtOnceNamingTheProgram)
{
    // Switches are matched in their exact case, so /P= and /W are unknown. /post and /cal without
    // their equals sign are unknown too, as are a bare file name and an empty argument.
    const char* const unknown[] = {"/P=LPT1", "/x", "/W", "/ll", "/post", "/cal", "-h", "app.hex", ""};
    for (const char* arg : unknown)
    {
        SCOPED_TRACE(arg);
        // A later /h is not reached.
        const parsed p = parse({"/p=USB", arg, "/h"}, "/opt/bin/zelkon-cli");
        EXPECT_EQ(p.error, std::string("Unrecognized command line option \"") + arg +
                               "\"\nTry /opt/bin/zelkon-cli /h to see available options.");
        // Empty output shows that the /h after the unknown switch printed no usage.
        EXPECT_EQ(p.output, "");
    }
}

TEST(ParseOptions, HelpPrintsUsageAndSkipsEverythingElse)
{
    // Help ends the parsing where it stands, so the unknown switches after it are never judged. In
    // the last row /rc and /w would be refused together, but the combination checks are skipped as
    // well.
    const std::vector<std::vector<std::string>> cases = {
        {"/h"}, {"/?"}, {"/h", "/zz"}, {"/rc", "/w", "/?", "/nonsense"}};
    for (const auto& args : cases)
    {
        const parsed p = parse(args);
        EXPECT_EQ(p.error, "");
        // The error is empty for an accepted command line too; only this result tells the caller
        // that there is nothing left to run.
        EXPECT_EQ(p.result, parse_result::usage_shown);
        EXPECT_EQ(p.output, usage_text);
    }
}
