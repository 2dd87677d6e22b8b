#include "probe_ports.h"

#include <algorithm>
#include <cctype>

#include "asciicase.h"

namespace msp430sim {

namespace fs = std::filesystem;

namespace {

// More probes than anyone plugs in; keeps the numbers far from overflow.
constexpr int32_t kMaxProbe = 1000;

// A decimal number written the plain way (no sign, no leading zero), or -1.
int32_t plain_number(const std::string& text)
{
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
            const int32_t n = plain_number(port.substr(prefix.size()));
            return n < 0 ? port_choice{} : probe_number(n + 1);
        }
    if (port == "1" || port == "2" || (name.rfind("LPT", 0) == 0 && plain_number(name.substr(3)) >= 1))
        return {port_choice::parallel, 0};
    return {};
}

fs::path probe_folder(const fs::path& base, int32_t index)
{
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
    for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec))
    {
        const std::string name = it->path().filename().string();
        if (name.rfind("ttyACM", 0) != 0 || !it->is_directory(ec))
            continue;
        const int32_t n = plain_number(name.substr(6));
        if (n >= 1 && n < kMaxProbe)
            probes.push_back(n + 1);
    }
    std::sort(probes.begin(), probes.end());
    return probes;
}

}  // namespace msp430sim
