#pragma once
// Table-driven hex conversion for the text formats: reading and writing
// images of a megabyte should not cost a formatted-I/O call per byte.

#include <array>

namespace hexdigits {

namespace detail {

constexpr std::array<signed char, 256> MakeValues()
{
    std::array<signed char, 256> table{};
    for (int c = 0; c < 256; ++c)
    {
        if (c >= '0' && c <= '9')
            table[c] = static_cast<signed char>(c - '0');
        else if (c >= 'A' && c <= 'F')
            table[c] = static_cast<signed char>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            table[c] = static_cast<signed char>(c - 'a' + 10);
        else
            table[c] = -1;
    }
    return table;
}

constexpr std::array<std::array<char, 2>, 256> MakeUpper()
{
    constexpr char digits[] = "0123456789ABCDEF";
    std::array<std::array<char, 2>, 256> table{};
    for (int b = 0; b < 256; ++b)
        table[b] = {digits[b >> 4], digits[b & 15]};
    return table;
}

inline constexpr std::array<signed char, 256> kValue = MakeValues();
inline constexpr std::array<std::array<char, 2>, 256> kUpper = MakeUpper();

}  // namespace detail

// Value of one hex digit in either letter case, or -1 for any other char.
inline int Value(char c)
{
    return detail::kValue[static_cast<unsigned char>(c)];
}

// The two upper-case digits of a byte (not NUL-terminated).
inline const char* Upper(unsigned char byte)
{
    return detail::kUpper[byte].data();
}

}  // namespace hexdigits
