#pragma once
// Which boot loader answers on the line. One byte, 0x80, is both the ROM
// loader's SYNC and the first byte of a 5xx/FRAM packet: a ROM loader
// answers it at once; a 5xx/FRAM loader waits for the rest of the packet,
// which then asks for something that every such loader answers.

#include <memory>
#include <string>

#include "boot_loader.h"

namespace bsl {

// The loader, or nullptr with strError saying why (nothing answered, an
// answer of neither protocol, a line error).
std::unique_ptr<BootLoader> DetectBootLoader(SerialPort& port, std::string& strError);

}  // namespace bsl
