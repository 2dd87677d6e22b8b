#pragma once
// The JTAG lock an image can carry: on FRAM parts the library locks JTAG by
// writing 0x5555 0x5555 to the chip's JTAG signature, so an image holding
// those words there locks the chip as surely as securing it does. Both
// programs look before they write.

#include <cstdint>
#include <string>

// The address of the named chip's JTAG signature when the window of nSize
// bytes from nWindowStart holds the lock words there; -1 otherwise, and for
// chips with no such signature (flash parts, chips unknown to the catalog).
int64_t JtagLockInImage(const std::string& strModel, uint32_t nWindowStart, const unsigned char* pBytes,
                        uint64_t nSize);

// "0xFF80"
std::string JtagLockAddressText(int64_t nAddress);
