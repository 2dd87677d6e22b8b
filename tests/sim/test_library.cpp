// The built libraries as clients see them: what each generation exports,
// the vendor's error number for each situation, one probe per port, the
// trace lines of the debugger calls, and the old generation's long-sized
// integers.

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "chip_state.h"
#include "msp430_values.h"
#include "probe_session.h"
#include "sim_library.h"
#include "sim_test_support.h"
#include "state_store.h"

namespace {

namespace fs = std::filesystem;
using namespace msp430sim;
using simtest::SimLibrary;

// Code memory is 0xC000 plus 0x4000 bytes, so it ends at 0xFFFF; information memory is 0x1000 plus
// 0x100 bytes, ending at 0x10FF.
chip_layout G2553()
{
    return simtest::Layout("MSP430G2553", 0xC000, 0x4000, 0x1000, 0x100);
}

// Gives a test a state folder holding a new, traced MSP430G2553. A test drives the chip through
// the library and then reads the folder with Chip() or Trace(), so it judges what was saved. The
// libraries outlive the test, but the folder belongs to the fixture object and is still there when
// TearDown closes the sessions.
class Library : public testing::Test
{
protected:
    void SetUp() override { MakeChip(m_state.path(), G2553()); }

    // Both flavours' sessions are the process's: leave them closed for the
    // next test.
    void TearDown() override
    {
        // The results are ignored, since a test may have closed the session itself or never opened
        // it.
        m_lib.Close(0);
        simtest::LegacyLibrary().Close(0);
    }

    // Replaces whatever chip the folder held. The folder is a parameter because tests also make
    // second probes in folders inside the first one.
    static void MakeChip(const fs::path& folder, const chip_layout& layout,
                         const std::function<void(chip_state&)>& change = {})
    {
        update_state(folder, [&](chip_state& chip) {
            chip = new_chip(layout);
            // Tracing is switched on before change runs, so a test's own change has the last word
            // on it.
            chip.trace = true;
            if (change)
                change(chip);
        });
    }

    // An empty folder stands for the first probe's; tests with a second probe pass that one's
    // folder.
    std::string Trace(const fs::path& folder = {}) const
    {
        return read_trace(folder.empty() ? m_state.path() : folder);
    }

    // Loads the state again on every call, so two calls around a library call show its effect, and
    // a kept result is a snapshot that later calls leave alone.
    chip_state Chip() const { return load_state(m_state.path()); }

