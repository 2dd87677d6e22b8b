/*
 * Clips text to fit a static buffer, whose last byte is reserved for the zero.
 */
#include "to_c_buffer.h"

#include <cstring>

namespace {
char c_buffer[1024];
}

char* to_c_buffer(const std::string& text)
{
    const std::size_t n = std::min(text.size(), sizeof c_buffer - 1);
    std::memcpy(c_buffer, text.data(), n);
    c_buffer[n] = '\0';
    return c_buffer;
}
