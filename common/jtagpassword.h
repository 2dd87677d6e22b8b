#pragma once
// The JTAG password an image can set: on FRAM parts the word 0xAAAA at the
// JTAG signature, followed by the password's length in words, makes the
// chip open JTAG only to that password (the words from signature + 8 on).
// Written without the user's word, the next session cannot open the chip.
// Both programs look before they write, and both take the password a
// protected chip wants; the password itself is never shown or stored.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The address of the named chip's JTAG signature when the window of nSize
// bytes from nWindowStart holds the password signature there; -1 otherwise
// (and for chips without such a signature). nWords: the length it gives.
int64_t JtagPasswordInImage(const std::string& strModel, uint32_t nWindowStart, const unsigned char* pBytes,
                            uint64_t nSize, int32_t& nWords);

// A password as the user writes it: hexadecimal digits, four per word, an
// optional 0x before them, blanks, commas and colons between words allowed.
// The words, or nullopt when the text is not one.
std::optional<std::vector<uint16_t>> ParseJtagPassword(const std::string& strText);

// The library's form of it: "0x" and four upper-case digits per word.
std::string JtagPasswordArgument(const std::vector<uint16_t>& words);
