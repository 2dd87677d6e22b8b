#pragma once
// The white-space separated fields of one line of a text file, read the way
// a C++ stream in the "C" locale reads them, without building a stream for
// every line: the device database and the simulator's settings are read at
// every start and every library call.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class CFieldReader
{
public:
    explicit CFieldReader(std::string_view line) : m_line(line) {}

    // The next character that is not white space.
    bool NextChar(char& c);
    // The next run of characters that are not white space.
    bool NextWord(std::string& word);
    // The next word, or an empty one after the last.
    std::string NextWord();
    // A hexadecimal number: an optional sign, an optional 0x, its digits up
    // to the first character that is not one. False when there is none (a
    // 0x needs digits after it) or it does not fit.
    bool NextHex(int32_t& value);

private:
    bool SkipSpace();

    std::string_view m_line;
    size_t m_nPos = 0;
};
