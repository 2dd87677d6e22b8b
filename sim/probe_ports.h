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

// Where probe index keeps its chip, trace and lock.
std::filesystem::path probe_folder(const std::filesystem::path& base, int32_t index);

// The device path probe index enumerates as.
std::string probe_device_name(int32_t index);

// True when probe index is there: the first always (its folder is made when
// needed), any other while its folder exists.
bool probe_exists(const std::filesystem::path& base, int32_t index);

// The probes that are there, in index order.
std::vector<int32_t> list_probes(const std::filesystem::path& base);

}  // namespace msp430sim
