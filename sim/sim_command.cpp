/*
 * Runs one msp430sim command line against the stored state of a simulated probe and its chip.
 * run_command strips the port option, picks the probe's folder and hands the arguments to one
 * command function, which throws on bad input; the catch at its end turns a throw into a message
 * and exit status 1. The commands share no state in memory: each opens the state files in the
 * chosen folder through state_access or update_state, and that is how a change reaches the next
 * command. Commands that alter the chip check their arguments before they open the state, and
 * check whatever depends on the chip itself inside the update.
 */
#include "sim_command.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "asciicase.h"
#include "bsl_server.h"
#include "chip_state.h"
#include "devicedatabase.h"
#include "filelocations.h"
#include "hexfile.h"
#include "msp430_values.h"
#include "probe_ports.h"
#include "state_store.h"
#include "stderr_message_box.h"
#include "version.h"

namespace msp430sim {

namespace fs = std::filesystem;

namespace {

// Printed as it stands by help. The command names, keys and number bases described here are
// repeated by hand in run_command, command_new, command_set and the parse helpers, so a change
// there needs one here too.
constexpr const char* kHelp =
    "Usage: msp430sim [--port PORT] COMMAND [ARGUMENTS]\n"
    "Sets up and inspects the simulated probes and chips that zelkon-cli and Tarvon\n"
    "reach through libmsp430sim.so. The first probe is kept in the folder named by\n"
    "MSP430SIM_STATE (else $XDG_STATE_HOME/msp430sim, else ~/.local/state/msp430sim),\n"
    "probe k in its subfolder ttyACM<k-1>. --port names the probe as programs do\n"
    "(USB, USB<k>, /dev/ttyACM<n>, ttyACM<n>); without it, the first.\n"
    "\n"
    "  new NAME [code=FIRST-LAST] [info=FIRST-LAST] [ram=FIRST-LAST]\n"
    "           [main_segment=SIZE] [info_segment=SIZE] [id=WORD]\n"
    "                        a fresh chip of model NAME: a part of the built-in\n"
    "                        table as the shipped tardev.ini lays it out, any\n"
    "                        other as in tardev.ini (current folder, else\n"
    "                        ~/.config/zelkon, else the installed one), or as given;\n"
    "                        id= picks the id word of a part made with more than\n"
    "                        one (MSP430F169: 0x69F1 or 0x6CF1), as the debug\n"
    "                        library reads it;\n"
    "                        with --port, makes that probe if it is not there\n"
    "  show                  model, layout, id, CPU, supply, firmware, fuse, last\n"
    "                        reset, connection, pending failures, the bytes that\n"
    "                        crossed the probe and the trace switch\n"
    "  probes                the probes there are, with their ports and folders\n"
    "  set KEY=VALUE...      supply=none|low|ok|high|MILLIVOLTS  firmware=old|current\n"
    "                        password=HEXWORDS|none (an FRAM chip's JTAG password)\n"
    "                        probe=msp-fet|ez-fet (an eZ-FET cannot blow the fuse\n"
    "                        of 1xx/2xx/4xx chips)\n"
    "                        fail=OPERATION:N (its N-th call from now fails)\n"
    "                        fail=none  trace=on|off|traffic (traffic: the\n"
    "                        bytes that cross the probe, or the boot loader's\n"
    "                        line, are counted, and each call's line says how\n"
    "                        many)\n"
    "  dump ADDRESS LENGTH   hex dump of the chip's flash, RAM or id bytes\n"
    "  load FILE             program an image (.hex, .txt or .bin) into the chip\n"
    "  poke ADDRESS BYTE...  set flash or RAM bytes directly\n"
    "  erase [all]           erase all flash but the locked segment (all: it too)\n"
    "  trace [clear]         print (or clear) the call trace of the last runs\n"
    "  unplug, plug          take the probe away (its chip stays) or put it back\n"
    "  bsl                   serve the chip's serial boot loader (the family's\n"
    "                        protocol) on a new pseudo-terminal, whose path is the\n"
    "                        first line printed, until SIGTERM or Ctrl+C; the probe\n"
    "                        is in use meanwhile\n"
    "  help, --help          this text\n"
    "  version, --version    the version\n"
    "\n"
    "ADDRESS, FIRST, LAST and BYTE are hexadecimal, with or without 0x; LENGTH,\n"
    "SIZE and N are decimal, or hexadecimal with 0x.\n";

// The operations that fail= can make fail: all but the error texts and the
// marker symbol.
constexpr const char* kOperations[] = {
    "MSP430_Initialize",
    "MSP430_FET_FwUpdate",
    "MSP430_GetExtVoltage",
    "MSP430_GetCurVCCT",
    "MSP430_VCC",
    "MSP430_Configure",
    "MSP430_OpenDevice",
    "MSP430_GetFoundDevice",
    "MSP430_Erase",
    "MSP430_EraseCheck",
    "MSP430_Memory",
    "MSP430_VerifyMem",
    "MSP430_Reset",
    "MSP430_Run",
    "MSP430_State",
    "MSP430_Registers",
    "MSP430_EEM_Init",
    "MSP430_EEM_SetBreakpoint",
    "MSP430_GetNumberOfUsbIfs",
    "MSP430_GetNameOfUsbIf",
    "MSP430_Secure",
    "MSP430_Close",
};

// Thrown when a command cannot be carried out as typed. It is a runtime_error, so run_command
// prints its text like that of other exceptions and returns 1; the message must therefore make
// sense to the user without further context.
struct bad_input : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Turns text into a number from 0 to max, both included. The base is only a default: a 0x prefix
// selects hexadecimal, so with base 10 the text "10" gives 10 and "0x10" gives 16. The word passed
// as what appears in the error messages.
int64_t parse(const std::string& text, int base, const std::string& what, int64_t max)
{
    std::string digits = text;
    // More than two characters are required, so a bare "0x" keeps its x and is refused by the
    // digit test below instead of turning into an empty number.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
    {
        digits = digits.substr(2);
        base = 16;
    }
    // Each character is tested because strtoll would accept leading blanks and a sign and would
    // stop quietly at the first stray character. This also keeps the result from being negative.
    // The cast matters because the ctype functions are undefined for negative char values.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [base](char c) {
            return base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                              : std::isdigit(static_cast<unsigned char>(c)) != 0;
        }))
        throw bad_input("\"" + text + "\" is not a valid " + what);
    // strtoll sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would be taken for a failure here.
    errno = 0;
    const long long value = std::strtoll(digits.c_str(), nullptr, base);
    // Both tests end in the same message: errno catches digits beyond long long, the comparison
    // catches numbers that fit there but exceed the caller's limit.
    if (errno != 0 || value > max)
        throw bad_input(what + " \"" + text + "\" is too large");
    return value;
}

