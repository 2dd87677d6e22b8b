#pragma once
// The interrupt vectors (the boot loader's password) that this library
// last left on the chip of each serial port, kept in the user's
// configuration folder (bsl_vectors, one line per port: the port's path and
// 64 hexadecimal digits). A password saved in target.conf is checked
// against it: once a later session has written other vectors, the saved
// one is stale and is never sent (a wrong password erases the chip on most
// loaders).

#include <optional>
#include <string>

#include "boot_loader.h"

namespace bsl {

std::optional<Bytes> LastVectors(const std::string& strPort);
void RecordVectors(const std::string& strPort, const Bytes& vectors);

// The 64 hexadecimal digits of the vectors in address order.
std::string VectorDigits(const Bytes& vectors);

}  // namespace bsl
