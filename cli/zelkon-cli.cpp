// zelkon-cli: one run is one programming session, one device listing or the
// usage text. Every error of the run ends up here as a text.

#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "console_message_box.h"
#include "device_database.h"
#include "parse_options.h"
#include "programming_session.h"
#include "wait_for_key.h"

namespace {

std::string database_path()
{
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::current_path(ec);
    if (ec)
        throw "Could not determine the current directory: " + ec.message();
    return dir.string() + "/tardev.ini";
}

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
        if (parse_options(argc, argv, opts, std::cout) == parse_result::usage_shown)
            return 0;

        read_device_database(database_path(), devdb);

        if (opts.list_devices)
        {
            list_devices(devdb);
            return 0;
        }

        const auto found = devdb.find(opts.device.name);
        if (found == devdb.end())
            throw "Device \"" + opts.device.name + "\" not found in database.";
        opts.device = found->second;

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
