#pragma once
// A line of an input file as an error message shows it: its first
// characters only, with control bytes written as escapes, so that a damaged
// file can neither flood nor garble the console or a message box.

#include <cstdio>
#include <string>
#include <string_view>

inline std::string QuotedStart(std::string_view text, size_t nShown = 80)
{
    std::string out;
    for (char c : text.substr(0, nShown))
    {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\t')
            out += "\\t";
        else if (u < 0x20 || u == 0x7F)
        {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", u);
            out += escape;
        }
        else
            out += c;
    }
    if (text.size() > nShown)
        out += " ...";
    return out;
}
