// zelkon-cli: one run is one programming session, one device listing, the
// usage text or the version. Every error of the run ends up here as a text.

#include <chrono>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "announce_target.h"
#include "console_message_box.h"
#include "devicedatabase.h"
#include "filelocations.h"
#include "parse_options.h"
#include "programming_session.h"
#include "session_log.h"
#include "session_record.h"
#include "stop_signals.h"
#include "wait_for_key.h"

namespace {

void list_devices(const device_map& devdb)
{
    std::cout << "List of supported devices:\n";
    for (const auto& entry : devdb)
        std::cout << '\t' << entry.second.name << '\n';
    std::cout << std::flush;
}

int report(const std::string& text)
{
    std::cout << "ERROR: " << text << std::endl;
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
        std::cout << "Stopped by " << signal_name(signal) << ".\n";
    std::cout << std::flush;
    return 128 + signal;
}

// The session with the stop signals caught; its error text, if any.
std::optional<std::string> run_session(const cli_options& opts, int& signal)
{
    const stop_signals catching;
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
    signal = stop_signal();
    return error;
}

// The end of a run: with /log= its record is appended first; a record that
// cannot be written fails the run.
int end_run(const cli_options& opts, session_log& log, run_summary& run, std::optional<std::string> error,
            int signal = 0)
{
    run.ms =
        std::chrono::duration<double, std::milli>(std::chrono::system_clock::now() - run.started).count();
    run.error = error;
    run.exit_code = signal != 0 ? 128 + signal : error ? 1 : 0;
    if (!opts.log_file.empty() && !opts.list_devices && !log.open_failed())
    {
        if (!log.open(opts.log_file) || !log.append(format_session_record(opts, run, this_session())))
        {
            if (!error && signal == 0)
                return report(log.error());
            std::cout << "ERROR: " << log.error() << '\n';
        }
    }
    if (signal != 0)
        return stopped(signal, error ? &*error : nullptr);
    return error ? report(*error) : 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    cli_options opts;
    device_map devdb;
    session_log log;
    run_summary run;
    run.switches.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
    run.started = std::chrono::system_clock::now();
    try
    {
        if (parse_options(argc, argv, opts, std::cout) != parse_result::accepted)
            return 0;

        // The current folder's tardev.ini, else the user's, else the installed one.
        read_device_database(FindDeviceDatabase(CurrentDirectoryPrefix()), devdb);

        if (opts.list_devices)
        {
            list_devices(devdb);
            return 0;
        }

        const auto found = devdb.find(opts.device.name);
        if (found == devdb.end())
            throw "Device \"" + opts.device.name + "\" not found in database.";
        opts.device = found->second;

        // An unwritable log stops the run before the board is touched.
        if (!opts.log_file.empty() && !log.open(opts.log_file))
            throw log.error();

        announce_target(std::cerr);
        if (!opts.log_file.empty())
            count_memory_traffic();
        int signal = 0;
        const std::optional<std::string> error = run_session(opts, signal);
        return end_run(opts, log, run, error, signal);
    }
    catch (const std::string& text)
    {
        return end_run(opts, log, run, text);
    }
    catch (const char* text)
    {
        return end_run(opts, log, run, std::string(text));
    }
    catch (const std::exception& e)
    {
        // Not one of our error texts (exhausted memory and the like), but
        // still reported in the same way rather than aborting silently.
        return end_run(opts, log, run, std::string(e.what()));
    }
}
