#pragma once
// Runs a built program on a pseudo terminal, so tests can answer its
// prompts the way a user at the keyboard does and look at the terminal's
// modes while it waits.

#include <sys/types.h>
#include <termios.h>

#include <map>
#include <string>
#include <vector>

class terminal_process
{
public:
    terminal_process(const std::string& program, const std::vector<std::string>& args,
                     const std::string& working_dir, const std::map<std::string, std::string>& env = {});
    ~terminal_process();
    terminal_process(const terminal_process&) = delete;
    terminal_process& operator=(const terminal_process&) = delete;

    // Reads output until it ends with text; false when the program's output
    // ended first. All output read so far is in transcript.
    bool read_until(const std::string& text);
    void send(const std::string& keys);
    termios modes() const;
    pid_t pid() const { return pid_; }
    // Reads the rest of the output and returns the exit code (-1: killed).
    int finish();

    std::string transcript;

private:
    int master_ = -1;
    pid_t pid_ = -1;
};
