#pragma once

#include <string>

// Copies text into the one character buffer that texts for the library go
// through (1024 characters: at most 1023 are kept, then a terminating zero)
// and returns it. Each call overwrites what the previous one left.
char* to_c_buffer(const std::string& text);
