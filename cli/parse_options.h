#pragma once

#include <ostream>

#include "cli_options.h"

enum class parse_result
{
    accepted,       // opts holds a checked request
    usage_shown,    // /h, /? or --help: the usage text was printed, the run ends with 0
    version_shown,  // --version: the version was printed, the run ends with 0
};

// Fills opts from argv[1..argc-1]. Throws a std::string error text for an
// unknown switch or a combination the checks reject.
parse_result parse_options(int argc, const char* const argv[], cli_options& opts, std::ostream& out);
