#pragma once
// Runs a built program against the simulator and acts on it while it runs:
// once the simulator's trace shows a line starting with a given text, so
// that, with MSP430SIM_DELAY_MS making each call slow, the act lands inside
// the call that follows it; or once the program's own output shows a text,
// for what the program does between library calls.

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "run_process.h"
#include "temp_dir.h"

struct watched_run
{
    process_result result;  // standard output and error together in out
    bool acted = false;
};

enum class watched
{
    trace,   // a line of the simulator's trace starts with the text
    output,  // the program's standard output or error holds the text
};

// The trace is the one of dir/state; act gets the program's process id.
watched_run run_watched(const std::string& program, const std::vector<std::string>& args, const temp_dir& dir,
                        const std::map<std::string, std::string>& env, const std::string& after,
                        const std::function<void(pid_t)>& act, watched what = watched::trace);
