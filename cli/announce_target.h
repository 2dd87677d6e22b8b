#pragma once
#include <iosfwd>

// Loads the debug library and, when it is the simulated probe and chip, says
// so on err (two lines), so that nobody takes a simulated session for a
// programmed board. Standard output, the session's transcript, stays as it is.
void announce_target(std::ostream& err);