// Addresses are hexadecimal even without a prefix, so "1000" means 0x1000, and end at 0xFFFFF (20
// bits), which keeps the cast to int32_t exact.
int32_t parse_address(const std::string& text)
{
    return static_cast<int32_t>(parse(text, 16, "address", 0xFFFFF));
}

// Decimal unless prefixed with 0x. The limit is the largest int32_t, so the cast loses nothing.
// Zero passes; a caller that needs at least 1 has to test for it, as command_set does for fail=.
int32_t parse_count(const std::string& text, const std::string& what)
{
    return static_cast<int32_t>(parse(text, 10, what, 0x7FFFFFFF));
}

// For commands that touch memory: a probe's state can exist with no chip in it, and the layout
// means nothing then.
void need_chip(const chip_state& chip)
{
    if (!chip.has_chip)
        throw bad_input("there is no chip yet; create one with: msp430sim new NAME");
}

// Tests the whole range at once, so the caller can read each byte afterwards without a further
// check. The chip is tested first to give a missing one its own message.
void need_readable(const chip_state& chip, int32_t address, int32_t length)
{
    need_chip(chip);
    if (!chip.readable(address, length))
        throw bad_input("the range does not lie within the chip's memory areas (flash, RAM, identification "
                        "bytes, boot loader, peripherals)");
}

// The stricter counterpart of need_readable: identification bytes, boot loader and peripherals can
// be dumped but not poked. It must pass before chip.cell is dereferenced.
void need_writable(const chip_state& chip, int32_t address, int32_t length)
{
    need_chip(chip);
    if (!chip.writable(address, length))
        throw bad_input("the range does not lie within the chip's flash or RAM");
}

// The width is a minimum, not a limit: with the default of 4, 0x200 prints as 0x0200 and 0x10000
// keeps its five digits. The buffer holds the prefix, the 16 digits of a 64-bit value and the
// terminator.
std::string hex(int64_t value, int width = 4)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*llX", width, static_cast<long long>(value));
    return text;
}

// Lists every RAM range of the layout, since a chip may have more than one. end() is one past the
// last byte, hence the 1 taken off for display.
std::string ram_text(const chip_layout& l)
{
    if (l.ram_count == 0)
        return "none";
    std::string text;
    for (int i = 0; i < l.ram_count; ++i)
    {
        const address_range& r = l.ram_ranges[size_t(i)];
        text += (i ? ", " : "") + hex(r.start) + "-" + hex(r.end() - 1);
    }
    return text;
}

// Prints first and last address, so a start of 0x1000 with a size of 256 gives 0x1000-0x10FF. Size
// 0 is handled apart because the last address would come out before the first.
std::string info_text(const chip_layout& l)
{
    if (l.info_size == 0)
        return "none";
    return hex(l.info_start) + "-" + hex(int64_t(l.info_start) + l.info_size - 1);
}

// The segment size is ignored for an FRAM chip, which is described by its memory kind alone.
std::string segments_text(const chip_layout& l, int32_t segment)
{
    return l.fram ? std::string("FRAM") : "segments of " + std::to_string(segment);
}

// Splits KEY=VALUE; throws when there is no '='.
std::pair<std::string, std::string> key_value(const std::string& arg)
{
    // Splits at the first '=', so the value may contain more of them. An empty key or value gets
    // through and is left to the caller to refuse.
    const size_t eq = arg.find('=');
    if (eq == std::string::npos)
        throw bad_input("\"" + arg + "\" is not of the form KEY=VALUE");
    return {arg.substr(0, eq), arg.substr(eq + 1)};
}

