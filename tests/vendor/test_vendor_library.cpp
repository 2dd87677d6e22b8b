// The vendor's library with no probe attached, as CI can run it: the
// simulator with its probe unplugged answers every call of a client the same
// way, and the console program reports "no probe" in the library's words.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "chip_state.h"
#include "chipcatalog.h"
#include "device_record.h"
#include "devicedb.h"
#include "msp430_values.h"
#include "run_process.h"
#include "temp_dir.h"
#include "vendor_library.h"

namespace {

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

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

TEST_F(AgainstVendorLibrary, TheSimulatorWithoutAProbeAnswersEveryCallAsTheLibraryDoes)
{
    REQUIRE_VENDOR_LIBRARY();
    const process_result vendor = Run(CALL_TABLE, {VendorLibraryPath()});
    ASSERT_EQ(vendor.exit_code, 0) << vendor.out << vendor.err;

    ASSERT_EQ(Run(MSP430SIM_PATH, {"unplug"}).exit_code, 0);
    const process_result sim = Run(CALL_TABLE, {SIM_LIBRARY});
    ASSERT_EQ(sim.exit_code, 0) << sim.out << sim.err;

    const std::vector<std::string> expected = Lines(vendor.out);
    const std::vector<std::string> actual = Lines(sim.out);
    ASSERT_EQ(actual.size(), expected.size()) << "vendor:\n" << vendor.out << "simulator:\n" << sim.out;
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(actual[i], expected[i]) << "row " << i + 1;
}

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
    // Then what to check at the bench: the probe's node, the udev rule and group, the library in use.
    const std::string advice = r.out.substr(head.size() + text.size() + 1);
    EXPECT_TRUE(advice.starts_with("Check: the probe is plugged in and listed as /dev/ttyACM*")) << r.out;
    for (const char* hint : {"70-zelkon-msp430-probes.rules", "plugdev", "zelkon-cli --version"})
        EXPECT_NE(advice.find(hint), std::string::npos) << hint;
}

}  // namespace

namespace {

// The vendor library's record of every entry of its database, by position.
std::map<int, std::vector<uint8_t>> VendorRecords(const process_result& r)
{
    std::map<int, std::vector<uint8_t>> records;
    for (const std::string& line : Lines(r.out))
    {
        std::istringstream in(line);
        int id = -1;
        in >> id;
        std::vector<uint8_t>& record = records[id];
        for (unsigned byte; in >> std::hex >> byte;)
            record.push_back(static_cast<uint8_t>(byte));
    }
    return records;
}

std::string Field(const std::vector<uint8_t>& record, size_t first, size_t last)
{
    std::string text;
    char hex[4];
    for (size_t i = first; i <= last && i < record.size(); ++i)
    {
        std::snprintf(hex, sizeof hex, "%02X ", record[i]);
        text += hex;
    }
    return text;
}

}  // namespace

// Our device database table is the library's, entry by entry, and the
// simulator's record of every part (with each id word it is made with) is
// the one the library fills from the entry it identifies the chip as. The
// bytes the library fills only with a chip open (CPU, JTAG id, descriptor
// pointer, EEM version, watchpoints) are left out.
TEST_F(AgainstVendorLibrary, TheSimulatorsRecordOfEveryPartIsTheLibrarys)
{
    REQUIRE_VENDOR_LIBRARY();
    const process_result r = Run(DEVICE_RECORDS, {VendorLibraryPath()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::map<int, std::vector<uint8_t>> vendor = VendorRecords(r);
    ASSERT_EQ(int(vendor.size()), DeviceDbSize());
    for (const auto& [id, record] : vendor)
    {
        ASSERT_EQ(record.size(), size_t(MSP430_DEVICE_RECORD_SIZE)) << id;
        EXPECT_STREQ(reinterpret_cast<const char*>(record.data() + MSP430_DEVICE_NAME),
                     DeviceDbAt(id)->szDescription)
            << id;
    }
    // Fields as the library lays them out; 78-87 and 164-171 need a chip.
    const std::pair<size_t, size_t> compared[] = {{0, 77}, {88, 163}, {172, 183}};
    int parts = 0;
    for (const ChipFacts* p = ChipCatalogBegin(); p != ChipCatalogEnd(); ++p)
    {
        const DeviceDbPart* part = FindDeviceDbPart(p->szName);
        for (int i = 0; part != nullptr && i < part->nIds; ++i)
        {
            msp430sim::chip_layout layout;
            ASSERT_TRUE(msp430sim::catalog_layout(p->szName, layout));
            layout.id_version = part->ids[i].nVersion;
            const std::vector<uint8_t> sim =
                msp430sim::device_record(msp430sim::new_chip(layout), msp430sim::library_generation::current);
            const std::vector<uint8_t>& real = vendor.at(part->idEntries[i]);
            for (const auto& [first, last] : compared)
                for (size_t b = first; b <= last; b += 2)
                    EXPECT_EQ(Field(sim, b, b + 1), Field(real, b, b + 1))
                        << p->szName << " id word " << part->ids[i].nVersion << ", bytes " << b;
            ++parts;
        }
    }
    EXPECT_GT(parts, 500);
}
