// Every test program starts in a home of its own: an empty folder for HOME
// and the XDG folders, and none of the variables that choose a library,
// a password or a chip state. So a debug library, settings or a chip state
// the user installed or set never change a result, and a test that wants
// one of them sets it itself. Runs before main(); the folder goes when the
// program ends.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

constexpr const char* kMarker = "ZELKON_TEST_HOME";

class hermetic_environment
{
public:
    hermetic_environment()
    {
        // A program a test starts (itself, or a test program as a child)
        // runs in the environment the test gave it.
        if (std::getenv(kMarker) != nullptr)
            return;
        std::error_code ec;
        std::string pattern = (std::filesystem::temp_directory_path(ec) / "zelkon-test-home-XXXXXX").string();
        if (ec || mkdtemp(pattern.data()) == nullptr)
            return;
        home_ = pattern;
        setenv(kMarker, home_.c_str(), 1);
        setenv("HOME", home_.c_str(), 1);
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        {
            const std::filesystem::path folder = std::filesystem::path(home_) / name;
            std::filesystem::create_directory(folder, ec);
            setenv(name, folder.c_str(), 1);
        }
        for (const char* name : {"MSP430_TARGET_LIBRARY", "MSP430_BSL_PASSWORD", "MSP430_BSL_BAUD",
                                 "MSP430SIM_STATE"})
            unsetenv(name);
    }
    ~hermetic_environment()
    {
        std::error_code ec;
        if (!home_.empty())
            std::filesystem::remove_all(home_, ec);
    }
    hermetic_environment(const hermetic_environment&) = delete;
    hermetic_environment& operator=(const hermetic_environment&) = delete;

private:
    std::string home_;
};

const hermetic_environment g_environment;

}  // namespace
