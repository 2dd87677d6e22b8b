#include "state_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <charconv>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "asciicase.h"
#include "fieldreader.h"

namespace msp430sim {

namespace fs = std::filesystem;

namespace {

constexpr const char* kStateFile = "chip.state";
constexpr const char* kJournalFile = "chip.journal";
constexpr const char* kTraceFile = "trace.log";
constexpr const char* kLockFile = "lock";
// The settings alone; the memories are in their own file.
constexpr const char* kMagic = "msp430sim state 3";
// Settings and memories in one text file.
constexpr const char* kMagicVersion2 = "msp430sim state 2";
// Written before the chip had RAM and a CPU; still read, so a chip set up
// by an older build keeps its flash.
constexpr const char* kMagicVersion1 = "msp430sim state 1";

constexpr char kJournalMagic[] = "msp430sim journal 1\n";
constexpr char kJournalEnd[] = "complete";

void (*g_stepHook)(const char*) = nullptr;

void step(const char* name)
{
    if (g_stepHook != nullptr)
        g_stepHook(name);
}

std::string system_error_text(const std::string& what, const fs::path& path)
{
    return what + " \"" + path.string() + "\": " + std::strerror(errno);
}

std::runtime_error damaged(const fs::path& path, const std::string& why)
{
    return std::runtime_error("The state file \"" + path.string() + "\" is damaged (" + why +
                              "); start afresh with: msp430sim new NAME");
}

// A file descriptor that closes itself.
class file
{
public:
    file() = default;
    explicit file(int fd) : m_fd(fd) {}
    ~file()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    file(const file&) = delete;
    file& operator=(const file&) = delete;
    int get() const { return m_fd; }
    bool is_open() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

fs::path memory_path(const fs::path& folder, int64_t generation)
{
    return folder / ("chip-" + std::to_string(generation) + ".mem");
}

// The generation N of a file named chip-N.mem, else -1.
int64_t memory_generation(const std::string& name)
{
    if (name.size() < 10 || name.rfind("chip-", 0) != 0 || name.compare(name.size() - 4, 4, ".mem") != 0)
        return -1;
    const std::string digits = name.substr(5, name.size() - 9);
    if (digits.size() > 18 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    return std::stoll(digits);
}

// Reads a whole file; false when there is none. Throws when it cannot be read.
bool read_file(const fs::path& path, std::string& out)
{
    file in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.is_open())
    {
        if (errno == ENOENT)
            return false;
        throw std::runtime_error(system_error_text("Cannot open", path));
    }
    // Settings and journals are small; a larger file grows the buffer.
    out.clear();
    out.resize(4096);
    size_t have = 0;
    for (;;)
    {
        if (have == out.size())
            out.resize(out.size() * 2);
        const ssize_t got = ::read(in.get(), out.data() + have, out.size() - have);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw std::runtime_error(system_error_text("Cannot read", path));
        if (got == 0)
            break;
        have += static_cast<size_t>(got);
    }
    out.resize(have);
    return true;
}

void write_all(int fd, const void* data, size_t count, const fs::path& path)
{
    const char* p = static_cast<const char*>(data);
    while (count > 0)
    {
        const ssize_t done = ::write(fd, p, count);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
        {
            if (done == 0)
                errno = EIO;
            throw std::runtime_error(system_error_text("Cannot write", path));
        }
        p += done;
        count -= static_cast<size_t>(done);
    }
}

// Moves all `count` bytes at `offset` with pread or pwrite, through short
// transfers and interruptions; an end of file is an I/O error.
template <typename Buffer, typename Transfer>
void transfer_all(Transfer transfer, int fd, Buffer* p, size_t count, uint64_t offset, const char* what,
                  const fs::path& path)
{
    while (count > 0)
    {
        const ssize_t done = transfer(fd, p, count, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
        {
            if (done == 0)
                errno = EIO;
            throw std::runtime_error(system_error_text(what, path));
        }
        p += done;
        count -= static_cast<size_t>(done);
        offset += static_cast<uint64_t>(done);
    }
}

void pwrite_all(int fd, const void* data, size_t count, uint64_t offset, const fs::path& path)
{
    transfer_all(::pwrite, fd, static_cast<const char*>(data), count, offset, "Cannot write", path);
}

void pread_all(int fd, void* data, size_t count, uint64_t offset, const fs::path& path)
{
    transfer_all(::pread, fd, static_cast<char*>(data), count, offset, "Cannot read", path);
}

// Writes a whole new file (replacing one of that name); on failure removes
// what it wrote and throws "Cannot write".
void write_new_file(const fs::path& path, const std::vector<std::pair<const void*, size_t>>& parts)
{
    file out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    try
    {
        if (!out.is_open())
            throw std::runtime_error(system_error_text("Cannot write", path));
        for (const auto& [data, count] : parts)
            write_all(out.get(), data, count, path);
    }
    catch (...)
    {
        if (out.is_open())
            ::unlink(path.c_str());
        throw;
    }
}

fs::path settings_temp(const fs::path& folder)
{
    return folder / (std::string(kStateFile) + ".tmp" + std::to_string(::getpid()));
}

// Puts a finished file in the place of another at once. The two swap
// names and the old one goes: replacing a file by renaming over it makes
// some file systems (ext4) write the new file out first, which costs more
// than the whole rest of a library call.
void rename_over(const fs::path& from, const fs::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0)
    {
        ::unlink(from.c_str());
        return;
    }
    // No file to swap with yet, or a file system that cannot swap.
    if (std::rename(from.c_str(), to.c_str()) != 0)
    {
        std::string why = system_error_text("Cannot replace", to);
        ::unlink(from.c_str());
        throw std::runtime_error(why);
    }
}

// Replaces chip.state by a finished file holding text.
void replace_settings(const fs::path& folder, const std::string& text)
{
    const fs::path temp = settings_temp(folder);
    write_new_file(temp, {{text.data(), text.size()}});
    rename_over(temp, folder / kStateFile);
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
    supply_kind kind{};
    if (parse_supply_name(value, kind))
        return kind;
    throw std::runtime_error("bad supply \"" + value + "\"");
}

// A number of a settings line after a blank: upper-case hexadecimal (a
// negative one as its 32-bit pattern) or decimal.
void put_number(std::string& out, int64_t value, bool hex)
{
    char digits[24];
    const auto end = hex ? std::to_chars(digits, std::end(digits), static_cast<uint32_t>(value), 16).ptr
                         : std::to_chars(digits, std::end(digits), value).ptr;
    out += ' ';
    for (const char* c = digits; c != end; ++c)
        out += ToUpperAscii(*c);
}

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
        out += "registers";
        for (const int32_t r : chip.registers)
            put_number(out, r, true);
        out += '\n';
        out += chip.cpu_running ? "cpu running\n" : "cpu halted\n";
    }
    out += "supply ";
    out += supply_name(chip.supply);
    out += '\n';
    put_line(out, "probe_vcc", {chip.probe_vcc}, false);
    out += chip.firmware_current ? "firmware current\n" : "firmware old\n";
    out += chip.fuse_blown ? "fuse blown\n" : "fuse intact\n";
    const reset_record& r = chip.last_reset;
    if (r.done)
        put_line(out, "reset", {r.method, r.execute, r.release}, false);
    const connection_record& c = chip.last_connection;
    if (c.open)
        put_line(out, "connection", {c.interface, c.locked_writable, c.device_open}, false);
    for (const auto& [operation, call] : chip.pending_failures)
        put_line(out, "fail " + operation, {call}, false);
    out += chip.trace ? "trace on\n" : "trace off\n";
}

// The settings file of version 3; generation names the memory file.
std::string format_settings(const chip_state& chip, int64_t generation)
{
    std::string out = kMagic;
    out += '\n';
    put_settings(out, chip);
    if (chip.has_chip)
        put_line(out, "memory", {generation}, false);
    return out;
}

// What the settings lines of a state say; the memories come separately.
struct settings
{
    int version = 0;
    chip_state chip;  // its layout as written, no memories
    bool have_registers = false;
    int64_t generation = -1;  // version 3: the memory file
    size_t data = 0;          // versions 1 and 2: where the memories' bytes start
};

settings parse_settings(const std::string& text)
{
    settings s;
    chip_state& chip = s.chip;
    size_t pos = 0;
    bool first = true;
    for (;;)
    {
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
        else if (key == "ram_size" && !version1)
            l.ram_size = int32_t(parse_number(key, value, 16));
        else if (key == "cpu" && !version1)
            chip.cpu_running = parse_switch(key, value, "running", "halted");
        else if (key == "registers" && !version1)
        {
            chip.registers[0] = int32_t(parse_number(key, value, 16));
            for (size_t i = 1; i < chip.registers.size(); ++i)
            {
                chip.registers[i] = int32_t(parse_number(key, in.NextWord(), 16));
            }
            s.have_registers = true;
        }
        else if (key == "supply")
            chip.supply = parse_supply(value);
        else if (key == "probe_vcc")
            chip.probe_vcc = int32_t(parse_number(key, value, 10));
        else if (key == "firmware")
            chip.firmware_current = parse_switch(key, value, "current", "old");
        else if (key == "fuse")
            chip.fuse_blown = parse_switch(key, value, "blown", "intact");
        else if (key == "trace")
            chip.trace = parse_switch(key, value, "on", "off");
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
            s.generation = parse_number(key, value, 10);
            if (s.generation < 1)
                throw std::runtime_error("bad value \"" + value + "\" of " + key);
        }
        else
            throw std::runtime_error("unknown entry \"" + key + "\"");
    }
    return s;
}

