#pragma once
// The simulated chip's serial boot loader as a machine of bytes: it takes
// what arrives on the line one byte at a time and gives what the chip sends
// back. It reaches the chip only through a chip_access, which hands it the
// persistent chip for one change at a time (locked, saved, shared with the
// JTAG side). A serial line carries no entry sequence here: the loader is
// running from the start, locked, as after one.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "bsl_family.h"
#include "chip_state.h"

namespace msp430sim {

using bsl_bytes = std::vector<uint8_t>;
// Runs change on the chip and saves what it changed; throws std::runtime_error
// when the chip cannot be had.
using chip_access = std::function<void(const std::function<void(chip_state&)>& change)>;

class boot_loader
{
public:
    virtual ~boot_loader() = default;
    // One byte from the host; returns the bytes the chip answers with (often none).
    virtual bsl_bytes receive(uint8_t byte) = 0;
    // The line has been quiet for a while: a frame half received is dropped.
    virtual void pause() = 0;
    // The rate the loader listens and answers at: 9600 baud from the start,
    // changed by the protocol's change-baud command once its answer is out.
    uint32_t rate() const { return m_rate; }

protected:
    uint32_t m_rate = 9600;
};

// What the loader's way out does (the watchdog reset it asks for): the chip
// starts its program from the reset vector.
inline void start_from_reset_vector(chip_state& chip)
{
    uint8_t vector[2] = {0xFF, 0xFF};
    chip.read(0xFFFE, vector, 2);
    chip.registers[kPc] = vector[0] | vector[1] << 8;
    chip.cpu_running = true;
}

// The loader of the family's protocol (bsl_family.h).
std::unique_ptr<boot_loader> make_rom_boot_loader(const bsl_model& model, chip_access access);
std::unique_ptr<boot_loader> make_uart5xx_boot_loader(const bsl_model& model, chip_access access);
std::unique_ptr<boot_loader> make_boot_loader(const bsl_model& model, chip_access access);

}  // namespace msp430sim
