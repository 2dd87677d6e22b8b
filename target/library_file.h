#pragma once
// Checks made on a library file before the dynamic loader maps it: a file
// that is not a complete shared object for this machine would otherwise be
// refused without a useful reason, or, when cut short, crash the program
// on the first touch of a missing page.

#include <string>

// The path the loader opens for a library named by the user: a name without
// a slash that exists in the current folder is that file; any other name is
// left to the dynamic loader's search.
std::string LibraryPathToOpen(const std::string& name);

// Empty when path is a complete ELF shared object for this machine, else
// the reason it is not, in words for the user.
std::string CheckLibraryFile(const std::string& path);

// True when the file at path is our simulated probe and chip (it carries
// the simulator's marker symbol), whatever it is called and wherever it
// lies: a copy installed as a probe's library is still the simulator.
bool LibraryFileIsSimulator(const std::string& path);