// Returns the start and the size, not the two ends: "1000-10FF" gives 0x1000 and 0x100. The
// callers tie the pair to a start field and a size field in that order. FIRST equal to LAST is a
// valid range of one byte.
std::pair<int32_t, int32_t> parse_range(const std::string& text, const std::string& what)
{
    // Only the first dash separates; a second one stays in the LAST part, where parse refuses it
    // as a non-digit.
    const size_t dash = text.find('-');
    if (dash == std::string::npos)
        throw bad_input(what + " \"" + text + "\" is not of the form FIRST-LAST");
    const int32_t first = parse_address(text.substr(0, dash));
    const int32_t last = parse_address(text.substr(dash + 1));
    if (last < first)
        throw bad_input(what + " \"" + text + "\" ends before it starts");
    return {first, last - first + 1};
}

// tardev.ini where the programmers find it (the current folder, the user's,
// the installed copy), else the source tree's, for a build not installed.
std::string database_path()
{
    const std::string found = FindDeviceDatabase(CurrentDirectoryPrefix());
    // With an error_code, exists reports a path it cannot examine as false instead of throwing, so
    // such a path leads to the built-in fallback.
    std::error_code ec;
    return fs::exists(found, ec) ? found : MSP430SIM_BUILD_DATABASE;
}

// Builds a complete layout from the arguments, the table of parts or the device database, and only
// then opens the state. Anything refused before that point leaves the probe's present chip as it
// was.
int command_new(const fs::path& folder, const std::vector<std::string>& args, std::ostream& out)
{
    if (args.size() < 2)
        throw bad_input("new needs the model's name, e.g. msp430sim new MSP430F1611");
    chip_layout layout;
    // The model is kept in upper case for the table and id lookups; the device database further
    // down is searched in lower case.
    layout.model = ToUpperAscii(args[1]);
    // These flags record what the user gave, because the values in layout alone would not show
    // whether a field was set or still holds its default.
    bool haveCode = false, haveInfo = false, haveMainSegment = false, haveInfoSegment = false;
    for (size_t i = 2; i < args.size(); ++i)
    {
        auto [key, value] = key_value(args[i]);
        if (key == "code")
        {
            std::tie(layout.code_start, layout.code_size) = parse_range(value, "code");
            haveCode = true;
        }
        else if (key == "info")
        {
            std::tie(layout.info_start, layout.info_size) = parse_range(value, "info");
            haveInfo = true;
        }
        else if (key == "ram")
            std::tie(layout.ram_start, layout.ram_size) = parse_range(value, "ram");
        else if (key == "main_segment")
        {
            layout.main_segment = parse_count(value, "segment size");
            haveMainSegment = true;
        }
        else if (key == "info_segment")
        {
            layout.info_segment = parse_count(value, "segment size");
            haveInfoSegment = true;
        }
        else if (key == "id")
            layout.id_version = int32_t(parse(value, 16, "id word", 0xFFFF));
        else
            throw bad_input("new knows no \"" + key + "\" (code, info, ram, main_segment, info_segment, id)");
    }
    // The fallbacks below fill in code and information memory together and are chosen by haveCode
    // alone, so one range given without the other would be overwritten or left unset.
    if (haveCode != haveInfo)
        throw bad_input("give both code= and info=, or neither");
    chip_layout known;
    // Looked up even when the ranges are given, because a known part still supplies its main
    // segment size. An explicit main_segment= wins over the table.
    const bool isKnown = catalog_layout(layout.model, known);
    if (isKnown && !haveMainSegment)
        layout.main_segment = known.main_segment;
    if (!haveCode && isKnown)
    {
        // A chip of the table of parts is laid out as the shipped tardev.ini has it.
        layout.code_start = known.code_start;
        layout.code_size = known.code_size;
        layout.info_start = known.info_start;
        layout.info_size = known.info_size;
    }
    else if (!haveCode)
    {
        // Reached only for a model outside the table and without ranges, so the other cases work
        // with no device database at all.
        const std::string path = database_path();
        device_map devdb;
        try
        {
            read_device_database(path, devdb);
        }
        catch (const device_database_error& error)
        {
            throw bad_input(error.what());
        }
        // The search uses the lower-case name, while the error message repeats the name as typed.
        auto it = devdb.find(ToLowerAscii(args[1]));
        if (it == devdb.end())
            throw bad_input("the model \"" + args[1] + "\" is not in the device database \"" + path + "\"");
        layout.code_start = it->second.code_start;
        layout.code_size = it->second.code_size;
        layout.info_start = it->second.info_start;
        layout.info_size = it->second.info_size;
    }
    // Has to come after the ranges are settled, since the default depends on info_size, whichever
    // source that came from.
    if (!haveInfoSegment)
        layout.info_segment = default_info_segment(layout.model, layout.info_size);
    // A word given with id= lies between 0 and 0xFFFF, so a negative value here means that none
    // was chosen and there is nothing to check.
    if (layout.id_version >= 0)
    {
        const DeviceDbPart* part = FindDeviceDbPart(layout.model);
        std::string words;
        bool found = false;
        // With an unknown part the loop does not run: found stays false and words stays empty,
        // which selects the "knows none" text. Otherwise the loop goes through all ids even after
        // a match, collecting them for the message.
        for (int i = 0; part != nullptr && i < part->nIds; ++i)
        {
            found = found || part->ids[i].nVersion == layout.id_version;
            words += (words.empty() ? "" : ", ") + hex(part->ids[i].nVersion);
        }
        if (!found)
            throw bad_input("id=" + hex(layout.id_version) + " is not an id word of " + layout.model +
                            (words.empty() ? " (the device database knows none)" : " (" + words + ")"));
    }

    chip_state fresh;
    try
    {
        // Done before the state is opened, so a layout that new_chip refuses costs the user
        // nothing.
        fresh = new_chip(layout);
    }
    catch (const std::runtime_error& e)
    {
        throw bad_input(e.what());
    }
    state_access access(folder);
    // Only the two trace settings are carried over from the old state. Everything else, such as
    // supply, fuse and pending failures, starts as new_chip made it.
    try
    {
        fresh.trace = access.chip().trace;  // a tool setting, not part of the chip
        fresh.trace_traffic = access.chip().trace_traffic;
    }
    catch (const std::runtime_error&)
    {
        // A damaged state is just what a fresh chip replaces.
    }
    access.replace(fresh);
    // Reads the finished chip's layout, not the local one: ram_text needs the list of RAM ranges,
    // which this function does not fill in itself.
    const chip_layout& l = fresh.layout;
    out << "New chip " << l.model << ": code memory " << hex(l.code_start) << "-"
        << hex(int64_t(l.code_start) + l.code_size - 1) << ", information memory " << info_text(l) << ", RAM "
        << ram_text(l) << ".\n";
    return 0;
}

