#include "state_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace msp430sim {

namespace fs = std::filesystem;

namespace {

constexpr const char* kStateFile = "chip.state";
constexpr const char* kTraceFile = "trace.log";
constexpr const char* kLockFile = "lock";
constexpr const char* kMagic = "msp430sim state 2";
// Written before the chip had RAM and a CPU; still read, so a chip set up
// by an older build keeps its flash.
constexpr const char* kMagicVersion1 = "msp430sim state 1";

std::string system_error_text(const std::string& what, const fs::path& path)
{
    return what + " \"" + path.string() + "\": " + std::strerror(errno);
}

bool read_file(const fs::path& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad())
        throw std::runtime_error(system_error_text("Cannot read", path));
    out = buffer.str();
    return true;
}

int64_t parse_number(const std::string& key, const std::string& value, int base)
{
    char* end = nullptr;
    errno = 0;
    long long n = std::strtoll(value.c_str(), &end, base);
    if (value.empty() || *end != '\0' || errno != 0 || n < INT32_MIN || n > INT32_MAX)
        throw std::runtime_error("bad value \"" + value + "\" of " + key);
    return n;
}

bool parse_switch(const std::string& key, const std::string& value, const char* on, const char* off)
{
    if (value != on && value != off)
        throw std::runtime_error("bad value \"" + value + "\" of " + key);
    return value == on;
}

supply_kind parse_supply(const std::string& value)
{
    for (supply_kind k : {supply_kind::none, supply_kind::low, supply_kind::ok, supply_kind::high})
        if (value == supply_name(k))
            return k;
    throw std::runtime_error("bad supply \"" + value + "\"");
}

}  // namespace

fs::path state_folder()
{
    if (const char* chosen = std::getenv("MSP430SIM_STATE"); chosen != nullptr && *chosen != '\0')
        return chosen;
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && *xdg == '/')
        return fs::path(xdg) / "msp430sim";
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return fs::path(home) / ".local" / "state" / "msp430sim";
    throw std::runtime_error("No folder for the simulator's state: set MSP430SIM_STATE or HOME");
}

std::string format_state(const chip_state& chip)
{
    std::ostringstream out;
    out << kMagic << '\n';
    if (chip.has_chip)
    {
        const chip_layout& l = chip.layout;
        out << std::hex << std::uppercase;
        out << "model " << l.model << '\n'
            << "code_start " << l.code_start << '\n'
            << "code_size " << l.code_size << '\n'
            << "info_start " << l.info_start << '\n'
            << "info_size " << l.info_size << '\n'
            << "main_segment " << l.main_segment << '\n'
            << "info_segment " << l.info_segment << '\n'
            << "ram_start " << l.ram_start << '\n'
            << "ram_size " << l.ram_size << '\n'
            << "registers";
        for (int32_t r : chip.registers)
            out << ' ' << r;
        out << '\n';
        out << std::dec;
        out << "cpu " << (chip.cpu_running ? "running" : "halted") << '\n';
    }
    out << "supply " << supply_name(chip.supply) << '\n'
        << "probe_vcc " << chip.probe_vcc << '\n'
        << "firmware " << (chip.firmware_current ? "current" : "old") << '\n'
        << "fuse " << (chip.fuse_blown ? "blown" : "intact") << '\n';
    if (chip.last_reset.done)
        out << "reset " << chip.last_reset.method << ' ' << chip.last_reset.execute << ' '
            << chip.last_reset.release << '\n';
    const connection_record& c = chip.last_connection;
    if (c.open)
        out << "connection " << c.interface << ' ' << c.locked_writable << ' ' << c.device_open << '\n';
    for (const auto& [operation, call] : chip.pending_failures)
        out << "fail " << operation << ' ' << call << '\n';
    out << "trace " << (chip.trace ? "on" : "off") << '\n';
    out << "data\n";
    if (chip.has_chip)
    {
        out.write(reinterpret_cast<const char*>(chip.code.data()), std::streamsize(chip.code.size()));
        out.write(reinterpret_cast<const char*>(chip.info.data()), std::streamsize(chip.info.size()));
        out.write(reinterpret_cast<const char*>(chip.ram.data()), std::streamsize(chip.ram.size()));
    }
    return out.str();
}

