// The vendor's library with no probe attached, as CI can run it: the console
// program reports "no probe" in the library's words.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "run_process.h"
#include "temp_dir.h"
#include "vendor_library.h"

namespace {

class AgainstVendorLibrary : public testing::Test
{
protected:
    temp_dir dir;
    std::map<std::string, std::string> env{{"MSP430SIM_STATE", dir.file("state")}};

    process_result Run(const std::string& program, const std::vector<std::string>& args)
    {
        return run_process(program, args, dir.str(), env);
    }
};

// The console's no-probe path against the real library: the open step fails,
// the library's own text follows (never an empty or "no error" text), and
// nothing claims a simulated target.
TEST_F(AgainstVendorLibrary, TheConsoleSaysNoProbeInTheLibrarysWords)
{
    REQUIRE_VENDOR_LIBRARY();
    std::filesystem::copy_file(std::string(ZELKON_SOURCE_DIR) + "/data/tardev.ini", dir.file("tardev.ini"));
    std::filesystem::copy_file(std::string(ZELKON_SOURCE_DIR) + "/data/sample/blink.hex", dir.file("blink.hex"));
    env["MSP430_TARGET_LIBRARY"] = VendorLibraryPath();
    const process_result r =
        Run(ZELKON_CLI_PATH, {"/p=USB", "/d=MSP430G2553", "/f=blink.hex", "/eall", "/w", "/v", "/li"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "");
    const std::string head = "ERROR: Could not open port \"USB\"\nJTAG DLL had this to say: ";
    ASSERT_TRUE(r.out.starts_with(head)) << r.out;
    const std::string text = r.out.substr(head.size(), r.out.find('\n', head.size()) - head.size());
    EXPECT_FALSE(text.empty()) << r.out;
    EXPECT_EQ(text.find("No error"), std::string::npos) << r.out;
}

}  // namespace