// Everything of the settings but the layout and the memories.
void take_settings(chip_state& chip, const settings& s)
{
    if (s.have_registers)
        chip.registers = s.chip.registers;
    else
        chip.reset_registers();  // from the flash just read
    chip.cpu_running = s.chip.cpu_running;
    chip.supply = s.chip.supply;
    chip.probe_vcc = s.chip.probe_vcc;
    chip.firmware_current = s.chip.firmware_current;
    chip.fuse_blown = s.chip.fuse_blown;
    chip.last_reset = s.chip.last_reset;
    chip.last_connection = s.chip.last_connection;
    chip.pending_failures = s.chip.pending_failures;
    chip.trace = s.chip.trace;
}

// A memory file mapped privately: changes stay in this process until they
// are written back.
class mapping
{
public:
    mapping() = default;
    ~mapping()
    {
        if (m_base != nullptr)
            ::munmap(m_base, m_size);
    }
    mapping(const mapping&) = delete;
    mapping& operator=(const mapping&) = delete;

    void map(int fd, size_t size, const fs::path& path)
    {
        void* base = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
        if (base == MAP_FAILED)
            throw std::runtime_error(system_error_text("Cannot map", path));
        m_base = static_cast<uint8_t*>(base);
        m_size = size;
    }
    uint8_t* base() const { return m_base; }
    size_t size() const { return m_size; }

private:
    uint8_t* m_base = nullptr;
    size_t m_size = 0;
};

