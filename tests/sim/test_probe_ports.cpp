// Port names and the probes they reach: which names open which probe, where
// each probe keeps its chip, and which probes are there.

#include <gtest/gtest.h>

#include "probe_ports.h"
#include "sim_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace msp430sim;

// One row of the table. The index has a meaning only for the probe kind; the rows of the other
// kinds carry 0 there.
struct NameCase
{
    const char* port;
    port_choice::kind_t kind;
    int32_t index;
};

class PortName : public testing::TestWithParam<NameCase>
{
};

TEST_P(PortName, NamesOneProbeOrNone)
{
    const NameCase& c = GetParam();
    const port_choice choice = parse_port(c.port);
    EXPECT_EQ(choice.kind, c.kind);
    // For a parallel or unknown port the index must be 0, whatever the row says, so a refused name
    // can't carry a probe number along.
    EXPECT_EQ(choice.index, c.kind == port_choice::probe ? c.index : 0);
}

// Device names count from 0 and probes from 1, so ttyACM4 is probe 5 and USB2 is ttyACM1. USB
// matches in either case, the device path only as written. A leading zero is refused, and so is
// USB99999, although it is well formed.
INSTANTIATE_TEST_SUITE_P(
    Cases, PortName,
    testing::Values(
        NameCase{"USB", port_choice::probe, 1}, NameCase{"TIUSB", port_choice::probe, 1},
        NameCase{"usb", port_choice::probe, 1}, NameCase{"USB1", port_choice::probe, 1},
        NameCase{"USB2", port_choice::probe, 2}, NameCase{"USB12", port_choice::probe, 12},
        NameCase{"/dev/ttyACM0", port_choice::probe, 1}, NameCase{"ttyACM0", port_choice::probe, 1},
        NameCase{"/dev/ttyACM4", port_choice::probe, 5}, NameCase{"ttyACM10", port_choice::probe, 11},
        NameCase{"LPT1", port_choice::parallel, 0}, NameCase{"lpt3", port_choice::parallel, 0},
        NameCase{"1", port_choice::parallel, 0}, NameCase{"2", port_choice::parallel, 0},
        NameCase{"", port_choice::unknown, 0}, NameCase{"USB0", port_choice::unknown, 0},
        NameCase{"USB01", port_choice::unknown, 0}, NameCase{"USB-1", port_choice::unknown, 0},
        NameCase{"/DEV/TTYACM0", port_choice::unknown, 0}, NameCase{"/dev/ttyacm0", port_choice::unknown, 0},
        NameCase{"/dev/ttyACM", port_choice::unknown, 0}, NameCase{"/dev/ttyACM00", port_choice::unknown, 0},
        NameCase{"/dev/ttyUSB0", port_choice::unknown, 0}, NameCase{"LPT", port_choice::unknown, 0},
        NameCase{"3", port_choice::unknown, 0}, NameCase{"USB99999", port_choice::unknown, 0}));

TEST(ProbeFolders, TheFirstProbeIsTheStateFolderItself)
{
    const fs::path base = "/state";
    EXPECT_EQ(probe_folder(base, 1), base);
    EXPECT_EQ(probe_folder(base, 2), base / "ttyACM1");
    EXPECT_EQ(probe_device_name(1), "/dev/ttyACM0");
    EXPECT_EQ(probe_device_name(3), "/dev/ttyACM2");
}

TEST(ProbeFolders, AProbeIsThereWhileItsFolderIs)
{
    simtest::StateFolder state;
    // The base folder itself doesn't exist yet: probe 1 counts as there all the same, the others
    // need their folder.
    const fs::path base = state.path() / "not-yet";
    EXPECT_TRUE(probe_exists(base, 1));  // made when first used
    EXPECT_FALSE(probe_exists(base, 2));
    EXPECT_EQ(list_probes(base), std::vector<int32_t>{1});

    // Made out of order, while the list is expected in ascending order; directory iteration
    // promises no order of its own.
    fs::create_directories(base / "ttyACM4");
    fs::create_directories(base / "ttyACM1");
    fs::create_directories(base / "ttyACM01");       // not a name a probe has
    // Probe 3 would keep its chip in ttyACM2, so a plain file of that name must not make it
    // appear.
    simtest::WriteFile(base / "ttyACM2", "a file");  // not a folder
    EXPECT_TRUE(probe_exists(base, 2));
    EXPECT_FALSE(probe_exists(base, 3));
    EXPECT_EQ(list_probes(base), (std::vector<int32_t>{1, 2, 5}));
}

}  // namespace
