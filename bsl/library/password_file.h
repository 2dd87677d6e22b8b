#pragma once
// The password read from a programming file: the 32 bytes at 0xFFE0-0xFFFF
// of an Intel HEX, TI-TXT or ELF file (the image last programmed holds the
// chip's interrupt vectors). Bytes the file does not give are 0xFF, as on
// the chip after the erase that came before programming.

#include <optional>
#include <string>

#include "boot_loader.h"

namespace bsl {

// The bytes, or none with strError saying why ("... holds no byte at
// 0xFFE0-0xFFFF", "... cannot be read: No such file or directory").
std::optional<Bytes> ReadPasswordFile(const std::string& strPath, std::string& strError);

}  // namespace bsl
