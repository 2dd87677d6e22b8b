// zelkon-cli: one run is one programming session, one device listing, the
// usage text or the version. Every error of the run ends up here as a text.

#include <exception>
#include <iostream>
#include <string>

#include "announce_target.h"
#include "console_message_box.h"
#include "devicedatabase.h"
#include "filelocations.h"
#include "parse_options.h"
#include "programming_session.h"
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
        console_message_box boxes;
        programming_session sess(opts, boxes, std::cout);
        sess.run();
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
