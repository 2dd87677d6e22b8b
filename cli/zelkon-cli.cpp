// zelkon-cli: one run is one programming session, one device listing, the
// usage text or the version. Every error of the run ends up here as a text.

#include <exception>
#include <iostream>
#include <optional>
#include <string>

#include "announce_target.h"
#include "console_message_box.h"
#include "devicedatabase.h"
#include "filelocations.h"
#include "parse_options.h"
#include "programming_session.h"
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

}  // namespace

int main(int argc, char* argv[])
{
    cli_options opts;
    device_map devdb;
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

        announce_target(std::cerr);
        int signal = 0;
        const std::optional<std::string> error = run_session(opts, signal);
        if (signal != 0)
            return stopped(signal, error ? &*error : nullptr);
        if (error)
            return report(*error);
        return 0;
    }
    catch (const std::string& text)
    {
        return report(text);
    }
    catch (const char* text)
    {
        return report(text);
    }
    catch (const std::exception& e)
    {
        // Not one of our error texts (exhausted memory and the like), but
        // still reported in the same way rather than aborting silently.
        return report(e.what());
    }
}
