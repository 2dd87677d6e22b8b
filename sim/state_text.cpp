/*
 * Turns a chip's settings into lines of text and back, and for the one-file form appends the
 * memories' raw bytes. Both writers share put_settings and differ in the header line and in what
 * follows the settings. parse_settings reads all three versions into a settings value and moves no
 * memory bytes; for versions 1 and 2 it notes where they start. parse_state then builds a new chip
 * from the layout, fills its memories and calls take_settings last, because that step may derive
 * the registers from flash. Damaged input ends in std::runtime_error.
 */
#include "state_text.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include "asciicase.h"
#include "fieldreader.h"
#include "state_store.h"

namespace msp430sim {

namespace {

// The settings alone; the memories are in their own file.
constexpr const char* kMagic = "msp430sim state 3";
// Settings and memories in one text file.
constexpr const char* kMagicVersion2 = "msp430sim state 2";
// Written before the chip had RAM and a CPU; still read, so a chip set up
// by an older build keeps its flash.
constexpr const char* kMagicVersion1 = "msp430sim state 1";

// The whole word must be a number that fits 32 bits, although the result is 64 bits wide: "12x"
// stops at the x and is refused. The empty word needs its own test, since strtoll would return 0
// for it with end already at the terminator.
int64_t parse_number(const std::string& key, const std::string& value, int base)
{
    char* end = nullptr;
    // strtoll reports overflow through errno and does not clear it on success, so an earlier error
    // would otherwise refuse a good value.
    errno = 0;
    long long n = std::strtoll(value.c_str(), &end, base);
    if (value.empty() || *end != '\0' || errno != 0 || n < INT32_MIN || n > INT32_MAX)
        throw std::runtime_error("bad value \"" + value + "\" of " + key);
    return n;
}

// Counters use the full unsigned 64-bit range, which parse_number would cut at INT32_MAX.
// from_chars takes no sign or leading blank for an unsigned type, and comparing end with the
// word's end refuses trailing characters.
uint64_t parse_count(const std::string& key, const std::string& value)
{
    uint64_t n = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (value.empty() || error != std::errc() || end != value.data() + value.size())
        throw std::runtime_error("bad value \"" + value + "\" of " + key);
    return n;
}

// Only the two given words are accepted, so a misspelt setting is an error and does not silently
// count as off.
bool parse_switch(const std::string& key, const std::string& value, const char* on, const char* off)
{
    if (value != on && value != off)
        throw std::runtime_error("bad value \"" + value + "\" of " + key);
    return value == on;
}

supply_kind parse_supply(const std::string& value)
{
    supply_kind kind{};
    if (parse_supply_name(value, kind))
        return kind;
    throw std::runtime_error("bad supply \"" + value + "\"");
}

// A number of a settings line after a blank: upper-case hexadecimal (a
// negative one as its 32-bit pattern) or decimal.
void put_number(std::string& out, int64_t value, bool hex)
{
    // The longest output is the lowest 64-bit decimal, 20 characters with its sign, so 24 are
    // enough; the result of to_chars is therefore not checked for an error.
    char digits[24];
    // In hexadecimal only the low 32 bits are written: 61440 gives " F000" and -1 gives "
    // FFFFFFFF". to_chars writes lower-case digits, which the loop below raises.
    const auto end = hex ? std::to_chars(digits, std::end(digits), static_cast<uint32_t>(value), 16).ptr
                         : std::to_chars(digits, std::end(digits), value).ptr;
    out += ' ';
    for (const char* c = digits; c != end; ++c)
        out += ToUpperAscii(*c);
}

// Writes the key, then each value behind a blank: key "reset" with 1, 0 and 0 in decimal gives
// "reset 1 0 0". The hex flag must suit the base parse_settings uses for that key, as the line
// itself does not record it.
void put_line(std::string& out, std::string_view key, std::initializer_list<int64_t> values, bool hex)
{
    out += key;
    for (const int64_t value : values)
        put_number(out, value, hex);
    out += '\n';
}

// The settings lines every version shares, from the model to the trace switch.
void put_settings(std::string& out, const chip_state& chip)
{
    // Layout, registers and CPU state are written only with a chip. The reader takes the model
    // line as the sign that there is one, so without it the other lines describe just the supply,
    // the probe and the session.
    if (chip.has_chip)
    {
        const chip_layout& l = chip.layout;
        out += "model " + l.model + '\n';
        put_line(out, "code_start", {l.code_start}, true);
        put_line(out, "code_size", {l.code_size}, true);
        put_line(out, "info_start", {l.info_start}, true);
        put_line(out, "info_size", {l.info_size}, true);
        put_line(out, "main_segment", {l.main_segment}, true);
        put_line(out, "info_segment", {l.info_segment}, true);
        put_line(out, "ram_start", {l.ram_start}, true);
        put_line(out, "ram_size", {l.ram_size}, true);
        // Only a chip made with its part's other id word says which (older
        // files have none: the part's first).
        if (l.id_version >= 0)
            put_line(out, "id_word", {l.id_version}, true);
        out += "registers";
        for (const int32_t r : chip.registers)
            put_number(out, r, true);
        out += '\n';
        out += chip.cpu_running ? "cpu running\n" : "cpu halted\n";
    }
    out += "supply ";
    out += supply_name(chip.supply);
    out += '\n';
    // Left out when it is not positive; the reader then keeps the default of a newly made
    // chip_state.
    if (chip.supply_mv > 0)
        put_line(out, "supply_mv", {chip.supply_mv}, false);
    put_line(out, "probe_vcc", {chip.probe_vcc}, false);
    out += chip.firmware_current ? "firmware current\n" : "firmware old\n";
    out += std::string("probe ") + probe_kind_name(chip.probe) + "\n";
    out += chip.fuse_blown ? "fuse blown\n" : "fuse intact\n";
    // A reset or connection line stands for the record's done or open flag: the line is written
    // only when the flag is set, and reading it sets the flag again.
    const reset_record& r = chip.last_reset;
    if (r.done)
        put_line(out, "reset", {r.method, r.execute, r.release}, false);
    const connection_record& c = chip.last_connection;
    if (c.open)
        put_line(out, "connection", {c.interface, c.locked_writable, c.device_open}, false);
    // One line for each operation. The operation is read back as a single word, so a name with a
    // blank in it would not survive the trip.
    for (const auto& [operation, call] : chip.pending_failures)
        put_line(out, "fail " + operation, {call}, false);
    if (chip.traffic_written != 0 || chip.traffic_read != 0)
        out += "traffic " + std::to_string(chip.traffic_written) + ' ' + std::to_string(chip.traffic_read) +
               '\n';
    if (chip.line_to_loader != 0 || chip.line_from_loader != 0)
        out += "line " + std::to_string(chip.line_to_loader) + ' ' + std::to_string(chip.line_from_loader) + ' ' +
               std::to_string(chip.line_micros) + '\n';
    // trace_traffic counts only while trace is on; with trace off the line says off whatever
    // trace_traffic holds.
    out += !chip.trace ? "trace off\n" : chip.trace_traffic ? "trace traffic\n" : "trace on\n";
}

}  // namespace

std::string format_settings(const chip_state& chip, int64_t generation)
{
    std::string out = kMagic;
    out += '\n';
    put_settings(out, chip);
    // The memory line goes only with a chip. Without it the reader leaves generation at -1.
    if (chip.has_chip)
        put_line(out, "memory", {generation}, false);
    return out;
}

// Each pass handles one line, and the first must be one of the three headers. Entries may come in
// any sequence, a repeated one overwrites the earlier value, and an absent one leaves the default.
// An unknown key is an error, which also catches entries that do not belong to the file's version.
settings parse_settings(const std::string& text)
{
    settings s;
    chip_state& chip = s.chip;
    size_t pos = 0;
    bool first = true;
    for (;;)
    {
        // Version 3 has no end mark, so it ends where the text ends, directly after a newline.
        // This must come before the search for the next newline, which would fail there and report
        // a cut line. An empty text still has version 0 and is refused by that search.
        if (s.version == 3 && pos == text.size())
            break;
        const size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            throw std::runtime_error(s.version == 3 ? "the settings end in the middle of a line"
                                                    : "the state ends before its data");
        const std::string_view line = std::string_view(text).substr(pos, end - pos);
        pos = end + 1;
        if (first)
        {
            if (line == kMagic)
                s.version = 3;
            else if (line == kMagicVersion2)
                s.version = 2;
            else if (line == kMagicVersion1)
                s.version = 1;
            else
                throw std::runtime_error("not a simulator state file");
            first = false;
            continue;
        }
        const bool version1 = s.version == 1;
        // The memories' bytes follow this line and may hold newlines themselves, so reading lines
        // has to stop here. pos already points behind the newline, at the first memory byte. In
        // version 3 the word is an unknown entry.
        if (line == "data" && s.version < 3)
        {
            s.data = pos;
            break;
        }
        CFieldReader in(line);
        const std::string key = in.NextWord();
        const std::string value = in.NextWord();
        chip_layout& l = chip.layout;
        if (key == "model")
        {
            // This line alone decides that there is a chip; the layout entries only fill in its
            // numbers.
            chip.has_chip = true;
            l.model = value;
        }
        else if (key == "code_start")
            l.code_start = int32_t(parse_number(key, value, 16));
        else if (key == "code_size")
            l.code_size = int32_t(parse_number(key, value, 16));
        else if (key == "info_start")
            l.info_start = int32_t(parse_number(key, value, 16));
        else if (key == "info_size")
            l.info_size = int32_t(parse_number(key, value, 16));
        else if (key == "main_segment")
            l.main_segment = int32_t(parse_number(key, value, 16));
        else if (key == "info_segment")
            l.info_segment = int32_t(parse_number(key, value, 16));
        else if (key == "ram_start" && !version1)
            l.ram_start = int32_t(parse_number(key, value, 16));
        else if (key == "id_word" && !version1)
            l.id_version = int32_t(parse_number(key, value, 16));
        else if (key == "ram_size" && !version1)
            l.ram_size = int32_t(parse_number(key, value, 16));
        else if (key == "cpu" && !version1)
            chip.cpu_running = parse_switch(key, value, "running", "halted");
        else if (key == "registers" && !version1)
        {
            // The first register is the word already taken as value; the others follow on the same
            // line, as many as the array holds.
            chip.registers[0] = int32_t(parse_number(key, value, 16));
            for (size_t i = 1; i < chip.registers.size(); ++i)
            {
                chip.registers[i] = int32_t(parse_number(key, in.NextWord(), 16));
            }
            // Tells take_settings to use these values and not derive the registers from the flash.
            s.have_registers = true;
        }
        else if (key == "supply")
            chip.supply = parse_supply(value);
        else if (key == "supply_mv")
            chip.supply_mv = int32_t(parse_number(key, value, 10));
        else if (key == "probe_vcc")
            chip.probe_vcc = int32_t(parse_number(key, value, 10));
        else if (key == "firmware")
            chip.firmware_current = parse_switch(key, value, "current", "old");
        else if (key == "probe")
        {
            if (!parse_probe_kind(value, chip.probe))
                throw std::runtime_error("bad probe \"" + value + "\"");
        }
        else if (key == "fuse")
            chip.fuse_blown = parse_switch(key, value, "blown", "intact");
        else if (key == "trace")
        {
            // "traffic" is tested first because parse_switch knows only on and off. It sets both
            // flags, while "on" sets trace alone.
            chip.trace_traffic = value == "traffic";
            chip.trace = chip.trace_traffic || parse_switch(key, value, "on", "off");
        }
        else if (key == "traffic")
        {
            chip.traffic_written = parse_count(key, value);
            chip.traffic_read = parse_count(key, in.NextWord());
        }
        else if (key == "line")
        {
            chip.line_to_loader = parse_count(key, value);
            chip.line_from_loader = parse_count(key, in.NextWord());
            chip.line_micros = parse_count(key, in.NextWord());
        }
        else if (key == "reset")
        {
            const std::string execute = in.NextWord();
            const std::string release = in.NextWord();
            chip.last_reset = {true, int32_t(parse_number(key, value, 10)),
                               int32_t(parse_number(key, execute, 10)),
                               int32_t(parse_number(key, release, 10))};
        }
        else if (key == "connection")
        {
            // The second word is taken in each version, since the third can be reached only past
            // it. Version 1 keeps its verification flag there, which is dropped: "connection 2 1
            // 1" becomes interface 2, locked_writable true and device_open false.
            const std::string second = in.NextWord();
            const std::string third = in.NextWord();
            const int32_t interface = int32_t(parse_number(key, value, 10));
            if (version1)  // interface (0 none, 1 Spy-Bi-Wire, 2 JTAG), verification, writable
                chip.last_connection = {true, interface == 0 ? kNoInterface : interface,
                                        parse_number(key, third, 10) != 0, false};
            else
                chip.last_connection = {true, interface, parse_number(key, second, 10) != 0,
                                        parse_number(key, third, 10) != 0};
        }
        else if (key == "fail")
        {
            const std::string call = in.NextWord();
            chip.pending_failures[value] = int32_t(parse_number(key, call, 10));
        }
        else if (key == "memory" && s.version == 3)
        {
            // Generations start at 1, so -1 stays free to mean that no memory line was read.
            s.generation = parse_number(key, value, 10);
            if (s.generation < 1)
                throw std::runtime_error("bad value \"" + value + "\" of " + key);
        }
        else
            throw std::runtime_error("unknown entry \"" + key + "\"");
    }
    return s;
}

// The chip's memories must be in place before this call, because a state without registers gets
// them from reset_registers. A field added to the settings has to be copied here too, or
// parse_state would lose it.
void take_settings(chip_state& chip, const settings& s)
{
    if (s.have_registers)
        chip.registers = s.chip.registers;
    else
        chip.reset_registers();  // from the flash just read
    chip.cpu_running = s.chip.cpu_running;
    chip.supply = s.chip.supply;
    chip.supply_mv = s.chip.supply_mv;
    chip.probe_vcc = s.chip.probe_vcc;
    chip.firmware_current = s.chip.firmware_current;
    chip.probe = s.chip.probe;
    chip.fuse_blown = s.chip.fuse_blown;
    chip.last_reset = s.chip.last_reset;
    chip.last_connection = s.chip.last_connection;
    chip.pending_failures = s.chip.pending_failures;
    chip.trace = s.chip.trace;
    chip.trace_traffic = s.chip.trace_traffic;
    chip.traffic_written = s.chip.traffic_written;
    chip.traffic_read = s.chip.traffic_read;
    chip.line_to_loader = s.chip.line_to_loader;
    chip.line_from_loader = s.chip.line_from_loader;
    chip.line_micros = s.chip.line_micros;
}

// A memory file mapped privately: changes stay in this process until they

std::string format_state(const chip_state& chip)
{
    std::string out = kMagicVersion2;
    out += '\n';
    put_settings(out, chip);
    // Ends the settings for the reader; the bytes after it are taken by count and not by line.
    out += "data\n";
    // Code, info and RAM follow each other without lengths or separators, so parse_state must
    // split them in this same order by the sizes in the layout.
    if (chip.has_chip)
        for (const memory_block* block : {&chip.code, &chip.info, &chip.ram})
            out.append(reinterpret_cast<const char*>(block->data()), block->size());
    return out;
}

// Accepts versions 1 and 2 only, since version 3 text carries no memories. The result is a chip
// built anew; the chip inside the parsed settings supplies the layout and the values.
chip_state parse_state(const std::string& text)
{
    const settings s = parse_settings(text);
    if (s.version == 3)
        throw std::runtime_error("the settings alone, without the memories");
    const bool version1 = s.version == 1;
    const chip_state& chip = s.chip;
    const size_t have = text.size() - s.data;
    if (!chip.has_chip)
    {
        // Without a chip there is no layout to give the bytes a meaning, so any left over mark a
        // damaged state.
        if (have != 0)
            throw std::runtime_error("data without a chip");
        return chip;
    }
    // A version 1 state has no RAM lines: the chip gets its default RAM,
    // cleared. Rebuilding through new_chip checks the layout as thoroughly
    // as when the chip was made.
    if (!version1 && chip.layout.ram_start < 0)
        throw std::runtime_error("the chip has no RAM entries");
    chip_state fresh = new_chip(chip.layout);
    const size_t ramBytes = version1 ? 0 : fresh.ram.size();
    // The count must match exactly, which also keeps the assignments below inside the text. With
    // 4096 bytes of code, 256 of info and 512 of RAM, version 2 needs 4864 bytes and version 1
    // needs 4352.
    if (have != fresh.code.size() + fresh.info.size() + ramBytes)
        throw std::runtime_error("the memory data does not match the chip's size");
    auto data = text.begin() + std::ptrdiff_t(s.data);
    fresh.code.assign(data, data + std::ptrdiff_t(fresh.code.size()));
    data += std::ptrdiff_t(fresh.code.size());
    fresh.info.assign(data, data + std::ptrdiff_t(fresh.info.size()));
    data += std::ptrdiff_t(fresh.info.size());
    if (!version1)
        fresh.ram.assign(data, text.end());
    // Comes after the memories are filled: a state without registers takes them from the flash,
    // which would otherwise still be as new_chip left it.
    take_settings(fresh, s);
    return fresh;
}

}  // namespace msp430sim
