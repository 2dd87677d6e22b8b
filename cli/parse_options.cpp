/*
 * Turns the command line into a filled cli_options, or refuses it by throwing a std::string that
 * holds the error text. One pass over the arguments stores plain values directly and hands
 * structured ones to small parsers, which check the syntax before they touch opts. Rules that
 * involve more than one switch wait for a second step after the pass, so the order of switches
 * does not matter to them. That step also derives the file type from the file name. A request for
 * help or the version ends the pass at once and skips the second step.
 */
#include "parse_options.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <vector>
#include <string_view>

#include "asciicase.h"
#include "hexdigits.h"
#include "jtagpassword.h"
#include "usage.h"
#include "libraryselection.h"
#include "version.h"

namespace {

// Which debug library a session would load, and why, so that a user can
// tell a real probe's library from the simulator before programming.
std::string target_library_line()
{
    const TargetLibraryChoice choice = ChooseTargetLibrary();
    const std::string why = TargetLibrarySourceText(choice.source);
    const std::string refused_by = SimulatorRefusedBy();
    // The simulator's refusal is added only when the simulator is the library chosen, so a real
    // probe's line ends after the reason for the choice.
    return "Probe library: " + choice.strPath + " (" + why +
           (choice.bSimulator ? "; the simulated probe and chip" : "") +
           (choice.bSimulator && !refused_by.empty() ? ", refused by " + refused_by : "") + ")\n";
}

// One hexadecimal address, with or without 0x, and nothing else.
bool parse_hex_address(std::string_view text, int32_t& value)
{
    if (text.starts_with("0x") || text.starts_with("0X"))
        text.remove_prefix(2);
    // Eight digits at most keep the sum below within 0xFFFFFFFF, far inside int64_t, so the loop
    // cannot overflow. Empty text is refused here too, which covers a bare "0x" and a missing
    // START or END.
    if (text.empty() || text.size() > 8)
        return false;
    int64_t number = 0;
    for (const char c : text)
    {
        const int digit = hexdigits::Value(c);
        if (digit < 0)
            return false;
        // For 10C0 the number goes 1, 16, 268, 4288.
        number = number * 16 + digit;
    }
    // Eight digits can still exceed int32_t: 7FFFFFFF is accepted, 80000000 is refused rather than
    // turned negative by the cast.
    if (number > INT32_MAX)
        return false;
    value = static_cast<int32_t>(number);
    return true;
}

// /cal=START:END. A range that is not exactly that would preserve nothing
// (or the wrong bytes) while the erase goes on, so anything else is refused
// here, before the probe is opened.
void parse_calibration(const std::string& arg, cli_options& opts)
{
    const std::string_view text = std::string_view(arg).substr(5);
    // The split is at the first colon. A second one stays in the END part and is refused there, as
    // it is no hexadecimal digit.
    const std::size_t colon = text.find(':');
    int32_t first = 0, last = 0;
    if (colon == std::string_view::npos || !parse_hex_address(text.substr(0, colon), first) ||
        !parse_hex_address(text.substr(colon + 1), last))
        throw "Invalid calibration range in \"" + arg +
            "\" (give START:END in hexadecimal, e.g. /cal=0x10C0:0x10FF)";
    // Both ends belong to the range, so START equal to END is a valid range of one byte, and
    // 0x10C0:0x10FF names 64 bytes.
    if (last < first)
        throw "Invalid calibration range in \"" + arg + "\" (it ends before it starts)";
    opts.cal_start = first;
    opts.cal_end = last;
    // A flag of its own is needed because 0 is a valid address and cannot mean that no range was
    // given.
    opts.calibration_given = true;
}

// /serial=ADDRESS[:be|:le], the address hexadecimal like every address.
void parse_serial(const std::string& arg, cli_options& opts)
{
    std::string_view text = std::string_view(arg).substr(8);
    bool big_endian = false;
    // The suffix goes first, so that the digit loop sees only the address. Without a suffix the
    // number is little endian.
    if (text.ends_with(":be") || text.ends_with(":le"))
    {
        big_endian = text.ends_with(":be");
        text.remove_suffix(3);
    }
    if (text.starts_with("0x") || text.starts_with("0X"))
        text.remove_prefix(2);
    int64_t address = 0;
    bool any = false;
    for (const char c : text)
    {
        const int digit = hexdigits::Value(c);
        // The limit is tested before the multiplication: from at most 0xFFFFFFF, one more digit
        // gives at most 0xFFFFFFFF. A ninth significant digit is refused, while leading zeros may
        // be as many as the user likes.
        if (digit < 0 || address > 0xFFFFFFF)
        {
            // Digits already taken must not count once a bad one follows, so "10G0" ends in the
            // same error as an empty address.
            any = false;
            break;
        }
        address = address * 16 + digit;
        any = true;
    }
    if (!any)
        throw "Invalid serial number address in \"" + arg +
            "\" (give a hexadecimal address, e.g. /serial=0x1000:be)";
    opts.serial_address = address;
    opts.serial_big_endian = big_endian;
}

// The words themselves, or "@FILE" for a file that holds them (out of the
// process list). No error text repeats what was given.
void parse_password(const std::string& value, cli_options& opts)
{
    std::string text = value;
    if (value.starts_with("@"))
    {
        std::ifstream in(value.substr(1));
        if (!in)
            throw "Could not read the JTAG password file \"" + value.substr(1) + "\"";
        // Only the first line of the file counts. Blanks and the carriage return of a DOS line
        // ending are cut from its end.
        std::getline(in, text);
        while (!text.empty() && (text.back() == '\r' || text.back() == ' '))
            text.pop_back();
    }
    const std::optional<std::vector<uint16_t>> words = ParseJtagPassword(text);
    std::fill(text.begin(), text.end(), '\0');
    if (!words)
        throw std::string("The JTAG password of /password= is not one: it is hexadecimal words of four digits "
                          "each (0x optional, blanks, commas or colons between words)");
    opts.jtag_password = *words;
}

// Matches the whole argument, so "/w=1" is not taken for "/w". False leaves opts unchanged and
// lets the caller try the remaining switches. A new plain switch needs only a row in the table.
bool is_flag(std::string_view arg, cli_options& opts)
{
    struct flag_switch
    {
        std::string_view name;
        bool cli_options::*member;
    };
    static const flag_switch flags[] = {
        {"/rc", &cli_options::read_code},        {"/ri", &cli_options::read_info},
        {"/ec", &cli_options::erase_code},       {"/w", &cli_options::write_file},
        {"/v", &cli_options::verify_file},       {"/eall", &cli_options::erase_all},
        {"/bc", &cli_options::blank_check_code}, {"/bi", &cli_options::blank_check_info},
        {"/li", &cli_options::lock_info},        {"/s", &cli_options::spy_bi_wire},
        {"/blowjtag", &cli_options::blow_fuse},  {"/l", &cli_options::list_devices},
        {"/fast", &cli_options::fast},           {"/nosim", &cli_options::refuse_simulator},
        {"/anydevice", &cli_options::any_device}, {"/setpassword", &cli_options::set_password},
    };
    for (const auto& f : flags)
    {
        if (arg == f.name)
        {
            opts.*f.member = true;
            return true;
        }
    }
    return false;
}

// The first rule broken is the one reported. opts is not const because the file type is set here
// as well.
void check_combination(cli_options& opts)
{
    // /l lifts the need for a port and a device only; the other rules still hold for it.
    if (opts.port.empty() && !opts.list_devices)
        throw std::string("Port not defined (no /p argument found)");
    if (opts.device.name.empty() && !opts.list_devices)
        throw std::string("Device not defined (no /d argument found)");
    if ((opts.read_code || opts.read_info) && (opts.write_file || opts.verify_file))
        throw std::string("Cannot both read and write/verify to a file (/r and /w are exclusive)");
    // The range is kept by writing it back along with the file, so an erase without /w has no step
    // that would restore it.
    if (opts.calibration_given && (opts.erase_code || opts.erase_all) && !opts.write_file)
        throw std::string(
            "Erase operations alone do not support preserving of callibration memory region!!!");
    if ((opts.read_code || opts.read_info || opts.write_file || opts.verify_file) && opts.file_name.empty())
        throw std::string("Filename not given yet read/write operation was requested");
    if (!opts.file_name.empty())
    {
        const std::string_view name = opts.file_name;
        // Endings are taken in lower case only, whatever the file holds.
        const std::string lower = ToLowerAscii(opts.file_name);
        // Each ending is four characters long, which the cuts at size() - 4 rely on. "APP.HEX" is
        // refused with the advice to name it "APP.hex".
        for (const char* ending : {".hex", ".txt", ".bin", ".elf", ".out"})
            if (lower.ends_with(ending) && !name.ends_with(ending))
                throw "Filetype not recognized!\nThe file's name must end in .hex (Intel HEX), .txt (TI-TXT), "
                      ".bin (binary), or .elf or .out (ELF, for /w and /v), in lower case.\n\"" +
                    opts.file_name + "\" ends in " + std::string(name.substr(name.size() - 4)) +
                    ": name it " + std::string(name.substr(0, name.size() - 4)) + ending + ".";
        // The file's content is looked at only when the name has none of the five endings, so an
        // ELF file without an ending is still accepted.
        if (name.ends_with(".hex"))
            opts.file_type = file_type_intel_hex;
        else if (name.ends_with(".txt"))
            opts.file_type = file_type_ti_txt;
        else if (name.ends_with(".bin"))
            opts.file_type = file_type_binary;
        else if (name.ends_with(".elf") || name.ends_with(".out") || CHexFile::IsElfFile(opts.file_name))
            opts.file_type = file_type_elf;
        else
        {
            opts.file_type = file_type_none;
            throw std::string(
                "Filetype not recognized!\nThe file's name must end in .hex (Intel HEX), .txt (TI-TXT), "
                ".bin (binary), or .elf or .out (ELF, for /w and /v), in lower case.");
        }
        // What is read from the chip is saved in the written formats only.
        if (opts.file_type == file_type_elf && (opts.read_code || opts.read_info))
            throw std::string(
                "Filetype not recognized!\nWhat /rc and /ri read is saved in a file whose name ends "
                "in .hex, .txt or .bin.");
    }
    // Port names were upper-cased when they were stored, so "lpt1" is caught here too.
    if (opts.spy_bi_wire && opts.port.starts_with("LPT"))
        throw std::string("Parallel port programmers do not support SpiBiWire!");
    // A negative address stands for no /serial= given. This rule and the next two together let the
    // address and the number file through only as a pair, and only with /w.
    if (opts.serial_address >= 0 && opts.serial_file.empty())
        throw std::string("Serial numbers need a file to take them from (/serialfile=FILE)");
    if (opts.serial_address < 0 && !opts.serial_file.empty())
        throw std::string("A serial number file needs the number's address (/serial=ADDRESS)");
    if (opts.serial_address >= 0 && !opts.write_file)
        throw std::string("Serial numbers are written with the file (/serial= needs /w)");
}

}  // namespace