// The journal: magic, u64 length of the whole journal, u64 generation of
// the memory file, u64 length and bytes of the settings before the save,
// u64 count of ranges, each u64 offset, u64 length and the bytes the save
// replaces there, and the end mark. Only a journal that is whole (its
// length and end mark agree) was finished before the memory file was
// touched; one that is not was left by a save that changed nothing yet.
void put_u64(std::string& out, uint64_t value)
{
    char bytes[8];
    std::memcpy(bytes, &value, 8);
    out.append(bytes, 8);
}

struct journal_range
{
    uint64_t offset = 0;
    uint64_t length = 0;
    const char* bytes = nullptr;
};

struct journal
{
    int64_t generation = 0;
    std::string settings;
    std::vector<journal_range> ranges;
};

bool parse_journal(const std::string& text, journal& j)
{
    size_t pos = 0;
    auto take = [&](uint64_t& value) {
        if (text.size() - pos < 8)
            return false;
        std::memcpy(&value, text.data() + pos, 8);
        pos += 8;
        return true;
    };
    const size_t magic = sizeof kJournalMagic - 1, endMark = sizeof kJournalEnd - 1;
    if (text.size() < magic + endMark || text.compare(0, magic, kJournalMagic) != 0 ||
        text.compare(text.size() - endMark, endMark, kJournalEnd) != 0)
        return false;
    pos = magic;
    uint64_t total = 0, generation = 0, settingsLength = 0, count = 0;
    if (!take(total) || total != text.size() || !take(generation) || !take(settingsLength) ||
        settingsLength > text.size() - pos)
        return false;
    j.generation = static_cast<int64_t>(generation);
    j.settings = text.substr(pos, settingsLength);
    pos += settingsLength;
    if (!take(count))
        return false;
    for (uint64_t i = 0; i < count; ++i)
    {
        journal_range r;
        if (!take(r.offset) || !take(r.length) || r.length > text.size() - pos)
            return false;
        r.bytes = text.data() + pos;
        pos += r.length;
        j.ranges.push_back(r);
    }
    return pos + endMark == text.size();
}

