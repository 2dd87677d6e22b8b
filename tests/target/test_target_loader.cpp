// The loader in process: the simulator library in both generations of the
// vendor's library, and libraries that cannot be used.

#include <link.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chip_state.h"
#include "sim_test_support.h"
#include "state_store.h"
#include "targetloader.h"
#include "targetops.h"
#include "verify_range.h"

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

    // Opens the simulated chip through the table as a session does.
    static void Connect(const TargetOps& ops)
    {
        char port[] = "USB";
        int32_t version = 0;
        char record[100];
        ASSERT_EQ(ops.Initialize(port, &version), 0);
        ASSERT_EQ(ops.VCC(3000), 0);
        ASSERT_EQ(ops.Identify(record, sizeof record, 0), 0);
    }

    simtest::StateFolder m_state;
};

// The two generations of the library, both built from the simulator's one
// source: today's (int32_t, with the marker symbol) and the older one
// (C long everywhere, no marker).
struct Flavour
{
    const char* name;
    const char* path;
    TargetAbi abi;
    int32_t version;  // 3.15.1.1 and 3.4.2.7
};

class LibraryFlavour : public LoaderTest, public testing::WithParamInterface<Flavour>
{
};

// A 32-bit out-parameter with guard words on both sides: a library that
// wrote 8 bytes through its pointer would change the guard after it.
struct Guarded
{
    int32_t before = 0x5A5A5A5A;
    int32_t value = 0;
    int32_t after = 0x5A5A5A5A;

    bool Intact() const { return before == 0x5A5A5A5A && after == 0x5A5A5A5A; }
};

uint16_t Word(const char* record, int offset)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(record[offset]) |
                                 static_cast<uint8_t>(record[offset + 1]) << 8);
}

TEST_P(LibraryFlavour, ASessionRunsThroughTheTableAndItsWritePersists)
{
    const TargetOps& ops = LoadTargetLibrary(GetParam().path);
    EXPECT_EQ(LoadedTargetAbi(), GetParam().abi);

    char port[] = "USB";
    Guarded version, voltage, state, vcct;
    version.value = 0;
    ASSERT_EQ(ops.Initialize(port, &version.value), 0) << ops.Error_String(ops.Error_Number());
    EXPECT_EQ(version.value, GetParam().version);
    ASSERT_EQ(ops.GetCurVCCT(&vcct.value), 0);
    ASSERT_EQ(ops.GetExtVoltage(&voltage.value, &state.value), 0);
    EXPECT_EQ(state.value, MSP430_SUPPLY_NONE);
    ASSERT_EQ(ops.VCC(3000), 0);
    ASSERT_EQ(ops.GetCurVCCT(&vcct.value), 0);
    EXPECT_EQ(vcct.value, 3000);
    for (const Guarded* g : {&version, &voltage, &state, &vcct})
        EXPECT_TRUE(g->Intact()) << "an out-parameter was written past its 4 bytes";

    ASSERT_EQ(ops.Configure(MSP430_CONFIGURE_INTERFACE, MSP430_INTERFACE_JTAG_ON_SBW_CHIP), 0);
    char record[100];
    std::memset(record, 'x', sizeof record);
    ASSERT_EQ(ops.Identify(record, sizeof record, 0), 0);
    EXPECT_EQ(Word(record, 0), MSP430_DEVICE_RECORD_MAGIC);
    EXPECT_STREQ(record + MSP430_DEVICE_NAME, "MSP430F20x3");  // the device database's family entry
    EXPECT_EQ(Word(record, MSP430_DEVICE_MAIN_START), 0xF800);
    EXPECT_EQ(Word(record, MSP430_DEVICE_INFO_START), 0x1000);

    // Today's library has no verification mode.
    EXPECT_NE(ops.Configure(MSP430_CONFIGURE_VERIFICATION, 1), 0);
    EXPECT_EQ(ops.Error_Number(), MSP430_ERR_PARAMETER);

    ASSERT_EQ(ops.Erase(MSP430_ERASE_ALL, 0xFFFE, 2), 0);
    char data[4] = {0x12, 0x34, 0x56, 0x78};
    ASSERT_EQ(ops.Memory(0xF800, data, 4, MSP430_MEMORY_WRITE), 0);
    EXPECT_NE(ops.EraseCheck(0xF800, 0x800), 0);
    EXPECT_EQ(ops.Error_Number(), MSP430_ERR_VERIFY);
    ASSERT_NE(ops.VerifyMem, nullptr);
    const uint8_t written[4] = {0x12, 0x34, 0x56, 0x78}, wrong[4] = {0x12, 0x34, 0x56, 0x79};
    EXPECT_EQ(ops.VerifyMem(0xF800, 4, written), 0);
    EXPECT_NE(ops.VerifyMem(0xF800, 4, wrong), 0);
    EXPECT_EQ(ops.Error_Number(), MSP430_ERR_VERIFY);
    ASSERT_NE(ops.Run, nullptr);
    ASSERT_EQ(ops.Run(MSP430_RUN_FREE, 1), 0);
    ASSERT_EQ(ops.Close(0), 0);

    const chip_state chip = load_state(m_state.path());
    EXPECT_EQ(chip.at(0xF800), 0x12);
    EXPECT_EQ(chip.at(0xF803), 0x78);
    EXPECT_EQ(chip.probe_vcc, 3000);
    EXPECT_NE(Trace().find("MSP430_OpenDevice(\"DEVICE_UNKNOWN\", \"\", 0, 0, 0) = 0\n"
                           "MSP430_GetFoundDevice(100) = 0\n"),
              std::string::npos)
        << Trace();
}

