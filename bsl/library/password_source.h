#pragma once
// The boot loader's password is the chip's 32 bytes of interrupt vectors
// (0xFFE0..0xFFFF). The user may give them, so that a programmed chip can be
// read, verified or programmed again without erasing it first:
//   MSP430_BSL_PASSWORD, else the line "bsl_password=" of target.conf;
// either holds 64 hexadecimal digits (the bytes in address order, blanks
// allowed), the word "erased" (32 times 0xFF, the vectors of an erased
// chip) or @FILE: the vectors in an Intel HEX, TI-TXT or ELF file, the image
// last programmed (password_file.h). A relative FILE is taken from the
// current folder in the variable, from target.conf's folder in the file.

#include <optional>
#include <string>

#include "boot_loader.h"

namespace bsl {

constexpr uint32_t kPasswordAddress = 0xFFE0;
constexpr size_t kPasswordBytes = 32;

struct GivenPassword
{
    std::optional<Bytes> bytes;  // none given (or none usable: see strError)
    std::string strSource;       // "MSP430_BSL_PASSWORD", "bsl_password= in ..."
    std::string strError;        // a value that could not be used, and why
    bool bSaved = false;         // from target.conf: may have gone stale since it was saved
};

GivenPassword FindGivenPassword();

// How the user gives the password, for error texts; bEraseOpens: and that
// erasing all memory opens the loader without it.
std::string PasswordHowTo(bool bEraseOpens = true);

}  // namespace bsl