// Puts back what an unfinished save changed, then removes its journal.
void undo_unfinished_save(const fs::path& folder)
{
    const fs::path path = folder / kJournalFile;
    std::string text;
    if (!read_file(path, text))
        return;
    journal j;
    if (parse_journal(text, j))
    {
        step("undo");
        const fs::path memory = memory_path(folder, j.generation);
        file fd(::open(memory.c_str(), O_RDWR | O_CLOEXEC));
        // A memory file that is gone has nothing to put back; the settings
        // then tell the next reader so, and msp430sim new can start afresh.
        if (!fd.is_open() && errno != ENOENT)
            throw std::runtime_error(system_error_text("Cannot open", memory));
        for (const journal_range& r : j.ranges)
            if (fd.is_open())
                pwrite_all(fd.get(), r.bytes, r.length, r.offset, memory);
        std::string now;
        if (!read_file(folder / kStateFile, now) || now != j.settings)
            replace_settings(folder, j.settings);
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        throw std::runtime_error(system_error_text("Cannot remove", path));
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
    std::string out = kMagicVersion2;
    out += '\n';
    put_settings(out, chip);
    out += "data\n";
    if (chip.has_chip)
        for (const memory_block* block : {&chip.code, &chip.info, &chip.ram})
            out.append(reinterpret_cast<const char*>(block->data()), block->size());
    return out;
}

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
    auto data = text.begin() + std::ptrdiff_t(s.data);
    fresh.code.assign(data, data + std::ptrdiff_t(fresh.code.size()));
    data += std::ptrdiff_t(fresh.code.size());
    fresh.info.assign(data, data + std::ptrdiff_t(fresh.info.size()));
    data += std::ptrdiff_t(fresh.info.size());
    if (!version1)
        fresh.ram.assign(data, text.end());
    take_settings(fresh, s);
    return fresh;
}

state_lock::state_lock(const fs::path& folder)
{
    const fs::path path = folder / kLockFile;
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0 && (errno == ENOENT || errno == ENOTDIR))
    {
        // The first access to this folder makes it.
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec)
            throw std::runtime_error("Cannot create the folder \"" + folder.string() + "\": " + ec.message());
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    }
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

// The chip as read, and what is needed to tell what changed in it.
struct state_access::stored
{
    bool loaded = false;
    bool committed = false;
    int version = 0;                  // of chip.state; 0: there is none
    std::string text;                 // chip.state as read
    int64_t generation = 0;           // version 3: the memory file
    mapping map;                      // version 3 with a chip: the memory file
    std::string settings;             // the chip's settings as read, in today's form
    const uint8_t* original[3] = {};  // where the memories were when read
    size_t sizes[3] = {};
    chip_state chip;
};

state_access::state_access(const fs::path& folder)
    : m_folder(folder), m_lock(folder), m_stored(std::make_unique<stored>())
{
    undo_unfinished_save(folder);
}

state_access::~state_access() = default;

