#pragma once
// The msp430sim command: sets up and inspects the simulated chip that the
// programmers reach through libmsp430sim.so.

#include <iosfwd>
#include <string>
#include <vector>

namespace msp430sim {

// Runs one command line (without the program name). Output goes to out,
// error messages to err; returns the exit code, 0 or 1.
int run_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace msp430sim