TEST_P(LibraryFlavour, FailuresGiveTheLibrarysNumberAndText)
{
    const TargetOps& ops = LoadTargetLibrary(GetParam().path);
    char missing[] = "/dev/ttyACM6";
    int32_t version = 0;
    EXPECT_NE(ops.Initialize(missing, &version), 0);
    EXPECT_EQ(ops.Error_Number(), MSP430_ERR_NO_PROBE);
    EXPECT_EQ(ops.Error_Number(), MSP430_ERR_NONE);  // read once
    char buffer[4];
    EXPECT_NE(ops.Memory(0xF800, buffer, 4, MSP430_MEMORY_READ), 0);  // after a failed open
    EXPECT_EQ(ops.Error_Number(), MSP430_ERR_FIND_DEVICE);

    char port[] = "USB";
    ASSERT_EQ(ops.Initialize(port, &version), 0);
    char record[100] = {};
    // No supply yet: no chip answers.
    EXPECT_NE(ops.Identify(record, sizeof record, 0), 0);
    EXPECT_EQ(ops.Error_Number(), MSP430_ERR_UNKNOWN_DEVICE);
    EXPECT_NE(std::string(ops.Error_String(MSP430_ERR_UNKNOWN_DEVICE)), "");
    EXPECT_EQ(Trace().find("GetFoundDevice"), std::string::npos) << "no record without a device";
    ops.Close(0);
}

INSTANTIATE_TEST_SUITE_P(Generations, LibraryFlavour,
                         testing::Values(Flavour{"Today", SIM_LIBRARY, TargetAbi::Int32, 31501001},
                                         Flavour{"Older", LEGACY_LIBRARY, TargetAbi::Long, 30402007}),
                         [](const testing::TestParamInfo<Flavour>& info) { return info.param.name; });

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
    EXPECT_EQ(ops.Run, nullptr);
    EXPECT_EQ(LoadedTargetAbi(), TargetAbi::None);
}

std::string NotALibrary(const std::filesystem::path& folder)
{
    const std::filesystem::path path = folder / "libtext.so";
    simtest::WriteFile(path, "this is text, not a shared library\n");
    return path.string();
}

// The simulator library cut short, as an interrupted copy leaves it: the
// dynamic loader would map it and the first touch of a missing page would
// kill the program.
std::string TruncatedLibrary(const std::filesystem::path& folder)
{
    const std::filesystem::path path = folder / "libcut.so";
    const std::string whole = simtest::ReadFile(SIM_LIBRARY);
    simtest::WriteFile(path, whole.substr(0, whole.size() / 2));
    return path.string();
}

// A library stripped of its section headers and cut inside its last loaded
// segment: only the program headers tell how far the file must reach.
std::string TruncatedWithoutSectionHeaders(const std::filesystem::path& folder)
{
    const std::filesystem::path path = folder / "libcut-nosections.so";
    std::string whole = simtest::ReadFile(SIM_LIBRARY);
    ElfW(Ehdr) header;
    std::memcpy(&header, whole.data(), sizeof header);
    uint64_t loadedEnd = 0;
    for (int i = 0; i < header.e_phnum; ++i)
    {
        ElfW(Phdr) segment;
        std::memcpy(&segment, whole.data() + header.e_phoff + i * sizeof segment, sizeof segment);
        if (segment.p_type == PT_LOAD && segment.p_filesz > 0)
            loadedEnd = std::max<uint64_t>(loadedEnd, segment.p_offset + segment.p_filesz);
    }
    header.e_shoff = 0;
    header.e_shnum = 0;
    header.e_shstrndx = SHN_UNDEF;
    std::memcpy(whole.data(), &header, sizeof header);
    simtest::WriteFile(path, whole.substr(0, loadedEnd - 1));
    return path.string();
}