chip_state& state_access::chip()
{
    stored& s = *m_stored;
    if (s.loaded)
        return s.chip;
    const fs::path path = m_folder / kStateFile;
    if (read_file(path, s.text))
    {
        settings parsed;
        try
        {
            parsed = parse_settings(s.text);
            s.version = parsed.version;
            if (s.version < 3)
                s.chip = parse_state(s.text);
            else if (parsed.chip.has_chip)
            {
                if (parsed.chip.layout.ram_start < 0)
                    throw std::runtime_error("the chip has no RAM entries");
                if (parsed.generation < 0)
                    throw std::runtime_error("the chip has no memory entry");
                s.chip.layout = checked_layout(parsed.chip.layout);
            }
            else if (parsed.generation >= 0)
                throw std::runtime_error("memory without a chip");
        }
        catch (const std::exception& e)
        {
            throw damaged(path, e.what());
        }
        if (s.version == 3 && parsed.chip.has_chip)
        {
            s.generation = parsed.generation;
            const chip_layout& l = s.chip.layout;
            const size_t size = size_t(l.code_size) + size_t(l.info_size) + size_t(l.ram_size);
            const fs::path memory = memory_path(m_folder, s.generation);
            file fd(::open(memory.c_str(), O_RDONLY | O_CLOEXEC));
            if (!fd.is_open())
            {
                if (errno == ENOENT)
                    throw damaged(path, "its memory file " + memory.filename().string() + " is missing");
                throw std::runtime_error(system_error_text("Cannot open", memory));
            }
            struct stat st;
            if (::fstat(fd.get(), &st) != 0)
                throw std::runtime_error(system_error_text("Cannot read", memory));
            if (static_cast<uint64_t>(st.st_size) != size)
                throw damaged(path, "its memory file " + memory.filename().string() + " holds " +
                                        std::to_string(st.st_size) + " bytes, not " + std::to_string(size));
            s.map.map(fd.get(), size, memory);
            uint8_t* base = s.map.base();
            s.chip.has_chip = true;
            memory_block windows[3] = {
                memory_block::window(base, size_t(l.code_size)),
                memory_block::window(base + l.code_size, size_t(l.info_size)),
                memory_block::window(base + l.code_size + l.info_size, size_t(l.ram_size))};
            s.chip.code.swap(windows[0]);
            s.chip.info.swap(windows[1]);
            s.chip.ram.swap(windows[2]);
            take_settings(s.chip, parsed);
        }
        else if (s.version == 3)
            s.chip = parsed.chip;
    }
    memory_block* blocks[3] = {&s.chip.code, &s.chip.info, &s.chip.ram};
    for (int i = 0; i < 3; ++i)
    {
        blocks[i]->forget_changes();
        s.original[i] = std::as_const(*blocks[i]).data();
        s.sizes[i] = blocks[i]->size();
    }
    s.settings = format_settings(s.chip, 0);
    s.loaded = true;
    return s.chip;
}

void state_access::commit()
{
    stored& s = *m_stored;
    const chip_state& chip = this->chip();
    if (s.committed)
        throw std::logic_error("a state access saves once");
    s.committed = true;
    const memory_block* blocks[3] = {&chip.code, &chip.info, &chip.ram};
    bool memoryChanged = false, sameMemories = true;
    for (int i = 0; i < 3; ++i)
    {
        sameMemories = sameMemories && blocks[i]->data() == s.original[i] && blocks[i]->size() == s.sizes[i];
        memoryChanged = memoryChanged || blocks[i]->changed();
    }
    memoryChanged = memoryChanged || !sameMemories;
    const bool settingsChanged = format_settings(chip, 0) != s.settings;
    if (!memoryChanged && !settingsChanged)
        return;
    // In place only where the memories are still the mapped memory file.
    const bool inPlace = s.version == 3 && s.map.base() != nullptr && chip.has_chip && sameMemories &&
                         chip.code.is_window() && chip.info.is_window() && chip.ram.is_window();
    if (!inPlace)
    {
        save_whole(chip);
        return;
    }

    struct range
    {
        uint64_t offset;
        size_t length;
        const uint8_t* bytes;
    };
    std::vector<range> ranges;
    size_t changedBytes = 0;
    for (const memory_block* block : blocks)
    {
        const uint64_t base = static_cast<uint64_t>(block->data() - s.map.base());
        for (const auto& [first, end] : block->changed_ranges())
        {
            ranges.push_back({base + first, end - first, block->data() + first});
            changedBytes += end - first;
        }
    }
    // A new memory file costs one write of the whole; in place, the journal
    // and the file each take the changed bytes once.
    if (changedBytes * 2 > s.map.size())
    {
        save_whole(chip);
        return;
    }
    const std::string settingsText = format_settings(chip, s.generation);
    const fs::path statePath = m_folder / kStateFile;
    if (ranges.empty())
    {
        replace_settings(m_folder, settingsText);
        return;
    }

    const fs::path memory = memory_path(m_folder, s.generation);
    const fs::path journalPath = m_folder / kJournalFile;
    file fd(::open(memory.c_str(), O_RDWR | O_CLOEXEC));
    if (!fd.is_open())
        throw std::runtime_error(system_error_text("Cannot write", memory));
    std::string journalText(kJournalMagic);
    put_u64(journalText, 0);  // the length, known at the end
    put_u64(journalText, static_cast<uint64_t>(s.generation));
    put_u64(journalText, s.text.size());
    journalText += s.text;
    put_u64(journalText, ranges.size());
    for (const range& r : ranges)
    {
        put_u64(journalText, r.offset);
        put_u64(journalText, r.length);
        const size_t at = journalText.size();
        journalText.resize(at + r.length);
        pread_all(fd.get(), journalText.data() + at, r.length, r.offset, memory);
    }
    journalText += kJournalEnd;
    const uint64_t total = journalText.size();
    std::memcpy(journalText.data() + sizeof kJournalMagic - 1, &total, 8);
    write_new_file(journalPath, {{journalText.data(), journalText.size()}});
    step("journal");
    const fs::path temp = settings_temp(m_folder);
    try
    {
        if (settingsText != s.text)
        {
            write_new_file(temp, {{settingsText.data(), settingsText.size()}});
            step("settings");
        }
        for (const range& r : ranges)
        {
            pwrite_all(fd.get(), r.bytes, r.length, r.offset, memory);
            step("memory");
        }
        if (settingsText != s.text)
        {
            rename_over(temp, statePath);
            step("renamed");
        }
        if (::unlink(journalPath.c_str()) != 0)
            throw std::runtime_error(system_error_text("Cannot remove", journalPath));
        step("journal removed");
    }
    catch (...)
    {
        ::unlink(temp.c_str());
        try
        {
            undo_unfinished_save(m_folder);
        }
        catch (const std::exception&)
        {
            // The journal stays; the next access undoes the save.
        }
        throw;
    }
}