chip_state parse_state(const std::string& text)
{
    chip_state chip;
    size_t pos = 0;
    bool first = true;
    bool version1 = false;
    bool haveRegisters = false;
    for (;;)
    {
        const size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            throw std::runtime_error("the state ends before its data");
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (first)
        {
            version1 = line == kMagicVersion1;
            if (line != kMagic && !version1)
                throw std::runtime_error("not a simulator state file");
            first = false;
            continue;
        }
        if (line == "data")
            break;
        std::istringstream in(line);
        std::string key, value;
        in >> key >> value;
        chip_layout& l = chip.layout;
        if (key == "model")
        {
            chip.has_chip = true;
            l.model = value;
        }
        else if (key == "code_start") l.code_start = int32_t(parse_number(key, value, 16));
        else if (key == "code_size") l.code_size = int32_t(parse_number(key, value, 16));
        else if (key == "info_start") l.info_start = int32_t(parse_number(key, value, 16));
        else if (key == "info_size") l.info_size = int32_t(parse_number(key, value, 16));
        else if (key == "main_segment") l.main_segment = int32_t(parse_number(key, value, 16));
        else if (key == "info_segment") l.info_segment = int32_t(parse_number(key, value, 16));
        else if (key == "ram_start" && !version1) l.ram_start = int32_t(parse_number(key, value, 16));
        else if (key == "ram_size" && !version1) l.ram_size = int32_t(parse_number(key, value, 16));
        else if (key == "cpu" && !version1) chip.cpu_running = parse_switch(key, value, "running", "halted");
        else if (key == "registers" && !version1)
        {
            chip.registers[0] = int32_t(parse_number(key, value, 16));
            for (size_t i = 1; i < chip.registers.size(); ++i)
            {
                std::string next;
                in >> next;
                chip.registers[i] = int32_t(parse_number(key, next, 16));
            }
            haveRegisters = true;
        }
        else if (key == "supply") chip.supply = parse_supply(value);
        else if (key == "probe_vcc") chip.probe_vcc = int32_t(parse_number(key, value, 10));
        else if (key == "firmware") chip.firmware_current = parse_switch(key, value, "current", "old");
        else if (key == "fuse") chip.fuse_blown = parse_switch(key, value, "blown", "intact");
        else if (key == "trace") chip.trace = parse_switch(key, value, "on", "off");
        else if (key == "reset")
        {
            std::string execute, release;
            in >> execute >> release;
            chip.last_reset = {true, int32_t(parse_number(key, value, 10)),
                               int32_t(parse_number(key, execute, 10)),
                               int32_t(parse_number(key, release, 10))};
        }
        else if (key == "connection")
        {
            std::string second, third;
            in >> second >> third;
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
            std::string call;
            in >> call;
            chip.pending_failures[value] = int32_t(parse_number(key, call, 10));
        }
        else
            throw std::runtime_error("unknown entry \"" + key + "\"");
    }

    const size_t have = text.size() - pos;
    if (!chip.has_chip)
    {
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
    if (have != fresh.code.size() + fresh.info.size() + ramBytes)
        throw std::runtime_error("the memory data does not match the chip's size");
    auto data = text.begin() + std::ptrdiff_t(pos);
    fresh.code.assign(data, data + std::ptrdiff_t(fresh.code.size()));
    data += std::ptrdiff_t(fresh.code.size());
    fresh.info.assign(data, data + std::ptrdiff_t(fresh.info.size()));
    data += std::ptrdiff_t(fresh.info.size());
    if (!version1)
        fresh.ram.assign(data, text.end());
    if (haveRegisters)
        fresh.registers = chip.registers;
    else
        fresh.reset_registers();  // from the flash just read
    fresh.cpu_running = chip.cpu_running;
    fresh.supply = chip.supply;
    fresh.probe_vcc = chip.probe_vcc;
    fresh.firmware_current = chip.firmware_current;
    fresh.fuse_blown = chip.fuse_blown;
    fresh.last_reset = chip.last_reset;
    fresh.last_connection = chip.last_connection;
    fresh.pending_failures = chip.pending_failures;
    fresh.trace = chip.trace;
    return fresh;
}

state_lock::state_lock(const fs::path& folder)
{
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        throw std::runtime_error("Cannot create the folder \"" + folder.string() + "\": " + ec.message());
    const fs::path path = folder / kLockFile;
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0)
        throw std::runtime_error(system_error_text("Cannot open the lock file", path));
    while (::flock(m_fd, LOCK_EX) != 0)
    {
        if (errno != EINTR)
        {
            std::string why = system_error_text("Cannot lock", path);
            ::close(m_fd);
            throw std::runtime_error(why);
        }
    }
}

state_lock::~state_lock()
{
    if (m_fd >= 0)
        ::close(m_fd);  // closing releases the lock
}

chip_state read_state(const fs::path& folder)
{
    const fs::path path = folder / kStateFile;
    std::error_code ec;
    if (!fs::exists(path, ec) && !ec)
        return chip_state{};
    std::string text;
    if (!read_file(path, text))
        throw std::runtime_error(system_error_text("Cannot open", path));
    try
    {
        return parse_state(text);
    }
    catch (const std::exception& e)
    {
        throw std::runtime_error("The state file \"" + path.string() + "\" is damaged (" + e.what() +
                                 "); start afresh with: msp430sim new NAME");
    }
}

void write_state(const fs::path& folder, const chip_state& chip)
{
    const fs::path path = folder / kStateFile;
    const std::string text = format_state(chip);
    std::string old;
    if (read_file(path, old) && old == text)
        return;
    const fs::path temp = folder / (std::string(kStateFile) + ".tmp" + std::to_string(::getpid()));
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(text.data(), std::streamsize(text.size()));
        out.close();
        if (!out)
        {
            std::string why = system_error_text("Cannot write", temp);
            std::error_code ignored;
            fs::remove(temp, ignored);
            throw std::runtime_error(why);
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0)
    {
        std::string why = system_error_text("Cannot replace", path);
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw std::runtime_error(why);
    }
}

void append_trace(const fs::path& folder, const std::string& line)
{
    const fs::path path = folder / kTraceFile;
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << line << '\n';
    out.close();
    if (!out)
        throw std::runtime_error(system_error_text("Cannot write", path));
}

void update_state(const fs::path& folder, const std::function<void(chip_state&)>& change)
{
    state_lock lock(folder);
    chip_state chip = read_state(folder);
    change(chip);
    write_state(folder, chip);
}

chip_state load_state(const fs::path& folder)
{
    state_lock lock(folder);
    return read_state(folder);
}

std::string read_trace(const fs::path& folder)
{
    state_lock lock(folder);
    const fs::path path = folder / kTraceFile;
    std::error_code ec;
    std::string text;
    if (fs::exists(path, ec) && !read_file(path, text))
        throw std::runtime_error(system_error_text("Cannot open", path));
    return text;
}

void clear_trace(const fs::path& folder)
{
    state_lock lock(folder);
    std::error_code ec;
    fs::remove(folder / kTraceFile, ec);
    if (ec)
        throw std::runtime_error("Cannot clear the trace \"" + (folder / kTraceFile).string() + "\": " + ec.message());
}

}  // namespace msp430sim