// The method is a set of bits, so several names can appear: the PUC and VCC bits together give
// "power-up clear + supply cycle". The number is printed as well, which keeps bits without a name
// visible.
std::string reset_text(const reset_record& reset)
{
    if (!reset.done)
        return "none";
    std::string methods;
    auto add = [&](const char* name) { methods += (methods.empty() ? "" : " + ") + std::string(name); };
    if (reset.method & MSP430_RESET_PUC)
        add("power-up clear");
    if (reset.method & MSP430_RESET_RST)
        add("RST/NMI pin");
    if (reset.method & MSP430_RESET_VCC)
        add("supply cycle");
    if (reset.method & MSP430_RESET_FORCE)
        add("forced");
    // The CPU counts as running only when the reset asked for both execution and release; either
    // one alone leaves it shown as halted.
    return "method " + std::to_string(reset.method) + " (" + methods + "), execute " +
           std::to_string(reset.execute) + ", release " + std::to_string(reset.release) +
           (reset.execute && reset.release ? ", running" : ", halted");
}

// Describes the connection as last recorded in the state, not a live query of a probe.
std::string connection_text(const connection_record& c)
{
    if (!c.open)
        return "closed";
    // The starting text doubles as the default: an interface value matching no case below keeps
    // it.
    std::string interface = "interface not chosen";
    switch (c.interface)
    {
    case MSP430_INTERFACE_JTAG: interface = "JTAG"; break;
    case MSP430_INTERFACE_SPY_BI_WIRE: interface = "Spy-Bi-Wire"; break;
    case MSP430_INTERFACE_JTAG_ON_SBW_CHIP: interface = "JTAG on a Spy-Bi-Wire chip"; break;
    case MSP430_INTERFACE_AUTOMATIC: interface = "automatic interface"; break;
    }
    return "open (" + interface + ", locked segment " + (c.locked_writable ? "writable" : "locked") +
           ", device " + (c.device_open ? "open" : "not open") + ")";
}

