#pragma once
// The two protocols' boot loaders over a serial port.

#include <memory>

#include "boot_loader.h"

namespace bsl {

// bSynced: the loader has answered a SYNC and waits for its frame.
std::unique_ptr<BootLoader> MakeRomBootLoader(SerialPort& port, bool bSynced);
std::unique_ptr<BootLoader> MakeUart5xxBootLoader(SerialPort& port);

// How long the library waits for each answer: long enough for the slowest
// command (a mass erase), short enough that a silent line is an error within
// seconds.
constexpr int kAnswerTimeoutMs = 3000;

}  // namespace bsl