void state_access::replace(const chip_state& chip)
{
    save_whole(chip);
}

// Writes the memories into a new memory file, then renames settings that
// name it over chip.state; the older memory files go after that.
void state_access::save_whole(const chip_state& chip)
{
    int64_t generation = 0;
    std::vector<fs::path> leftovers;
    std::error_code ec;
    for (fs::directory_iterator it(m_folder, ec), end; !ec && it != end; it.increment(ec))
    {
        const std::string name = it->path().filename().string();
        const int64_t n = memory_generation(name);
        generation = std::max(generation, n);
        if (n >= 0 || name.rfind(std::string(kStateFile) + ".tmp", 0) == 0)
            leftovers.push_back(it->path());
    }
    if (ec)
        throw std::runtime_error("Cannot list the folder \"" + m_folder.string() + "\": " + ec.message());
    ++generation;
    const fs::path memory = memory_path(m_folder, generation);
    if (chip.has_chip)
    {
        write_new_file(memory, {{chip.code.data(), chip.code.size()},
                                {chip.info.data(), chip.info.size()},
                                {chip.ram.data(), chip.ram.size()}});
        step("memory file");
    }
    try
    {
        const std::string text = format_settings(chip, generation);
        const fs::path temp = settings_temp(m_folder);
        write_new_file(temp, {{text.data(), text.size()}});
        step("settings");
        rename_over(temp, m_folder / kStateFile);
        step("renamed");
    }
    catch (...)
    {
        ::unlink(memory.c_str());
        throw;
    }
    // Older memory files, and what killed programs left, are no longer named.
    for (const fs::path& path : leftovers)
        if (fs::is_regular_file(path, ec))
            fs::remove(path, ec);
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
    state_access access(folder);
    change(access.chip());
    access.commit();
}

chip_state load_state(const fs::path& folder)
{
    state_access access(folder);
    return access.chip();
}

std::string read_trace(const fs::path& folder)
{
    state_lock lock(folder);
    const fs::path path = folder / kTraceFile;
    std::string text;
    read_file(path, text);
    return text;
}

void clear_trace(const fs::path& folder)
{
    state_lock lock(folder);
    std::error_code ec;
    fs::remove(folder / kTraceFile, ec);
    if (ec)
        throw std::runtime_error("Cannot clear the trace \"" + (folder / kTraceFile).string() +
                                 "\": " + ec.message());
}

void set_save_step_hook(void (*hook)(const char* step))
{
    g_stepHook = hook;
}

}  // namespace msp430sim