std::string Fifo(const std::filesystem::path& folder)
{
    const std::filesystem::path path = folder / "libfifo.so";
    mkfifo(path.c_str(), 0600);
    return path.string();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableLibraryTest,
    testing::Values(
        UnusableLibrary{"Missing", [](const auto&) { return std::string("/nonexistent/libmsp430.so"); },
                        "No such file"},
        UnusableLibrary{"NotALibrary", NotALibrary, "it is not a shared library (no ELF header)"},
        UnusableLibrary{"Truncated", TruncatedLibrary, "the file is cut short"},
        UnusableLibrary{"TruncatedWithoutSectionHeaders", TruncatedWithoutSectionHeaders,
                        "the file is cut short"},
        UnusableLibrary{"Fifo", Fifo, "it is not a regular file"},
        UnusableLibrary{"Folder", [](const auto& folder) { return folder.string(); }, "it is a folder"},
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
    char port[] = "USB";
    int32_t version = 0;
    EXPECT_EQ(ops.Initialize(port, &version), 0);
    EXPECT_EQ(ops.Close(0), 0);
}

TEST(TargetLoader, RunAndVerifyMemAreOptional)
{
    const TargetOps& ops = LoadTargetLibrary(WITHOUT_RUN_LIBRARY);
    EXPECT_NE(ops.Reset, nullptr);
    EXPECT_EQ(ops.Run, nullptr);
    EXPECT_EQ(ops.VerifyMem, nullptr);
    EXPECT_NE(LoadTargetLibrary(SIM_LIBRARY).Run, nullptr);
    EXPECT_NE(LoadTargetLibrary(SIM_LIBRARY).VerifyMem, nullptr);
}

// The same single wrong byte is found and named whether the library
// compares on the probe (and the range is read back only to name it) or
// has no such operation and the range is read back at once.
TEST_F(LoaderTest, VerifyRangeNamesTheFirstWrongByteWithAndWithoutVerifyMem)
{
    update_state(m_state.path(), [](chip_state& chip) { chip.at(0xF900) = 0x3C; });
    std::vector<uint8_t> image(0x800, 0xFF);
    image[0x100] = 0x3C;
    image[0x7FF] = 0xA5;  // the chip's last byte is still blank
    const auto mark = [&] { return Trace().size(); };
    TargetOps ops = LoadTargetLibrary(SIM_LIBRARY);
    ASSERT_NO_FATAL_FAILURE(Connect(ops));

    for (const bool withVerifyMem : {true, false})
    {
        SCOPED_TRACE(withVerifyMem ? "with VerifyMem" : "without VerifyMem");
        TargetOps table = ops;
        if (!withVerifyMem)
            table.VerifyMem = nullptr;
        const size_t before = mark();
        const VerifyResult result = VerifyRange(table, 0xF800, image.data(), 0x800);
        EXPECT_EQ(result.outcome, VerifyOutcome::Differs);
        EXPECT_EQ(result.nAddress, 0xFFFF);
        EXPECT_EQ(result.nImage, 0xA5);
        EXPECT_EQ(result.nChip, 0xFF);
        const std::string calls = Trace().substr(before);
        EXPECT_EQ(calls.find("MSP430_VerifyMem(0xF800, 2048) = -1") != std::string::npos, withVerifyMem)
            << calls;
        EXPECT_NE(calls.find("MSP430_Memory(0xF800, 2048, 1) = 0"), std::string::npos) << calls;

        // A match needs no read-back where the probe compares.
        image[0x7FF] = 0xFF;
        const size_t matched = mark();
        EXPECT_EQ(VerifyRange(table, 0xF800, image.data(), 0x800).outcome, VerifyOutcome::Match);
        EXPECT_EQ(Trace().substr(matched).find("MSP430_Memory(") == std::string::npos, withVerifyMem)
            << Trace().substr(matched);
        image[0x7FF] = 0xA5;
    }
    EXPECT_EQ(ops.Close(0), 0);
}

// The real library's VerifyMem, made to see the chip's byte at 0xF900 differ
// from what the read-back shows: a byte that reads differently each time.
const TargetOps* g_realOps = nullptr;
int32_t VerifyMemOfAFlakyByte(int32_t address, int32_t length, const uint8_t* buffer)
{
    std::vector<uint8_t> seen(buffer, buffer + length);
    if (address <= 0xF900 && 0xF900 < address + length)
        seen[0xF900 - address] ^= 0x01;
    return g_realOps->VerifyMem(address, length, seen.data());
}

// The probe's verdict stands over a read-back that matches: a verify error
// (28) is no match, whatever the bytes read back afterwards say.
TEST_F(LoaderTest, VerifyRangeKeepsTheProbesVerdictOverAMatchingReadBack)
{
    TargetOps ops = LoadTargetLibrary(SIM_LIBRARY);
    g_realOps = &ops;
    ASSERT_NO_FATAL_FAILURE(Connect(ops));
    std::vector<uint8_t> image(0x800, 0xFF);
    TargetOps flaky = ops;
    flaky.VerifyMem = VerifyMemOfAFlakyByte;
    const VerifyResult result = VerifyRange(flaky, 0xF800, image.data(), 0x800);
    EXPECT_EQ(result.outcome, VerifyOutcome::Failed);
    EXPECT_EQ(result.error.nNumber, MSP430_ERR_VERIFY);
    // The same range without the flaky byte matches.
    EXPECT_EQ(VerifyRange(flaky, 0xF000, image.data(), 0x800).outcome, VerifyOutcome::Match);
    EXPECT_EQ(ops.Close(0), 0);
    g_realOps = nullptr;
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
