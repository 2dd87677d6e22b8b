#pragma once
// The serial number file of a production line: a text file that holds the
// next number to give and, optionally, the last one allowed, as one or two
// decimal numbers (or hexadecimal with 0x) separated by blanks or a line
// break, e.g. "1000 1999". Any number of sessions on one host (or sharing
// the file over a file system with working locks) take numbers from it
// under an exclusive lock, so that no number is given twice; a number once
// taken is never given again, whatever becomes of the session that took it.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

struct serial_numbers
{
    uint64_t next = 0;
    std::optional<uint64_t> last;
};

// Reads the file's text; nullopt when it is not one or two numbers each
// below 2^32 (next may be 2^32: no number is left).
std::optional<serial_numbers> parse_serial_numbers(const std::string& text);
std::string format_serial_numbers(const serial_numbers& numbers);

// Takes the next number and leaves the file holding the one after it: the
// file is locked (waiting at most lock_wait for another session), read and
// replaced as a whole before the lock is let go, so that it is never left
// empty or half written. Throws a std::string error text when the file is
// locked for longer, cannot be read or written, holds no numbers, or has
// none left.
uint32_t take_serial_number(const std::string& path, std::chrono::milliseconds lock_wait);