// Collects the whole report in a string stream and prints it only after commit has accepted the
// state, so a refused state yields an error and no half report.
int command_show(const fs::path& folder, int32_t probe, std::ostream& shown)
{
    // A non-empty text means a boot loader session is using the probe; it then takes the place of
    // the recorded connection in the report.
    const std::string session = boot_loader_session(folder);
    state_access access(folder);
    const chip_state& chip = access.chip();
    std::ostringstream out;
    out << "state folder: " << folder.string() << '\n'
        << "probe: " << probe_device_name(probe) << " (USB" << probe << ")\n";
    if (chip.has_chip)
    {
        const chip_layout& l = chip.layout;
        const id_block id = chip.identification();
        out << "model: " << l.model << '\n'
            << "device id: " << hex(chip.device_id())
            << (id.bytes.empty() ? std::string(" (not readable: its place is taken)")
                                 : " (readable at " + hex(id.start) + ")")
            << '\n'
            << "code memory: " << hex(l.code_start) << "-" << hex(int64_t(l.code_start) + l.code_size - 1)
            << " (" << l.code_size << " bytes, " << segments_text(l, l.main_segment) << ")\n"
            << "information memory: " << info_text(l);
        // info_text already says "none" for a chip without information memory, so size and
        // segments are added only when there is some.
        if (l.info_size > 0)
            out << " (" << l.info_size << " bytes, " << segments_text(l, l.info_segment) << ")";
        out << '\n'
            << "locked segment: "
            << (l.locked.size == 0 ? std::string("none")
                                   : hex(l.locked.start) + "-" + hex(l.locked.end() - 1))
            << '\n'
            << "RAM: " << ram_text(l) << " (" << l.ram_size << " bytes)\n"
            << "CPU: " << (chip.cpu_running ? "running" : "halted") << ", PC " << hex(chip.registers[kPc], 5)
            << ", SP " << hex(chip.registers[kSp], 5) << ", SR " << hex(chip.registers[kSr], 5) << '\n';
    }
    else
        out << "model: none (create a chip with: msp430sim new NAME)\n";
    // The name comes from the stored kind, while the state code and the millivolts come from
    // supply_voltage.
    out << "supply: " << supply_name(chip.supply) << " (state " << supply_state_code(supply_voltage(chip))
        << ", " << supply_voltage(chip) << " mV)\n"
        << "probe supply: " << (chip.probe_vcc ? std::to_string(chip.probe_vcc) + " mV" : std::string("off"))
        << '\n'
        << "probe kind: " << probe_kind_name(chip.probe) << '\n'
        << "firmware: " << (chip.firmware_current ? "current" : "old") << '\n'
        << "fuse: " << (chip.fuse_blown ? "blown" : "intact") << '\n'
        << "JTAG password: "
        << (chip.password_lock().empty() ? std::string("none") : "0x" + chip.password_lock()) << '\n'
        << "last reset: " << reset_text(chip.last_reset) << '\n'
        << "connection: " << (session.empty() ? connection_text(chip.last_connection) : session) << '\n';
    if (chip.pending_failures.empty())
        out << "pending failure: none\n";
    for (const auto& [operation, call] : chip.pending_failures)
        out << "pending failure: " << operation << " fails on call " << call << " from now\n";
    if (chip.trace_traffic)
        out << "traffic: " << chip.traffic_written << " bytes written, " << chip.traffic_read
            << " bytes read through the probe\n";
    else
        out << "traffic: not counted (msp430sim set trace=traffic counts it)\n";
    // Shown only once the line has carried something, unlike the probe's traffic, which is printed
    // even at zero. The time is cut to whole milliseconds, so 1999 microseconds show as 1 ms.
    if (chip.trace_traffic && (chip.line_to_loader != 0 || chip.line_from_loader != 0))
        out << "boot loader line: " << chip.line_to_loader << " bytes to the loader, " << chip.line_from_loader
            << " bytes from it, " << chip.line_micros / 1000 << " ms on the wire\n";
    // The trace switch is tested first: with tracing off the line says "off" whatever
    // trace_traffic holds.
    out << "trace: "
        << (!chip.trace          ? "off"
            : chip.trace_traffic ? "on, with the bytes each call moved"
                                 : "on")
        << '\n';
    access.commit();  // nothing changed; refuses bytes read from a memory file cut short meanwhile
    shown << out.str();
    return 0;
}

// Finds an operation regardless of case, with the prefix optional: "erase" becomes "msp430_erase"
// and matches MSP430_Erase. The table's spelling is returned, so one operation has one key in
// pending_failures however it was typed.
std::string operation_name(const std::string& text)
{
    const std::string wanted = ToLowerAscii(
        text.rfind("MSP430_", 0) == 0 || text.rfind("msp430_", 0) == 0 ? text : "MSP430_" + text);
    for (const char* name : kOperations)
        if (ToLowerAscii(name) == wanted)
            return name;
    throw bad_input("\"" + text + "\" is not an operation that can be made to fail");
}

