#pragma once
// Which boot loader a simulated chip carries and how it behaves: the ROM
// loader of the 1xx/2xx/4xx families, the flash loader of the 5xx/6xx
// families or the ROM loader of the FRAM families, with the version it
// reports and the differences between its generations.

#include <array>
#include <cstdint>

#include "chip_state.h"

namespace msp430sim {

enum class bsl_kind
{
    rom,       // 1xx/2xx/4xx: the frame protocol
    flash5xx,  // 5xx/6xx: the packet protocol
    fram,      // FRAM: the packet protocol, no segments
};

struct bsl_model
{
    bsl_kind kind = bsl_kind::rom;
    // ROM: the version in the identification bytes 10 (major) and 11
    // (minor), e.g. 0x0161 for 1.61.
    uint16_t rom_version = 0;
    // 5xx/FRAM: what TX BSL version answers: vendor, command interpreter,
    // API, peripheral interface.
    std::array<uint8_t, 4> version{};
    // FRAM generations: whether mass erase is a command, whether the
    // loader answers it (before the chip resets) and whether it takes the
    // information memory along.
    bool mass_erase_command = true;
    bool mass_erase_reply = true;
    bool mass_erase_info = false;
};

bsl_model boot_loader_model(const chip_layout& layout);

// ROM loaders from 1.50 on answer TX version and erase check; the 2.x
// generation of the 2xx family has neither.
inline bool rom_has_version_commands(uint16_t version)
{
    return version >= 0x0150 && version < 0x0200;
}

}  // namespace msp430sim
