#pragma once
// The simulated probes and the port names that reach them. Probe 1 lives in
// the state folder itself; probe k (k >= 2) in its subfolder ttyACM<k-1>,
// and exists only while that folder does. A probe enumerates as the USB
// serial device /dev/ttyACM<k-1>.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace msp430sim {

struct port_choice
{
    enum kind_t
    {
        probe,
        parallel,
        unknown
    } kind = unknown;
    int32_t index = 0;  // the probe, counted from 1, when kind is probe
};

// "USB", "TIUSB" and "USB1" name the first probe, "USB<k>" the k-th (the
// letters in any case); "/dev/ttyACM<n>" and "ttyACM<n>" (exactly so) the
// (n+1)-th. "LPT<n>" (any case), "1" and "2" are parallel ports. Anything
// else names no probe.
port_choice parse_port(const std::string& port);

// A port as MSP430_Initialize reads it, case-sensitively like the vendor's
// library: "USB", "TIUSB" and "CDC" ask for the first free probe;
// "/dev/ttyACM<n>", "ttyACM<n>" or a path that is a link to such a device
// name the (n+1)-th; a name beginning with "1", "2", "3" or "LPT" is a
// parallel port. Anything else names no probe.
struct library_port
{
    enum kind_t
    {
        first_free,
        probe,
        parallel,
        unknown
    } kind = unknown;
    int32_t index = 0;  // the probe, counted from 1, when kind is probe
};
library_port parse_library_port(const std::string& port);

// Where probe index keeps its chip, trace and lock.
std::filesystem::path probe_folder(const std::filesystem::path& base, int32_t index);

// The device path probe index enumerates as.
std::string probe_device_name(int32_t index);

// True when probe index is there: the first always (its folder is made when
// needed), any other while its folder exists.
bool probe_exists(const std::filesystem::path& base, int32_t index);

// The probes that are there, in index order.
std::vector<int32_t> list_probes(const std::filesystem::path& base);

// A probe can be unplugged (msp430sim unplug) and keeps its chip meanwhile:
// its folder then holds this marker.
constexpr const char* kUnpluggedMarker = "unplugged";
bool probe_unplugged(const std::filesystem::path& base, int32_t index);
// Sets or removes the marker in a probe's folder (made when needed); throws
// std::runtime_error with the reason when that fails.
void mark_unplugged(const std::filesystem::path& folder, bool unplugged);
// There and plugged in: what the library can reach and lists.
bool probe_present(const std::filesystem::path& base, int32_t index);
std::vector<int32_t> present_probes(const std::filesystem::path& base);

}  // namespace msp430sim
