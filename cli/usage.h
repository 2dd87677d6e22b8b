#pragma once

#include <ostream>

// The help text of /h and /?, byte for byte.
extern const char* const usage_text;

void print_usage(std::ostream& out);
