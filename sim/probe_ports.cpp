/*
 * Turns port names into probe numbers counted from 1, and probe numbers into folders and device
 * names. The folders themselves are the only record of which probes exist: nothing is cached, so
 * each query reads the file system again. A probe is present when its folder exists and holds no
 * unplugged marker.
 */
#include "probe_ports.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "asciicase.h"

namespace msp430sim {

namespace fs = std::filesystem;

namespace {

// More probes than anyone plugs in; keeps the numbers far from overflow.
constexpr int32_t kMaxProbe = 1000;

// A decimal number written the plain way (no sign, no leading zero), or -1.
int32_t plain_number(const std::string& text)
{
    // At most four digits reach std::stoi, so it cannot overflow or throw. "0" passes, but "01"
    // does not, which leaves each number a single spelling.
    if (text.empty() || text.size() > 4 || (text.size() > 1 && text[0] == '0') ||
        !std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return -1;
    return std::stoi(text);
}

port_choice probe_number(int32_t index)
{
    if (index < 1 || index > kMaxProbe)
        return {};
    return {port_choice::probe, index};
}

}  // namespace

port_choice parse_port(const std::string& port)
{
    const std::string name = ToUpperAscii(port);
    if (name == "USB" || name == "TIUSB")
        return {port_choice::probe, 1};
    if (name.rfind("USB", 0) == 0)
        return probe_number(plain_number(name.substr(3)));
    for (const std::string prefix : {"/dev/ttyACM", "ttyACM"})
        if (port.rfind(prefix, 0) == 0)
        {
            // Device numbers count from 0 and probes from 1: "ttyACM0" is probe 1, "ttyACM999" is
            // probe 1000, and "ttyACM1000" is refused by the range check.
            const int32_t n = plain_number(port.substr(prefix.size()));
            return n < 0 ? port_choice{} : probe_number(n + 1);
        }
    if (port == "1" || port == "2" || (name.rfind("LPT", 0) == 0 && plain_number(name.substr(3)) >= 1))
        return {port_choice::parallel, 0};
    return {};
}

library_port parse_library_port(const std::string& port)
{
    if (port == "USB" || port == "TIUSB" || port == "CDC")
        return {library_port::first_free, 0};
    // Stays the name as given unless a link resolves, so a dangling link is still matched by its
    // own path.
    std::string device = port;
    if (port.find('/') != std::string::npos)
    {
        // A link such as /dev/serial/by-id/... reaches the device it names.
        std::error_code ec;
        // symlink_status looks at the link itself; plain status would follow it and never report
        // one.
        if (fs::is_symlink(fs::symlink_status(port, ec)))
        {
            const fs::path target = fs::canonical(port, ec);
            if (!ec)
                device = target.string();
        }
    }
    for (const std::string prefix : {"/dev/ttyACM", "ttyACM"})
        if (device.rfind(prefix, 0) == 0)
        {
            const int32_t n = plain_number(device.substr(prefix.size()));
            const port_choice choice = n < 0 ? port_choice{} : probe_number(n + 1);
            if (choice.kind == port_choice::probe)
                return {library_port::probe, choice.index};
            return {};
        }
    // Only the beginning counts here, unlike in parse_port: "LPT" without a number and "10" are
    // both parallel.
    for (const char* prefix : {"1", "2", "3", "LPT"})
        if (port.rfind(prefix, 0) == 0)
            return {library_port::parallel, 0};
    return {};
}

fs::path probe_folder(const fs::path& base, int32_t index)
{
    // Index 2 gives base/ttyACM1. Anything below 1 also gives the base folder, so callers must
    // check the range themselves.
    return index <= 1 ? base : base / ("ttyACM" + std::to_string(index - 1));
}

std::string probe_device_name(int32_t index)
{
    return "/dev/ttyACM" + std::to_string(index - 1);
}

bool probe_exists(const fs::path& base, int32_t index)
{
    std::error_code ec;
    return index == 1 || (index > 1 && fs::is_directory(probe_folder(base, index), ec));
}

std::vector<int32_t> list_probes(const fs::path& base)
{
    std::vector<int32_t> probes{1};
    std::error_code ec;
    // A missing or unreadable base ends the loop at once and leaves just probe 1.
    for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec))
    {
        const std::string name = it->path().filename().string();
        if (name.rfind("ttyACM", 0) != 0 || !it->is_directory(ec))
            continue;
        const int32_t n = plain_number(name.substr(6));
        // ttyACM0 is skipped because probe 1 is already in the list and lives in the base folder.
        if (n >= 1 && n < kMaxProbe)
            probes.push_back(n + 1);
    }
    // Directory iteration has no defined order.
    std::sort(probes.begin(), probes.end());
    return probes;
}

}  // namespace msp430sim

namespace msp430sim {

bool probe_unplugged(const fs::path& base, int32_t index)
{
    std::error_code ec;
    // The marker's own entry is examined, so even a dangling link counts as unplugged.
    return fs::exists(fs::symlink_status(probe_folder(base, index) / kUnpluggedMarker, ec));
}

void mark_unplugged(const fs::path& folder, bool unplugged)
{
    const fs::path marker = folder / kUnpluggedMarker;
    std::error_code ec;
    if (!unplugged)
    {
        // Removing a marker that is not there sets no error, so plugging in twice succeeds.
        fs::remove(marker, ec);
        if (ec)
            throw std::runtime_error("Cannot remove " + marker.string() + ": " + ec.message());
        return;
    }
    // An error here is not checked: without the folder the open below fails and reports the
    // reason.
    fs::create_directories(folder, ec);
    // Never through a link someone put in its place.
    const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        throw std::runtime_error("Cannot create " + marker.string() + ": " + std::strerror(errno));
    ::close(fd);
}

bool probe_present(const fs::path& base, int32_t index)
{
    return probe_exists(base, index) && !probe_unplugged(base, index);
}

std::vector<int32_t> present_probes(const fs::path& base)
{
    // Probe 1 is always listed but can be unplugged too, so the result may be empty.
    std::vector<int32_t> probes = list_probes(base);
    std::erase_if(probes, [&](int32_t probe) { return probe_unplugged(base, probe); });
    return probes;
}

}  // namespace msp430sim
