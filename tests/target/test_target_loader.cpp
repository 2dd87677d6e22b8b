// The loader in process: the real simulator library, the newer library
// without MSP430_Identify, and libraries that cannot be used.

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "chip_state.h"
#include "sim_test_support.h"
#include "state_store.h"
#include "targetloader.h"
#include "targetops.h"

namespace {

using namespace msp430sim;

class LoaderTest : public testing::Test
{
protected:
    void SetUp() override
    {
        const chip_layout layout = simtest::Layout("MSP430F2013", 0xF800, 0x800, 0x1000, 0x100);
        update_state(m_state.path(), [&](chip_state& chip) {
            chip = new_chip(layout);
            chip.trace = true;
        });
    }

    std::string Trace() const { return read_trace(m_state.path()); }

    simtest::StateFolder m_state;
};

// The calls a programmer makes to connect, up to the identification.
void Connect(const TargetOps& ops, std::string& identified)
{
    char port[] = "USB";
    int32_t version = 0, voltage = 0, state = 0;
    ASSERT_EQ(ops.Initialize(port, &version), 0);
    EXPECT_EQ(version, 31501001);
    ASSERT_EQ(ops.GetExtVoltage(&voltage, &state), 0);
    EXPECT_EQ(state, 36);
    ASSERT_EQ(ops.VCC(3000), 0);
    ASSERT_EQ(ops.Configure(8, 2), 0);
    char buffer[100];
    std::memset(buffer, 'x', sizeof buffer);
    ASSERT_EQ(ops.Identify(buffer, 100, 0), 0);
    identified = buffer;
}

TEST_F(LoaderTest, RealSimulatorRunsASessionWhoseWritePersists)
{
    const TargetOps& ops = LoadTargetLibrary(SIM_LIBRARY);
    std::string identified;
    Connect(ops, identified);
    EXPECT_EQ(identified, "MSP430F2013");
    ASSERT_EQ(ops.Configure(0, 1), 0);
    ASSERT_EQ(ops.Erase(2, 0xFFFE, 2), 0);
    char data[4] = {0x12, 0x34, 0x56, 0x78};
    ASSERT_EQ(ops.Memory(0xF800, data, 4, 0), 0);
    ASSERT_EQ(ops.Close(0), 0);

    const chip_state chip = load_state(m_state.path());
    EXPECT_EQ(chip.at(0xF800), 0x12);
    EXPECT_EQ(chip.at(0xF803), 0x78);
    EXPECT_EQ(chip.probe_vcc, 3000);
    EXPECT_NE(Trace().find("MSP430_Memory(0xF800, 4, 0) = 0\nMSP430_Close(0) = 0\n"), std::string::npos)
        << Trace();
}

TEST_F(LoaderTest, LibraryErrorTextsReachTheCaller)
{
    const TargetOps& ops = LoadTargetLibrary(SIM_LIBRARY);
    char buffer[4];
    EXPECT_NE(ops.Memory(0xF800, buffer, 4, 1), 0);  // not open
    const int32_t number = ops.Error_Number();
    EXPECT_NE(number, 0);
    EXPECT_NE(std::string(ops.Error_String(number)).find("not open"), std::string::npos);
}

TEST_F(LoaderTest, NewerLibraryIdentifiesThroughOpenDeviceAndLoadsItsDatabase)
{
    const TargetOps& ops = LoadTargetLibrary(NEWER_LIBRARY);
    std::string identified;
    Connect(ops, identified);
    EXPECT_EQ(identified, "MSP430F2013");
    ops.Close(0);
    EXPECT_EQ(Trace(),
              "MSP430_Initialize(\"USB\") = 0\n"
              "MSP430_LoadDeviceDb(NULL) = 0\n"
              "MSP430_GetExtVoltage() = 0\n"
              "MSP430_VCC(3000) = 0\n"
              "MSP430_Configure(8, 2) = 0\n"
              "MSP430_OpenDevice(\"DEVICE_UNKNOWN\", \"\", 0, 0, 0) = 0\n"
              "MSP430_GetFoundDevice(100) = 0\n"
              "MSP430_Close(0) = 0\n");
}

TEST_F(LoaderTest, NewerLibraryReportsAFailedOpenDevice)
{
    const TargetOps& ops = LoadTargetLibrary(NEWER_LIBRARY);
    char port[] = "USB";
    int32_t version = 0;
    ASSERT_EQ(ops.Initialize(port, &version), 0);
    char buffer[100] = {};
    // No supply yet: the chip cannot be found.
    EXPECT_NE(ops.Identify(buffer, 100, 0), 0);
    EXPECT_NE(std::string(ops.Error_String(ops.Error_Number())).find("no supply"), std::string::npos);
    EXPECT_EQ(Trace().find("GetFoundDevice"), std::string::npos);
}

struct UnusableLibrary
{
    const char* name;
    // Made in the test's own folder where the library has to be a file.
    std::string (*path)(const std::filesystem::path& folder);
    std::string reason;
};

class UnusableLibraryTest : public testing::TestWithParam<UnusableLibrary>
{
protected:
    simtest::StateFolder m_folder;
};

TEST_P(UnusableLibraryTest, EveryOperationFailsWithTheLoadersReason)
{
    const UnusableLibrary& c = GetParam();
    const std::string path = c.path(m_folder.path());
    const TargetOps& ops = LoadTargetLibrary(path);
    char port[] = "USB";
    char buffer[100] = {};
    int32_t version = 0, a = 0, b = 0;
    EXPECT_NE(ops.Initialize(port, &version), 0);
    EXPECT_NE(ops.Error_Number(), 0);
    const std::string text = ops.Error_String(ops.Error_Number());
    EXPECT_NE(text.find("\"" + path + "\""), std::string::npos) << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;

    EXPECT_NE(ops.FET_FwUpdate(nullptr, nullptr, 0), 0);
    EXPECT_NE(ops.GetExtVoltage(&a, &b), 0);
    EXPECT_NE(ops.GetCurVCCT(&a), 0);
    EXPECT_NE(ops.VCC(3000), 0);
    EXPECT_NE(ops.Configure(8, 2), 0);
    EXPECT_NE(ops.Identify(buffer, 100, 0), 0);
    EXPECT_NE(ops.Erase(2, 0, 0), 0);
    EXPECT_NE(ops.EraseCheck(0xF000, 16), 0);
    EXPECT_NE(ops.Memory(0xF000, buffer, 16, 1), 0);
    EXPECT_NE(ops.Reset(1, 1, 1), 0);
    EXPECT_NE(ops.Secure(), 0);
    EXPECT_NE(ops.Close(0), 0);
}

std::string NotALibrary(const std::filesystem::path& folder)
{
    const std::filesystem::path path = folder / "libtext.so";
    simtest::WriteFile(path, "this is text, not a shared library\n");
    return path.string();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableLibraryTest,
    testing::Values(
        UnusableLibrary{"Missing", [](const auto&) { return std::string("/nonexistent/libmsp430.so"); },
                        "No such file"},
        UnusableLibrary{"NotALibrary", NotALibrary, "Cannot load the target library"},
        UnusableLibrary{"LacksReset", [](const auto&) { return std::string(LACKING_RESET_LIBRARY); },
                        "lacks the operation MSP430_Reset"},
        UnusableLibrary{"LacksIdentifyAndItsReplacement",
                        [](const auto&) { return std::string(LACKING_IDENTIFY_LIBRARY); },
                        "lacks the operation MSP430_Identify"}),
    [](const testing::TestParamInfo<UnusableLibrary>& info) { return info.param.name; });

TEST_F(LoaderTest, AGoodLibraryReplacesAnUnusableOne)
{
    LoadTargetLibrary("/nonexistent/libmsp430.so");
    const TargetOps& ops = LoadTargetLibrary(SIM_LIBRARY);
    char port[] = "1";
    int32_t version = 0;
    EXPECT_EQ(ops.Initialize(port, &version), 0);
    EXPECT_EQ(ops.Close(0), 0);
}

int32_t FakeInitialize(char*, int32_t*)
{
    return 42;
}

TEST(TargetOpsTable, TestsCanInstallATableOfTheirOwn)
{
    TargetOps fake{};
    fake.Initialize = FakeInitialize;
    SetTargetOps(&fake);
    EXPECT_EQ(&GetTargetOps(), &fake);
    int32_t version = 0;
    EXPECT_EQ(GetTargetOps().Initialize(nullptr, &version), 42);
    SetTargetOps(nullptr);
    EXPECT_NE(&GetTargetOps(), &fake);
}

}  // namespace