// Works in two passes: the loop checks each setting and stores a small function that applies it,
// then one update_state runs them all. A bad argument at the end thus keeps the good ones before
// it from being applied.
int command_set(const fs::path& folder, const std::vector<std::string>& args)
{
    if (args.size() < 2)
        throw bad_input("set needs KEY=VALUE, e.g. msp430sim set supply=ok");
    // Every setting is checked before any is applied.
    std::vector<std::function<void(chip_state&)>> changes;
    for (size_t i = 1; i < args.size(); ++i)
    {
        auto [key, value] = key_value(args[i]);
        if (key == "supply")
        {
            // For a supply given by name millivolts stays 0; only a numeric level stores its own
            // figure beside the kind.
            supply_kind kind{};
            int32_t millivolts = 0;
            if (!parse_supply_name(value, kind))
            {
                // A level in mV: the probe measures it and reports its state.
                const bool digits = !value.empty() && value.size() <= 5 &&
                                    value.find_first_not_of("0123456789") == std::string::npos;
                // The digit test must come first: at most five digits keep stoi from throwing on
                // text or overflow, and the limit of 10000 is checked after that.
                if (!digits || std::stoi(value) > 10000)
                    throw bad_input("supply is none, low, ok, high or a level of 0 to 10000 mV, not \"" +
                                    value + "\"");
                millivolts = std::stoi(value);
                kind = supply_kind_of(millivolts);
                // A level so low that it counts as no supply is stored as 0, so it ends up the
                // same as supply=none.
                if (kind == supply_kind::none)
                    millivolts = 0;
            }
            // The functions capture by value because they run after the loop, when the variables
            // of this pass are gone.
            changes.push_back([kind, millivolts](chip_state& c) {
                c.supply = kind;
                c.supply_mv = millivolts;
            });
        }
        else if (key == "firmware")
        {
            if (value != "old" && value != "current")
                throw bad_input("firmware is old or current, not \"" + value + "\"");
            const bool current = value == "current";
            changes.push_back([current](chip_state& c) { c.firmware_current = current; });
        }
        else if (key == "probe")
        {
            probe_kind kind{};
            if (!parse_probe_kind(value, kind))
                throw bad_input("probe is msp-fet or ez-fet, not \"" + value + "\"");
            changes.push_back([kind](chip_state& c) { c.probe = kind; });
        }
        else if (key == "password")
        {
            // An FRAM chip's JTAG password, as the library takes it:
            // hexadecimal digits of whole words (none: no password).
            std::string words = value == "none" ? std::string() : value;
            // The prefix is removed before the length is tested, as only the digits count. A bare
            // "0x" leaves nothing and is refused below, while "none" is the one way to an empty
            // password.
            if (words.rfind("0x", 0) == 0 || words.rfind("0X", 0) == 0)
                words.erase(0, 2);
            words = ToUpperAscii(words);
            // Four digits make one 16-bit word, and at most 32 words (128 digits) are taken.
            // 0x1234ABCD has eight digits, two words; 0x12345 has five and is refused.
            if (value != "none" && (words.empty() || words.size() % 4 != 0 || words.size() > 4 * 32 ||
                                    words.find_first_not_of("0123456789ABCDEF") != std::string::npos))
                throw bad_input(
                    "password is hexadecimal digits of whole 16-bit words (e.g. 0x1234ABCD) or none, "
                    "not \"" +
                    value + "\"");
            changes.push_back([words](chip_state& c) {
                // Whether the chip can hold this password is known only once its state is open, so
                // this one check has to wait for the second pass.
                if (!c.write_password_lock(words))
                    throw bad_input("only an FRAM chip holds a JTAG password of that length");
            });
        }
        else if (key == "trace")
        {
            if (value != "on" && value != "off" && value != "traffic")
                throw bad_input("trace is on or off (or traffic), not \"" + value + "\"");
            // "traffic" implies tracing, so both fields are set together; a plain "on" therefore
            // turns the byte counts off again.
            const bool on = value != "off";
            const bool traffic = value == "traffic";
            changes.push_back([on, traffic](chip_state& c) {
                c.trace = on;
                c.trace_traffic = traffic;
            });
        }
        else if (key == "fail")
        {
            if (value == "none")
            {
                // Clears what is pending at this point in the sequence, so "fail=none
                // fail=Erase:2" leaves exactly one failure pending.
                changes.push_back([](chip_state& c) { c.pending_failures.clear(); });
                continue;
            }
            const size_t colon = value.find(':');
            if (colon == std::string::npos)
                throw bad_input("fail is OPERATION:N or none, not \"" + value + "\"");
            const std::string name = operation_name(value.substr(0, colon));
            const int32_t call = parse_count(value.substr(colon + 1), "call number");
            // parse_count lets 0 through, but call 1 is the very next call of the operation, so 0
            // would name no call.
            if (call < 1)
                throw bad_input("the call number of fail= counts from 1");
            // Failures of different operations wait side by side; a new number for the same
            // operation replaces the old one.
            changes.push_back([name, call](chip_state& c) { c.pending_failures[name] = call; });
        }
        else
            throw bad_input("set knows no \"" + key + "\" (supply, password, firmware, probe, fail, trace)");
    }
    // Runs the changes in the order typed, so when a key is repeated the last value stands.
    update_state(folder, [&](chip_state& chip) {
        for (auto& change : changes)
            change(chip);
    });
    return 0;
}

// Prints rows of 16 bytes, each led by its address. Like command_show it holds the text back until
// commit has accepted the state.
int command_dump(const fs::path& folder, const std::vector<std::string>& args, std::ostream& shown)
{
    if (args.size() != 3)
        throw bad_input("dump needs ADDRESS and LENGTH, e.g. msp430sim dump 0xF000 16");
    const int32_t address = parse_address(args[1]);
    const int32_t length = parse_count(args[2], "length");
    state_access access(folder);
    const chip_state& chip = access.chip();
    need_readable(chip, address, length);
    std::ostringstream out;
    for (int32_t row = 0; row < length; row += 16)
    {
        char text[16];
        std::snprintf(text, sizeof text, "%05X:", static_cast<unsigned>(address + row));
        out << text;
        // The last row stops at the length: 20 bytes from 0xF000 give a full row at 0F000 and four
        // bytes at 0F010.
        for (int32_t i = row; i < std::min(length, row + 16); ++i)
        {
            uint8_t value = 0;
            // The result is not tested because need_readable has already accepted the whole range.
            chip.read(int64_t(address) + i, value);
            std::snprintf(text, sizeof text, " %02X", value);
            out << text;
        }
        out << '\n';
    }
    access.commit();  // nothing changed; refuses bytes read from a memory file cut short meanwhile
    shown << out.str();
    return 0;
}

// Stores the bytes outright, without the flash rule that programming can only clear bits, so no
// erase is needed first.
int command_poke(const fs::path& folder, const std::vector<std::string>& args)
{
    if (args.size() < 3)
        throw bad_input("poke needs ADDRESS and at least one BYTE, e.g. msp430sim poke 0xF000 12 34");
    const int32_t address = parse_address(args[1]);
    // All bytes are parsed before the state is opened, so a mistyped one leaves memory untouched.
    std::vector<uint8_t> bytes;
    for (size_t i = 2; i < args.size(); ++i)
        bytes.push_back(static_cast<uint8_t>(parse(args[i], 16, "byte", 0xFF)));
    update_state(folder, [&](chip_state& chip) {
        // Covers the full run of bytes before the first is stored, so a range that crosses the end
        // of an area is not half written, and cell can be dereferenced for each address.
        need_writable(chip, address, static_cast<int32_t>(bytes.size()));
        for (size_t i = 0; i < bytes.size(); ++i)
            *chip.cell(int64_t(address) + int64_t(i)) = bytes[i];
    });
    return 0;
}