    simtest::StateFolder m_state;
    // A reference to the library shared by the tests of this process: its session carries over
    // unless it is closed.
    SimLibrary<int32_t>& m_lib = simtest::CurrentLibrary();
};

TEST_F(Library, EachGenerationExportsWhatTheVendorsDoes)
{
    SimLibrary<long>& legacy = simtest::LegacyLibrary();
    EXPECT_TRUE(m_lib.Exports("MSP430_HIL_MEMAP"));
    EXPECT_FALSE(legacy.Exports("MSP430_HIL_MEMAP"));
    for (const char* absent : {"MSP430_Identify", "MSP430_LoadDeviceDb"})
    {
        // Neither generation may export these, so a client that looks them up by name has to find
        // them missing.
        EXPECT_FALSE(m_lib.Exports(absent)) << absent;
        EXPECT_FALSE(legacy.Exports(absent)) << absent;
    }
    // The marker is a function that honestly refuses.
    auto memap = reinterpret_cast<int32_t (*)()>(dlsym(m_lib.handle, "MSP430_HIL_MEMAP"));
    // The marker is called with a session open, so that the number read afterwards is its own
    // refusal and not the error of a closed session.
    ASSERT_TRUE(m_lib.Connect());
    EXPECT_EQ(memap(), -1);
    EXPECT_EQ(m_lib.Error_Number(), MSP430_ERR_NOT_SUPPORTED);
}

using Lib = SimLibrary<int32_t>;

// One situation and the number it must end in. prepare changes the chip that SetUp made; call then
// takes the library to the failing step.
struct ErrorCase
{
    // Also becomes the test's name, so it has to be unique and made of letters and digits.
    const char* name;
    std::function<void(chip_state&)> prepare;  // the chip before the calls
    std::function<int32_t(Lib&)> call;         // the calls; returns the last status
    int32_t error;
};

// Built on Library, so every case starts from its own fresh chip and has its session closed
// afterwards, whatever state the case leaves it in.
class ErrorNumber : public Library, public testing::WithParamInterface<ErrorCase>
{
};

TEST_P(ErrorNumber, IsTheVendorsForTheSituation)
{
    const ErrorCase& c = GetParam();
    // Runs before the first library call, so the session opens on the prepared chip and never sees
    // the plain one.
    update_state(m_state.path(), c.prepare);
    EXPECT_EQ(c.call(m_lib), -1);
    EXPECT_EQ(m_lib.Error_Number(), c.error);
    // The text is asked for with the expected number rather than a second Error_Number(), because
    // reading the number resets it.
    EXPECT_NE(std::string(m_lib.Error_String(c.error)), "") << c.name;
}

// OpenDevice with the given device name and no password.
int32_t OpenNamed(Lib& l, const char* device)
{
    // OpenDevice takes plain char pointers, so the name is copied into a string whose buffer may
    // be written; the empty password is an array for the same reason.
    std::string name = device;
    char none[] = "";
    return l.OpenDevice(name.data(), none, 0, 0, 0);
}

// For the cases that want SetUp's chip as it is.
const auto kNothing = [](chip_state&) {};

// In a sequence such as Open, VCC, Erase the returned status is that of the last call, so a setup
// step that goes wrong shows up as an unexpected number. Connect() gives a bool, which is turned
// into 0 or -1 to fit. It makes the Initialize, VCC and OpenDevice calls in turn, so a failure
// injected into VCC makes the whole Connect() fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorNumber,
    testing::Values(
        ErrorCase{"NoProbeOnTheNamedPort", kNothing, [](Lib& l) { return l.Open("/dev/ttyACM2"); },
                  MSP430_ERR_NO_PROBE},
        ErrorCase{"DevicePathsMindTheirCase", kNothing, [](Lib& l) { return l.Open("/DEV/TTYACM0"); },
                  MSP430_ERR_NO_PROBE},
        ErrorCase{"ParallelPort", kNothing, [](Lib& l) { return l.Open("LPT1"); }, MSP430_ERR_PARALLEL_PORT},
        ErrorCase{"ParallelPortByNumber", kNothing, [](Lib& l) { return l.Open("2"); },
                  MSP430_ERR_PARALLEL_PORT},
        ErrorCase{"AfterClose", kNothing,
                  [](Lib& l) {
                      // The session has worked once, so the internal error comes from having
                      // closed it and not from a missing probe or chip.
                      l.Connect();
                      l.Close(0);
                      return l.VCC(3000);
                  },
                  MSP430_ERR_INTERNAL},
        ErrorCase{"NoChip", [](chip_state& chip) { chip = chip_state{}; },
                  [](Lib& l) { return l.Connect() ? 0 : -1; }, MSP430_ERR_UNKNOWN_DEVICE},
        ErrorCase{"NoSupply", kNothing,
                  [](Lib& l) {
                      // VCC is left out: without power the chip cannot be identified, and the
                      // number is the same as with no chip at all.
                      l.Open("USB");
                      return OpenNamed(l, "DEVICE_UNKNOWN");
                  },
                  MSP430_ERR_UNKNOWN_DEVICE},
        ErrorCase{"DeviceNotOpened", kNothing,
                  [](Lib& l) {
                      // One step further than the case before: the chip has power but OpenDevice
                      // is missing, and the number changes.
                      l.Open("USB");
                      l.VCC(3000);
                      return l.Erase(MSP430_ERASE_ALL, 0, 0);
                  },
                  MSP430_ERR_FIND_DEVICE},
        ErrorCase{"BlownFuse", [](chip_state& chip) { chip.fuse_blown = true; },
                  [](Lib& l) {
                      EXPECT_EQ(l.Open("USB"), 0);  // the probe itself still opens
                      return l.Connect() ? 0 : -1;
                  },
                  MSP430_ERR_FUSE_BLOWN},
        ErrorCase{"InjectedFailure", [](chip_state& chip) { chip.pending_failures["MSP430_VCC"] = 1; },
                  [](Lib& l) { return l.Connect() ? 0 : -1; }, MSP430_ERR_COMMUNICATION},
        ErrorCase{"VoltageOutOfRange", kNothing,
                  [](Lib& l) {
                      // Open is enough here: the voltage is refused without a device having been
                      // opened.
                      l.Open("USB");
                      return l.VCC(9000);
                  },
                  MSP430_ERR_PARAMETER},
        ErrorCase{"NoVerificationMode", kNothing,
                  [](Lib& l) {
                      l.Open("USB");
                      return l.Configure(MSP430_CONFIGURE_VERIFICATION, 1);
                  },
                  MSP430_ERR_PARAMETER},
        ErrorCase{"NotBlank", kNothing,
                  [](Lib& l) {
                      // A new chip's information memory is blank up to 0x10BF, but the calibration
                      // bytes from 0x10C0 on are not, and these 0x100 bytes include them.
                      l.Connect();
                      return l.EraseCheck(0x1000, 0x100);
                  },
                  MSP430_ERR_VERIFY}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

TEST_F(Library, ErrorStringAnswersInvalidNumberOutOfRange)
{
    ASSERT_EQ(m_lib.Open("USB"), 0);
    // The answer for this number is the yardstick: numbers without a text of their own must give
    // exactly the same string.
    const std::string invalid = m_lib.Error_String(MSP430_ERR_INVALID_NUMBER);
    EXPECT_EQ(m_lib.Error_String(100), invalid);
    EXPECT_EQ(m_lib.Error_String(-5), invalid);
    // 98 still has its own text while 100 has none, which brackets the end of the current table.
    EXPECT_NE(m_lib.Error_String(98), invalid);
    EXPECT_NE(m_lib.Error_String(MSP430_ERR_NO_PROBE), invalid);
    ASSERT_EQ(m_lib.Close(0), 0);  // the probe is one library's at a time
    SimLibrary<long>& legacy = simtest::LegacyLibrary();
    ASSERT_EQ(legacy.Open("USB"), 0L);
    // The low 32 bits of 1L << 40 are all zero, so a library that cut its argument to 32 bits
    // would look up number 0 instead.
    EXPECT_EQ(legacy.Error_String(1L << 40), invalid);
    EXPECT_EQ(legacy.Error_String(MSP430_ERR_INVALID_NUMBER_3_4), invalid);  // 3.4 ends at 90
}

TEST_F(Library, ADamagedStateFailsWithTheInternalErrorAndItsReason)
{
    simtest::WriteFile(m_state.path() / "chip.state", "garbage\n");
    EXPECT_EQ(m_lib.Open("USB"), -1);
    const std::string text = m_lib.LastError();
    EXPECT_NE(text.find("chip.state"), std::string::npos) << text;
    EXPECT_NE(text.find("damaged"), std::string::npos) << text;
    // The state is made good again before VCC is tried. A damaged file would also give the
    // internal error, so the closed session would otherwise prove nothing.
    fs::remove(m_state.path() / "chip.state");
    MakeChip(m_state.path(), G2553());
    EXPECT_EQ(m_lib.VCC(3000), -1);  // the failed open left the session closed
    EXPECT_EQ(m_lib.Error_Number(), MSP430_ERR_INTERNAL);
}

// A call whose change cannot be saved reports failure, and the session
// forgets what the call did.
TEST_F(Library, ACallWhoseStateCannotBeSavedDoesNotSucceed)
{
    ASSERT_TRUE(m_lib.Connect());
    // A trace line would be a write under the limit as well. With tracing off, the state file is
    // what cannot be saved.
    update_state(m_state.path(), [](chip_state& chip) { chip.trace = false; });
    {
        // No file of more than a few bytes can be written (even by root).
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Only the soft limit is lowered; the hard one stays as it was, so the process may raise
        // the limit again without special rights.
        const rlimit tiny = {16, saved.rlim_max};
        // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it
        // leaves the write to fail with an error the library can report. This has to be in place
        // before the limit drops.
        void (*savedSignal)(int) = signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
        EXPECT_EQ(m_lib.VCC(2500), -1);
        // Reading the number resets it: it is read once.
        const int32_t number = m_lib.Error_Number();
        EXPECT_EQ(number, MSP430_ERR_INTERNAL);
        const std::string text = m_lib.Error_String(number);
        EXPECT_NE(text.find("Cannot write"), std::string::npos) << text;
        // Tries to unlock the segment. This cannot be saved either, and the write to 0x10FF
        // further down shows that the session did not keep it.
        EXPECT_EQ(m_lib.Configure(MSP430_CONFIGURE_LOCKED_SEGMENT, 1), -1);
        // The limit goes back before the signal's old handling does, so no write can meet the low
        // limit with the signal active.
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, savedSignal);
    }
    // Connect() had set 3000 mV; the refused 2500 has not reached the state.
    EXPECT_EQ(Chip().probe_vcc, 3000);

    // 0x10FF is the last byte of the locked segment 0x10C0-0x10FF. Had the session remembered the
    // unlock, the zero would be stored here.
    const uint8_t calibration = Chip().at(0x10FF);
    char data[1] = {0};
    EXPECT_EQ(m_lib.Memory(0x10FF, data, 1, MSP430_MEMORY_WRITE), 0);  // reported as written,
    EXPECT_EQ(Chip().at(0x10FF), calibration);                         // but still locked
}

// Where the chip holds nothing, and in the locked segment, the library
// answers success and changes nothing; reads of nothing give 0xFF.
TEST_F(Library, NothingThereAndTheLockedSegmentAnswerSuccess)
{
    ASSERT_TRUE(m_lib.Connect());
    const chip_state before = Chip();
    char buffer[4] = {1, 2, 3, 4};
    // RAM ends at 0x03FF and information memory starts at 0x1000, so 0x0400 lies in a gap. The
    // buffer starts as 1 to 4, so 0xFF in it must come from the call.
    EXPECT_EQ(m_lib.Memory(0x0400, buffer, 4, MSP430_MEMORY_READ), 0);
    EXPECT_EQ(std::string(buffer, 4), std::string(4, '\xFF'));
    char zeros[4] = {};
    EXPECT_EQ(m_lib.Memory(0x0400, zeros, 4, MSP430_MEMORY_WRITE), 0);
    // 0x10FE and 0x10FF are in the locked segment, so this write meets the lock and not a gap.
    EXPECT_EQ(m_lib.Memory(0x10FE, zeros, 2, MSP430_MEMORY_WRITE), 0);
    EXPECT_EQ(m_lib.EraseCheck(0x0400, 4), 0);
    // Whole areas are compared, so a write that landed at some other address of RAM or information
    // memory would be noticed too.
    EXPECT_EQ(Chip().info, before.info);
    EXPECT_EQ(Chip().ram, before.ram);
}

// What crosses the probe: the bytes a memory call moves, but of a verify or
// blank check only one signature word per memory area the range touches,
// and a byte at an odd start or end that is read on its own.
TEST_F(Library, TrafficCountsTheSignaturesOfVerifyAndBlankCheck)
{
    // One zero byte at 0x0200 makes RAM differ from a blank area, which the comparison starting in
    // RAM needs.
    MakeChip(m_state.path(), G2553(), [](chip_state& chip) {
        chip.trace_traffic = true;
        chip.ram[0] = 0x00;
    });
    ASSERT_TRUE(m_lib.Connect());
    const std::vector<uint8_t> blank(0x4000, 0xFF);
    // Taken after Connect(), so the traffic of opening the device is left out.
    uint64_t before = Chip().traffic_read;
    // Returns what has crossed since the last call and moves the mark: with the mark at 10 and the
    // counter at 12 it gives 2 and leaves the mark at 12. Call it once after each library call, or
    // two calls' traffic is added together.
    const auto crossed = [&] {
        const uint64_t now = Chip().traffic_read;
        return now - std::exchange(before, now);
    };
    EXPECT_EQ(m_lib.VerifyMem(0xC000, 0x4000, blank.data()), 0);
    EXPECT_EQ(crossed(), 2u);
    // The range is 0xC001-0xC004: one byte at 0xC001, a two-byte signature for 0xC002-0xC003 and
    // one byte at 0xC004, four in all.
    EXPECT_EQ(m_lib.VerifyMem(0xC001, 4, blank.data()), 0);
    EXPECT_EQ(crossed(), 4u) << "odd first byte, one word, odd last byte";
    EXPECT_EQ(m_lib.EraseCheck(0xC000, 0x4000), 0);
    EXPECT_EQ(crossed(), 2u);
    // 0x0200 plus 0xBE00 is 0xC000, so the range covers RAM and information memory and stops just
    // short of code memory. With no data given it is compared with blank.
    EXPECT_EQ(m_lib.VerifyMem(0x0200, 0xBE00, nullptr), -1);  // from RAM, which is not blank
    EXPECT_EQ(crossed(), 2u) << "the first area that differs ends the comparison";
    char buffer[16];
    EXPECT_EQ(m_lib.Memory(0xC000, buffer, 16, MSP430_MEMORY_READ), 0);
    EXPECT_EQ(crossed(), 16u);
}

TEST_F(Library, EveryProbeIsItsOwnFolder)
{
    const fs::path second = m_state.path() / "ttyACM1";
    // Another model than the first probe's, so the id bytes tell which folder answered.
    MakeChip(second, simtest::Layout("MSP430F149", 0x1100, 0xEF00, 0x1000, 0x100));
    for (const char* port : {"ttyACM1", "/dev/ttyACM1"})
    {
        ASSERT_TRUE(m_lib.Connect(port)) << port << ": " << m_lib.LastError();
        char id[2] = {};
        ASSERT_EQ(m_lib.Memory(0x0FF0, id, 2, MSP430_MEMORY_READ), 0);
        // The cast matters where char is signed: 0xF1 would otherwise compare as -15.
        EXPECT_EQ(uint8_t(id[0]), 0xF1) << port;
        EXPECT_EQ(uint8_t(id[1]), 0x49) << port;
        // Closed inside the loop, so the next spelling has to find the probe by itself.
        EXPECT_EQ(m_lib.Close(0), 0);
    }
    // Five names for the first probe, whose chip has 0x25 as its first id byte.
    for (const char* port : {"USB", "TIUSB", "CDC", "ttyACM0", "/dev/ttyACM0"})
    {
        ASSERT_TRUE(m_lib.Connect(port)) << port;
        char id[2] = {};
        ASSERT_EQ(m_lib.Memory(0x0FF0, id, 2, MSP430_MEMORY_READ), 0);
        EXPECT_EQ(uint8_t(id[0]), 0x25) << port;
        EXPECT_EQ(m_lib.Close(0), 0);
    }
    // Each probe's calls went into its own trace.
    EXPECT_EQ(Trace(second).rfind("MSP430_Initialize(\"ttyACM1\") = 0\n", 0), 0u) << Trace(second);
    // The closing quote in the pattern makes it match both "USB" and "TIUSB" as opened above.
    EXPECT_EQ(Trace(second).find("USB\""), std::string::npos);
    EXPECT_EQ(Trace().find("ttyACM1"), std::string::npos) << Trace();
    EXPECT_EQ(load_state(second).probe_vcc, 3000);
}

TEST_F(Library, AMissingProbeIsNotMadeByLookingForIt)
{
    EXPECT_EQ(m_lib.Open("/dev/ttyACM2"), -1);
    EXPECT_FALSE(fs::exists(m_state.path() / "ttyACM2"));
    // The port has no folder to hold a trace, so the failed attempt is recorded in the first
    // probe's.
    EXPECT_NE(Trace().find("MSP430_Initialize(\"/dev/ttyACM2\") = -1\n"), std::string::npos) << Trace();

    // A probe whose folder goes away while open stops answering.
    const fs::path second = m_state.path() / "ttyACM1";
    MakeChip(second, G2553());
    ASSERT_TRUE(m_lib.Connect("ttyACM1"));
    fs::remove_all(second);
    EXPECT_EQ(m_lib.VCC(3300), -1);
    EXPECT_EQ(m_lib.Error_Number(), MSP430_ERR_COMMUNICATION);
    // Asked twice: the first failure must not close the session, or the second would give the
    // internal error.
    EXPECT_EQ(m_lib.VCC(3300), -1);
    EXPECT_EQ(m_lib.Error_Number(), MSP430_ERR_COMMUNICATION);
    // The failed calls must not bring the folder back, as a later open would then find a probe
    // there.
    EXPECT_FALSE(fs::exists(second));
    // Closing still ends the connection, so another probe can be opened.
    EXPECT_EQ(m_lib.Close(0), 0);
    EXPECT_FALSE(fs::exists(second));
    EXPECT_TRUE(m_lib.Connect("USB"));
}

TEST_F(Library, TheUsbListingNamesTheProbesThatAreThere)
{
    MakeChip(m_state.path() / "ttyACM3", G2553());
    fs::create_directory(m_state.path() / "ttyACMx");  // no probe's name
    int32_t count = -1;
    ASSERT_EQ(m_lib.GetNumberOfUsbIfs(&count), 0);  // no Initialize needed
    // Fatal if wrong, because the array below has room for exactly two names.
    ASSERT_EQ(count, 2);
    // Both pointers are kept and compared after the loop, so the second call must not overwrite
    // the first one's text.
    char* names[2] = {};
    for (int32_t i = 0; i < 2; ++i)
    {
        int32_t status = -1;
        ASSERT_EQ(m_lib.GetNameOfUsbIf(i, &names[i], &status), 0);
        EXPECT_EQ(status, 0);
    }
    EXPECT_STREQ(names[0], "/dev/ttyACM0");
    // The index is a place in the listing and not a port number: index 1 is ttyACM3 here.
    EXPECT_STREQ(names[1], "/dev/ttyACM3");  // each name stays valid
    char* name = nullptr;
    int32_t status = 0;
    // Valid indexes are 0 and 1; the count itself is already one too many.
    EXPECT_EQ(m_lib.GetNameOfUsbIf(2, &name, &status), -1);
    EXPECT_EQ(m_lib.Error_Number(), MSP430_ERR_PARAMETER);
    // A listed name must work as the port to open.
    ASSERT_TRUE(m_lib.Connect(names[1]));
}

TEST_F(Library, DebuggerCallsAreTracedInTheUsualStyle)
{
    ASSERT_EQ(m_lib.Open("USB"), 0);
    ASSERT_EQ(m_lib.VCC(3000), 0);
    ASSERT_EQ(OpenNamed(m_lib, "DEVICE_UNKNOWN"), 0);
    char record[100];
    ASSERT_EQ(m_lib.GetFoundDevice(record, 100), 0);
    // The record carries the name of the family, not the full model name the chip was made with.
    EXPECT_STREQ(record + MSP430_DEVICE_NAME, "MSP430G2xx3");
    ASSERT_EQ(m_lib.EEM_Init(nullptr, 0, nullptr), 0);
    uint16_t handle = 0;
    char parameters[32] = {};
    ASSERT_EQ(m_lib.EEM_SetBreakpoint(&handle, parameters), 0);
    int32_t registers[16] = {};
    // One bit for each of the sixteen registers; the mask appears in the trace as 65535.
    ASSERT_EQ(m_lib.Registers(registers, 0xFFFF, MSP430_MEMORY_READ), 0);
    ASSERT_EQ(m_lib.Run(1, 1), 0);
    EXPECT_TRUE(Chip().cpu_running);
    int32_t state = -1, cycles = -1;
    // The 1 asks for the CPU to be stopped, so the state is already stopped when reported and the
    // saved chip is halted afterwards.
    ASSERT_EQ(m_lib.State(&state, 1, &cycles), 0);
    EXPECT_EQ(state, MSP430_STATE_STOPPED);
    EXPECT_FALSE(Chip().cpu_running);
    int32_t count = 0;
    ASSERT_EQ(m_lib.GetNumberOfUsbIfs(&count), 0);
    char* name = nullptr;
    ASSERT_EQ(m_lib.GetNameOfUsbIf(0, &name, &state), 0);
    ASSERT_EQ(m_lib.Close(0), 0);
    // The whole trace is compared, so an extra, missing or reordered call fails. Output pointers
    // leave no mark in it: GetFoundDevice shows just its size.
    EXPECT_EQ(Trace(), "MSP430_Initialize(\"USB\") = 0\n"
                       "MSP430_VCC(3000) = 0\n"
                       "MSP430_OpenDevice(\"DEVICE_UNKNOWN\", \"\", 0, 0, 0) = 0\n"
                       "MSP430_GetFoundDevice(100) = 0\n"
                       "MSP430_EEM_Init() = 0\n"
                       "MSP430_EEM_SetBreakpoint(0) = 0\n"
                       "MSP430_Registers(65535, 1) = 0\n"
                       "MSP430_Run(1, 1) = 0\n"
                       "MSP430_State(1) = 0\n"
                       "MSP430_GetNumberOfUsbIfs() = 0\n"
                       "MSP430_GetNameOfUsbIf(0) = 0\n"
                       "MSP430_Close(0) = 0\n");
}

// Guard values around each out-parameter catch a write of the wrong width.
template <typename Int>
struct Guarded
{
    // Cut to the width of Int: a long holds all eight bytes, an int32_t the low four, 0x5AA55AA5.
    static constexpr Int kGuard = static_cast<Int>(0x5AA55AA55AA55AA5LL);
    Int before = kGuard;
    // Starts as the guard as well, so a write that is too narrow shows. Four bytes of -1 written
    // into a long leave 0x5AA55AA5 in its upper half, which is not -1.
    Int value = kGuard;
    Int after = kGuard;
    // Tells of writes that are too wide: eight bytes through a pointer to a four-byte value run on
    // into after.
    bool Intact() const { return before == kGuard && after == kGuard; }
};

TEST_F(Library, TheOldGenerationWritesEightBytesThroughEveryLong)
{
    static_assert(sizeof(long) == 8, "the old generation's long is 8 bytes on this platform");
    SimLibrary<long>& legacy = simtest::LegacyLibrary();
    // Old firmware makes Open report version -1, and the supply gives GetExtVoltage something
    // other than zero to return.
    update_state(m_state.path(), [](chip_state& chip) {
        chip.firmware_current = false;
        chip.supply = supply_kind::ok;
    });
    Guarded<long> version;
    ASSERT_EQ(legacy.Open("USB", &version.value), 0L);
    EXPECT_EQ(version.value, -1L);  // all eight bytes
    EXPECT_TRUE(version.Intact());
    ASSERT_EQ(legacy.FET_FwUpdate(nullptr, nullptr, 0), 0L);
    ASSERT_EQ(legacy.Open("USB", &version.value), 0L);
    // The update has made the firmware current, so the same call now gives the library's version.
    EXPECT_EQ(version.value, long(kLegacyLibraryVersion));

    Guarded<long> voltage, state;
    ASSERT_EQ(legacy.GetExtVoltage(&voltage.value, &state.value), 0L);
    EXPECT_EQ(voltage.value, 3300L);
    EXPECT_EQ(state.value, long(MSP430_SUPPLY_OK));
    Guarded<long> vcct;
    ASSERT_EQ(legacy.GetCurVCCT(&vcct.value), 0L);
    EXPECT_EQ(vcct.value, 3300L);
    EXPECT_TRUE(voltage.Intact() && state.Intact() && vcct.Intact());

    char unknown[] = "DEVICE_UNKNOWN", none[] = "";
    ASSERT_EQ(legacy.OpenDevice(unknown, none, 0, 0, 0), 0L);
    Guarded<long> running, cycles;
    // The 0 leaves the CPU as it is; it has not been started, so it is reported stopped.
    ASSERT_EQ(legacy.State(&running.value, 0, &cycles.value), 0L);
    EXPECT_EQ(running.value, long(MSP430_STATE_STOPPED));
    EXPECT_EQ(cycles.value, 0L);
    EXPECT_TRUE(running.Intact() && cycles.Intact());

    // Sixteen registers with a guard at either end; the call is given the address of the second
    // element.
    long registers[18];
    std::fill(std::begin(registers), std::end(registers), Guarded<long>::kGuard);
    ASSERT_EQ(legacy.Registers(registers + 1, 0xFFFF, MSP430_MEMORY_READ), 0L);
    EXPECT_EQ(registers[0], Guarded<long>::kGuard);
    EXPECT_EQ(registers[17], Guarded<long>::kGuard);
    // The stack pointer starts one past the last RAM byte, 0x03FF.
    EXPECT_EQ(registers[1 + kSp], 0x0400L);
    // The last register written: zero in all eight bytes while the guard behind it survives.
    EXPECT_EQ(registers[1 + 15], 0L);

    Guarded<long> count, status;
    ASSERT_EQ(legacy.GetNumberOfUsbIfs(&count.value), 0L);
    EXPECT_EQ(count.value, 1L);
    char* name = nullptr;
    ASSERT_EQ(legacy.GetNameOfUsbIf(0, &name, &status.value), 0L);
    EXPECT_EQ(status.value, 0L);
    EXPECT_TRUE(count.Intact() && status.Intact());

    // Results are longs too: a failure is -1 in all eight bytes.
    EXPECT_EQ(legacy.Reset(0, 0, 0), -1L);
    EXPECT_EQ(legacy.Error_Number(), long(MSP430_ERR_PARAMETER));
    // A long beyond the chip's 32 bits is refused, not cut.
    char buffer[2];
    // Cut to 32 bits the address would be 0xC000, the start of code memory, and the read would
    // succeed.
    EXPECT_EQ(legacy.Memory((1L << 32) + 0xC000, buffer, 2, MSP430_MEMORY_READ), -1L);
    EXPECT_EQ(legacy.Error_Number(), long(MSP430_ERR_PARAMETER));
}

TEST_F(Library, TodaysGenerationWritesFourBytes)
{
    // The counterpart of the test above: an eight-byte write here would spoil the guard behind the
    // value.
    Guarded<int32_t> version;
    ASSERT_EQ(m_lib.Open("USB", &version.value), 0);
    EXPECT_EQ(version.value, kLibraryVersion);
    EXPECT_TRUE(version.Intact());
    Guarded<int32_t> voltage, state;
    ASSERT_EQ(m_lib.GetExtVoltage(&voltage.value, &state.value), 0);
    EXPECT_EQ(state.value, MSP430_SUPPLY_NONE);
    EXPECT_TRUE(voltage.Intact() && state.Intact());
}

TEST_F(Library, TheOldGenerationsRecordIsFourBytesLonger)
{
    SimLibrary<long>& legacy = simtest::LegacyLibrary();
    ASSERT_TRUE(legacy.Connect());
    // Filled with 0xEE and longer than the record, so the first byte left untouched shows where
    // the record ends.
    std::vector<uint8_t> buffer(200, 0xEE);
    ASSERT_EQ(legacy.GetFoundDevice(reinterpret_cast<char*>(buffer.data()), 200), 0L);
    EXPECT_EQ(buffer[MSP430_DEVICE_RECORD_SIZE_3_5 + 3], 0x00);  // the record's last byte
    EXPECT_EQ(buffer[MSP430_DEVICE_RECORD_SIZE_3_5 + 4], 0xEE);  // nothing beyond 116 bytes
    // The boot loader's start address sits four bytes later than in today's record, low byte
    // first: 0x00 and 0x0C make 0x0C00.
    EXPECT_EQ(buffer[MSP430_DEVICE_BSL_START + 4] | buffer[MSP430_DEVICE_BSL_START + 5] << 8, 0x0C00);
}

}  // namespace
