#pragma once
// The production log (/log=FILE): one JSON object on one line per run,
// appended under the log's lock to a file opened for appending, so that any
// number of parallel sessions can share one log without mixing their lines,
// and a record that cannot be written whole is taken back.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "cli_options.h"
#include "session_record.h"

// A JSON string literal of text; bytes that are not UTF-8 become U+FFFD.
std::string json_string(const std::string& text);

struct run_summary
{
    std::vector<std::string> switches;  // the arguments after the program name
    std::chrono::system_clock::time_point started;
    double ms = 0;
    std::optional<std::string> error;  // the printed error text, if the run failed
    int signal = 0;                    // the stop signal that ended it, if one did
    int exit_code = 0;
};

// The record of one run, without its line end.
std::string format_session_record(const cli_options& opts, const run_summary& run,
                                  const session_record& record);

class session_log
{
public:
    session_log() = default;
    session_log(const session_log&) = delete;
    session_log& operator=(const session_log&) = delete;
    ~session_log();

    // True, with error() set and the log never to be opened, when /log=
    // names the /f= file, the serial number file, or anything but a regular
    // file (the terminal or pipe of standard output excepted).
    bool refuse_place(const cli_options& opts);
    // Opens (creating) the log for appending, unless it is open already;
    // false with error() set.
    bool open(const std::string& path);
    bool open_failed() const { return fd < 0 && !reason.empty(); }
    // Appends the line whole, on a line of its own, or leaves the log as
    // it was; false with error() set.
    bool append(const std::string& line);
    const std::string& error() const { return reason; }

private:
    int fd = -1;
    bool readable = false;
    std::string path;
    std::string reason;
};