// Sets flash to 0xFF, its erased value; RAM is left alone. Without "all" the locked segment keeps
// its contents.
int command_erase(const fs::path& folder, const std::vector<std::string>& args)
{
    if (args.size() > 2 || (args.size() == 2 && args[1] != "all"))
        throw bad_input("erase takes nothing or \"all\"");
    const bool all = args.size() == 2;
    update_state(folder, [&](chip_state& chip) {
        need_chip(chip);
        chip.code.fill(0, chip.code.size(), 0xFF);
        const address_range& locked = chip.layout.locked;
        if (all || locked.size == 0)
        {
            chip.info.fill(0, chip.info.size(), 0xFF);
            return;
        }
        // Turns the locked segment's address into an offset and erases what lies before and after
        // it. With information memory at 0x1000 of 256 bytes and a locked segment at 0x10C0 of 64,
        // first is 192: bytes 0 to 191 are filled and nothing remains behind. The segment must lie
        // inside information memory, or these unsigned sizes would wrap.
        const size_t first = size_t(locked.start - chip.layout.info_start);
        chip.info.fill(0, first, 0xFF);
        chip.info.fill(first + size_t(locked.size), chip.info.size() - first - size_t(locked.size), 0xFF);
    });
    return 0;
}

// Programs an image file over the chip's code and information memory. The file name's ending alone
// decides the format, and an unknown ending is refused before the state is opened.
int command_load(const fs::path& folder, const std::vector<std::string>& args, std::ostream& out)
{
    if (args.size() != 2)
        throw bad_input("load needs one FILE (.hex, .txt or .bin)");
    const std::string& file = args[1];
    const std::string extension = ToLowerAscii(fs::path(file).extension().string());
    CHexFile::Format format = CHexFile::Format::IntelHex;
    if (extension == ".txt")
        format = CHexFile::Format::TiTxt;
    else if (extension == ".bin")
        format = CHexFile::Format::Binary;
    else if (extension != ".hex")
        throw bad_input("\"" + file + "\" is not named .hex, .txt or .bin");
    // Declared outside the update because the message after it reports them.
    int dataLoaded = 0, progLoaded = 0;
    update_state(folder, [&](chip_state& chip) {
        need_chip(chip);
        const chip_layout& l = chip.layout;
        CStderrMessageBox box;
        CHexFile image(&box);
        // The program window is code memory and the data window information memory; Read takes its
        // buffers the other way round, information memory first. Each buffer must be as long as
        // its window.
        image.SetProgWindow(static_cast<uint32_t>(l.code_start), static_cast<uint32_t>(l.code_size));
        image.SetDataWindow(static_cast<uint32_t>(l.info_start), static_cast<uint32_t>(l.info_size));
        // Read over copies of the chip, so the bytes the file leaves out stay.
        std::vector<uint8_t> code = chip.code, info = chip.info;
        if (!image.Read(format, file, info.data(), code.data(), &dataLoaded, &progLoaded))
            throw bad_input("cannot load \"" + file + "\"; the chip is unchanged");
        // The copies replace the chip's memory only after the whole file was read, so a file that
        // fails halfway changes nothing.
        chip.code = std::move(code);
        chip.info = std::move(info);
    });
    out << "Loaded \"" << file << "\": code memory " << (progLoaded ? "written" : "not in the file")
        << ", information memory " << (dataLoaded ? "written" : "not in the file") << ".\n";
    return 0;
}

// Prints the recorded trace, or empties it with "clear". The trace is read from the folder on its
// own; the chip state is opened only to learn whether tracing is on.
int command_trace(const fs::path& folder, const std::vector<std::string>& args, std::ostream& out)
{
    if (args.size() == 2 && args[1] == "clear")
    {
        clear_trace(folder);
        return 0;
    }
    if (args.size() != 1)
        throw bad_input("trace takes nothing or \"clear\"");
    out << read_trace(folder);
    // Nothing recorded may mean nothing is being recorded: say so beside
    // the trace, which stays what a script reads.
    bool tracing = false;
    {
        state_access access(folder);
        tracing = access.chip().trace;
        access.commit();
    }
    if (!tracing)
        std::cerr << "msp430sim: tracing is off, so no call is recorded; \"msp430sim set trace=on\" turns it on.\n";
    return 0;
}

// Lists one line per probe: port, device name, folder, chip and whether it is unplugged.
int command_probes(const fs::path& base, const std::vector<std::string>& args, std::ostream& out)
{
    if (args.size() != 1)
        throw bad_input("probes takes no arguments");
    for (int32_t probe : list_probes(base))
    {
        const fs::path folder = probe_folder(base, probe);
        std::string chip;
        // Caught for each probe separately, so one damaged state is reported in its own line and
        // the remaining probes are still listed.
        try
        {
            state_access access(folder);
            chip = access.chip().has_chip ? access.chip().layout.model : "no chip";
        }
        catch (const std::runtime_error&)
        {
            chip = "damaged state";
        }
        out << "USB" << probe << ' ' << probe_device_name(probe) << ' ' << folder.string() << ' ' << chip
            << (probe_unplugged(base, probe) ? " (unplugged)" : "") << '\n';
    }
    return 0;
}