parse_result parse_options(int argc, const char* const argv[], cli_options& opts, std::ostream& out)
{
    // A switch given twice keeps its last value, since each one simply overwrites the field.
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const std::string_view a = arg;
        if (a.starts_with("/p="))
        {
            // A device path names a file, whose case matters; port names
            // such as "usb" or "lpt1" are upper-cased.
            const std::string_view port = a.substr(3);
            opts.port = port.starts_with('/') ? std::string(port) : ToUpperAscii(port);
        }
        else if (a.starts_with("/d="))
            opts.device.name = ToLowerAscii(a.substr(3));
        else if (a.starts_with("/f="))
            opts.file_name = arg.substr(3);
        else if (a.starts_with("/post="))
            opts.post_actions = arg.substr(6);
        else if (a.starts_with("/cal="))
            parse_calibration(arg, opts);
        else if (a.starts_with("/serial="))
            parse_serial(arg, opts);
        else if (a.starts_with("/serialfile="))
            opts.serial_file = arg.substr(12);
        else if (a.starts_with("/log="))
            opts.log_file = arg.substr(5);
        else if (a.starts_with("/password="))
            parse_password(arg.substr(10), opts);
        else if (is_flag(a, opts))
            continue;
        else if (a == "/h" || a == "/?" || a == "--help")
        {
            // Returns at once: arguments after this one are not read, but a bad one before it has
            // already thrown.
            print_usage(out);
            return parse_result::usage_shown;
        }
        else if (a == "--version")
        {
            out << VersionText("zelkon-cli") << target_library_line() << std::flush;
            return parse_result::version_shown;
        }
        else
        {
            const char* program = (argc > 0 && argv[0]) ? argv[0] : "zelkon-cli";
            throw "Unrecognized command line option \"" + arg + "\"\nTry " + program +
                " /h to see available options.";
        }
    }
    // Must follow the whole loop, since a rule such as /rc against /w can be judged only when
    // every switch has been seen.
    check_combination(opts);
    return parse_result::accepted;
}
