#pragma once
// The two protocols' boot loaders over a serial port.

#include <memory>

#include "boot_loader.h"

namespace bsl {

// bSynced: the loader has answered a SYNC and waits for its frame.
std::unique_ptr<BootLoader> MakeRomBootLoader(SerialPort& port, bool bSynced);
std::unique_ptr<BootLoader> MakeUart5xxBootLoader(SerialPort& port);

// How long the library waits for each answer: a silent line is an error
// within seconds.
constexpr int kAnswerTimeoutMs = 3000;
// The answer to an erase of all memory (and to a password that may start
// one) comes only when the erase is done: 20 s, as other clients allow, well
// beyond the slowest erase a loader is known to take (the FRAM loaders' reset
// after a wrong password, which the vendor's own script waits 2 s for).
constexpr int kEraseTimeoutMs = 20000;
// A noisy line: a command is tried this often before the session fails.
// Stray bytes before an answer are skipped (up to kStrayBytes); after a
// garbled or missing answer the line is flushed and left quiet for
// kResyncMs, so that the loader drops a half-received frame, and the
// command sent again.
constexpr int kAttempts = 3;
constexpr size_t kStrayBytes = 32;
constexpr int kResyncMs = 600;

// "80 14 04 04 00 C0 10 00 ..." (at most nMax bytes shown).
std::string ByteList(const std::vector<uint8_t>& bytes, size_t nMax = 12);

// Flushes the line after it kept quiet for kResyncMs.
void Resync(SerialPort& port);

}  // namespace bsl
