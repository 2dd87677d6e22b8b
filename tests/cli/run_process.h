#pragma once
// Runs a built program the way a user or a script would: in a working
// directory of the test's choosing, with standard input from /dev/null, and
// collects everything it prints.

#include <map>
#include <string>
#include <vector>

struct process_result
{
    int exit_code = -1;  // -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// env: variables to set for the program; an empty value removes the variable.
process_result run_process(const std::string& program, const std::vector<std::string>& args,
                           const std::string& working_dir,
                           const std::map<std::string, std::string>& env = {});

// In a forked child: moves to working_dir, applies env as above and replaces
// the child by the program; never returns (exit 126 or 127 on failure).
[[noreturn]] void exec_in_child(const std::string& program, const std::vector<std::string>& args,
                                const std::string& working_dir,
                                const std::map<std::string, std::string>& env);
