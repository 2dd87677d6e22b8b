// The symbol by which the programs tell the simulated probe and chip from a
// real probe's library, whatever the file is called: the simulator answers
// with the real library's version number, so nothing else gives it away.
extern "C" __attribute__((visibility("default"))) const char ZELKON_SIMULATED_PROBE[] =
    "zelkon simulated probe and chip";
