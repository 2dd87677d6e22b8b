// zelkon-cli: one run is one programming session, one device listing, the
// usage text or the version. Every error of the run ends up here as a text.

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "announce_target.h"
#include "close_device_names.h"
#include "console_message_box.h"
#include "devicedatabase.h"
#include "filelocations.h"
#include "libraryselection.h"
#include "parse_options.h"
#include "programming_session.h"
#include "session_log.h"
#include "session_record.h"
#include "stop_signals.h"
#include "targetloader.h"
#include "targetops.h"
#include "usage.h"
#include "wait_for_key.h"

namespace {

void list_devices(const device_map& devdb)
{
    std::cout << "List of supported devices:\n";
    for (const auto& entry : devdb)
        std::cout << '\t' << entry.second.name << '\n';
    std::cout << std::flush;
}

int report(const std::string& text, bool wait = true)
{
    std::cout << "ERROR: " << text << std::endl;
    if (wait)
        wait_for_key();
    return 1;
}

// The conventional status of a program ended by a signal. Whoever sent it
// wants the station free: nobody is asked for a key.
int stopped(int signal, const std::string* error)
{
    if (error)
        std::cout << "ERROR: " << *error << '\n';
    if (!error || error->find(signal_name(signal)) == std::string::npos)
        std::cout << stopped_text(signal) << '\n';
    std::cout << std::flush;
    return 128 + signal;
}

// The session's error text, if any. The stop signals are caught by the caller.
std::optional<std::string> run_session(const cli_options& opts)
{
    std::optional<std::string> error;
    try
    {
        console_message_box boxes;
        programming_session sess(opts, boxes, std::cout);
        sess.run();
    }
    catch (const std::string& text)
    {
        error = text;
    }
    catch (const char* text)
    {
        error = text;
    }
    catch (const std::exception& e)
    {
        error = e.what();
    }
    return error;
}

// What the record says about the library the session runs on; the error
// when the simulator is refused and would be the target.
std::optional<std::string> note_target_library()
{
    announce_target(std::cerr);
    const std::string refusal = TargetRefusal();
    this_session().library =
        library_record{TargetLibraryPath(), LoadedTargetIsSimulator() || !refusal.empty(), std::nullopt};
    if (!refusal.empty())
        return refusal;
    return std::nullopt;
}

// The end of a run: with /log= its record is appended first; a record that
// cannot be written fails the run. The stop signals stay caught until the
// record is written: its result and the exit status always agree.
int end_run(const cli_options& opts, session_log& log, run_summary& run, std::optional<std::string> error,
            std::optional<stop_signals>& catching)
{
    run.ms =
        std::chrono::duration<double, std::milli>(std::chrono::system_clock::now() - run.started).count();
    // A transcript that could not be written (its reader gone, its disk
    // full) fails the run, however the session went.
    std::cout << std::flush;
    const bool transcript_lost = !std::cout || std::ferror(stdout);
    if (transcript_lost && !error)
        error = "The transcript could not be written to standard output";
    const int signal = stop_signal();
    run.signal = signal;
    run.error = signal != 0 && !error ? std::optional<std::string>(stopped_text(signal)) : error;
    run.exit_code = signal != 0 ? 128 + signal : error ? 1 : 0;
    std::optional<std::string> log_error;
    if (!opts.log_file.empty() && !opts.list_devices && !log.open_failed())
    {
        if (!log.open(opts.log_file) || !log.append(format_session_record(opts, run, this_session())))
            log_error = log.error();
    }
    // A signal from here on finds the record written; the program ends as
    // it says, and the key wait after an error can be interrupted again.
    catching.reset();
    if (transcript_lost)
    {
        for (const auto& text : {log_error, run.error})
            if (text)
                std::cerr << "zelkon-cli: ERROR: " << *text << '\n';
        std::cerr << std::flush;
    }
    if (signal != 0)
    {
        if (log_error)
            std::cout << "ERROR: " << *log_error << '\n';
        return stopped(signal, error ? &*error : nullptr);
    }
    if (log_error && !error)
        error = log_error;
    else if (log_error)
        std::cout << "ERROR: " << *log_error << '\n';
    return error ? report(*error, stop_signal() == 0) : 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    // A reader of the transcript that goes away (| head, a logger that
    // died) must not end a session half-way: writes to it fail instead,
    // and the run says so at its end.
    std::signal(SIGPIPE, SIG_IGN);
    cli_options opts;
    device_map devdb;
    session_log log;
    run_summary run;
    std::optional<stop_signals> catching;
    run.switches.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
    // A JTAG password is kept out of the record (a file that holds one is
    // named as it was given).
    for (std::string& s : run.switches)
        if (s.starts_with("/password=") && !s.starts_with("/password=@"))
            s = "/password=(hidden)";
    run.started = std::chrono::system_clock::now();
    try
    {
        const parse_result parsed = parse_options(argc, argv, opts, std::cout);
        // Nor does the process list show it longer than it takes to read.
        for (int i = 1; i < argc; ++i)
            if (std::string_view(argv[i]).starts_with("/password=") && argv[i][10] != '@')
                std::fill(argv[i] + 10, argv[i] + std::strlen(argv[i]), 'x');
        if (parsed != parse_result::accepted)
            return 0;

        // A station's setting that says nothing it was meant to is named at once.
        ReportTargetSettingProblems(std::cerr, "zelkon-cli");

        // The current folder's tardev.ini, else the user's, else the installed one.
        read_device_database(FindDeviceDatabase(CurrentDirectoryPrefix()), devdb);

        if (opts.list_devices)
        {
            list_devices(devdb);
            return 0;
        }

        const auto found = devdb.find(opts.device.name);
        if (found == devdb.end())
            throw "Device \"" + opts.device.name + "\" not found in database." +
                did_you_mean(devdb, opts.device.name);
        opts.device = found->second;

        // An unwritable log stops the run before the board is touched, and so
        // does one that would lose its record or spoil another file.
        if (log.refuse_place(opts))
            throw log.error();
        if (!opts.log_file.empty() && !log.open(opts.log_file))
            throw log.error();

        if (opts.refuse_simulator)
            RefuseSimulator("/nosim");
        catching.emplace();
        if (std::optional<std::string> refusal = note_target_library())
            return end_run(opts, log, run, refusal, catching);
        if (!opts.log_file.empty())
            count_memory_traffic();
        return end_run(opts, log, run, run_session(opts), catching);
    }
    catch (const std::string& text)
    {
        if (argc <= 1)
        {
            // Nothing asked at all: the error, then everything that can be asked.
            std::cout << "ERROR: " << text << '\n';
            print_usage(std::cout);
            std::cout << std::flush;
            wait_for_key();
            return 1;
        }
        return end_run(opts, log, run, text, catching);
    }
    catch (const char* text)
    {
        return end_run(opts, log, run, std::string(text), catching);
    }
    catch (const std::exception& e)
    {
        // Not one of our error texts (exhausted memory and the like), but
        // still reported in the same way rather than aborting silently.
        return end_run(opts, log, run, std::string(e.what()), catching);
    }
}
