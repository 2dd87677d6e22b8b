#pragma once
// The boot loader's password is the chip's interrupt vectors, the 32 bytes
// at 0xFFE0-0xFFFF of the image last programmed into it. Tarvon hands its
// choice to the boot loader library through MSP430_BSL_PASSWORD, which the
// library reads when it opens the port.

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

using BslVectors = std::array<uint8_t, 32>;

constexpr uint32_t kBslVectorsStart = 0xFFE0;

// The vectors an image file holds (Intel HEX, TI-TXT, binary or ELF, as
// Open reads them); nullopt, with strError saying why, when the file cannot
// be read or does not give all 32 bytes.
std::optional<BslVectors> BslVectorsOfFile(const QString& strPath, QString& strError);

// The 64 hexadecimal digits the library takes.
QString BslPasswordDigits(const BslVectors& vectors);