// Unplugging leaves a marker in the probe's folder, so the chip stays.
int command_plug(const fs::path& folder, const std::vector<std::string>& args)
{
    if (args.size() != 1)
        throw bad_input(args[0] + " takes no arguments");
    // Serves both commands: args[0] is the command word itself, so "unplug" sets the marker and
    // "plug" takes it away. The chip state is not opened.
    mark_unplugged(folder, args[0] == "unplug");
    return 0;
}

// The probe --port names (the first without it); only new may make one.
int32_t chosen_probe(const fs::path& base, const std::string& port, const std::string& command)
{
    // Turns the port text into a probe index, with a separate message for each way it can fail: a
    // parallel port, text that names no probe, and a probe that does not exist.
    const port_choice choice = parse_port(port);
    if (choice.kind == port_choice::parallel)
        throw bad_input("\"" + port + "\" is a parallel port; the simulated probes are on USB");
    if (choice.kind != port_choice::probe)
        throw bad_input("\"" + port + "\" names no probe (USB, USB<k>, /dev/ttyACM<n> or ttyACM<n>)");
    // new is let through with a probe that does not exist yet, since creating the chip also
    // creates the probe.
    if (command != "new" && !probe_exists(base, choice.index))
        throw bad_input("there is no probe on \"" + port + "\" (" +
                        probe_folder(base, choice.index).string() + "); make one with: msp430sim --port " +
                        port + " new NAME");
    return choice.index;
}

}  // namespace

// Runs one command and returns its exit status, 1 for any failure. Arguments are given without the
// program's name; the results go to out and the error text to err.
int run_command(const std::vector<std::string>& given, std::ostream& out, std::ostream& err)
{
    try
    {
        // A copy, because the port option is cut out below so that args[0] is the command for
        // everything that follows.
        std::vector<std::string> args = given;
        std::string port = "USB";
        // The port is recognised only in front of the command. Behind it, the same text is an
        // ordinary argument that the command itself judges.
        if (!args.empty() && (args[0] == "--port" || args[0].rfind("--port=", 0) == 0))
        {
            if (args[0] == "--port")
            {
                if (args.size() < 2)
                    throw bad_input("--port needs a port name, e.g. msp430sim --port USB2 show");
                // Copied out before the erase, which removes both the option and its value.
                port = args[1];
                args.erase(args.begin(), args.begin() + 2);
            }
            else
            {
                // Skips the seven characters of "--port=", so "--port=USB2" leaves "USB2".
                port = args[0].substr(7);
                args.erase(args.begin());
            }
        }
        // Tested after the port is removed, so "--port USB2" with nothing behind it is also
        // reported as a missing command.
        if (args.empty())
            throw bad_input("no command given; msp430sim help lists them");
        const std::string& command = args[0];
        // help and version are answered before the state folder and the probe are looked up, so
        // they work whatever port or state there is.
        if (command == "help" || command == "--help" || command == "-h")
        {
            out << kHelp;
            return 0;
        }
        if (command == "version" || command == "--version")
        {
            out << VersionText("msp430sim");
            return 0;
        }
        const fs::path base = state_folder();
        // Every command from here on needs a valid probe, even probes, which lists them all, and
        // an unknown command, whose own message comes only after this check.
        const int32_t probe = chosen_probe(base, port, command);
        const fs::path folder = probe_folder(base, probe);
        // The boot loader's session answers as the chip it started with
        // (its family's loader): a new chip is not put under it. Its memory
        // may change (load, poke, erase): every command reads it anew.
        if (command == "new")
            if (const std::string session = boot_loader_session(folder); !session.empty())
                throw std::runtime_error("the " + session +
                                         " serves this probe's chip: stop it (Ctrl+C in its terminal) before "
                                         "a new chip, then start it again");
        if (command == "new")
            return command_new(folder, args, out);
        // With extra arguments this test fails and control runs down to the message near the end
        // of the chain.
        if (command == "show" && args.size() == 1)
            return command_show(folder, probe, out);
        if (command == "probes")
            return command_probes(base, args, out);
        if (command == "set")
            return command_set(folder, args);
        if (command == "dump")
            return command_dump(folder, args, out);
        if (command == "poke")
            return command_poke(folder, args);
        if (command == "erase")
            return command_erase(folder, args);
        if (command == "load")
            return command_load(folder, args, out);
        if (command == "trace")
            return command_trace(folder, args, out);
        if (command == "unplug" || command == "plug")
            return command_plug(folder, args);
        if (command == "bsl")
        {
            if (args.size() != 1)
                throw bad_input("bsl takes no arguments");
            // Serves until the session is stopped, then passes its status on as the exit status.
            return serve_boot_loader(folder, probe, out, err);
        }
        if (command == "show")
            throw bad_input("show takes no arguments");
        throw bad_input("unknown command \"" + command + "\"; msp430sim help lists the commands");
    }
    catch (const std::exception& e)
    {
        // Catches errors from the standard library and the file system as well as bad_input, so
        // they too end in one line of text and status 1.
        err << "msp430sim: " << e.what() << '\n';
        return 1;
    }
}

}  // namespace msp430sim
