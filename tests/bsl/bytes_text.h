#pragma once
// Boot loader bytes as the guides print them ("80 01 00 19"), both ways.

#include <cstdio>
#include <string>

#include "rom_protocol.h"

inline std::string HexText(const bsl::Bytes& bytes)
{
    std::string text;
    char buf[4];
    for (uint8_t b : bytes)
    {
        std::snprintf(buf, sizeof buf, "%s%02X", text.empty() ? "" : " ", b);
        text += buf;
    }
    return text;
}

// Bytes from "80 01 00 19".
inline bsl::Bytes FromHex(const std::string& text)
{
    bsl::Bytes bytes;
    for (size_t i = 0; i + 2 <= text.size(); i += 3)
        bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
}
