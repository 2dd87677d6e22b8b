// The library's answers with a probe and a chip attached, as a client sees
// them: each row runs some calls, then the one it is about, and shows that
// call's result, what it gave back, and the error number read twice (the
// first read resets it). Every row runs against both generations of the
// library; where the old one answers otherwise, the row says so.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chip_state.h"
#include "msp430_values.h"
#include "sim_library.h"
#include "sim_test_support.h"
#include "state_store.h"

namespace {

using namespace msp430sim;
using simtest::SimLibrary;

// What one call answered.
struct Answer
{
    long result = 0;
    std::string gave;  // out-values worth showing; empty for none
    long error = 0;    // Error_Number() right after the call
    long again = 0;    // and once more
};

std::string Show(const Answer& a)
{
    std::ostringstream text;
    text << a.result;
    if (!a.gave.empty())
        text << " [" << a.gave << "]";
    text << ", error " << a.error << " then " << a.again;
    return text.str();
}

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
    {
        const size_t first = part.find_first_not_of(' ');
        const size_t last = part.find_last_not_of(' ');
        if (first != std::string::npos)
            parts.push_back(part.substr(first, last - first + 1));
    }
    return parts;
}

std::string Hex(const unsigned char* bytes, size_t count)
{
    std::string text;
    char byte[4];
    for (size_t i = 0; i < count; ++i)
    {
        std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", bytes[i]);
        text += byte;
    }
    return text;
}

// Runs a call written as "Name(arg, arg, ...)" on a library of either
// generation; numbers may be hexadecimal, ports and device names are bare.
template <typename Int>
long Call(SimLibrary<Int>& lib, const std::string& call, std::string& gave)
{
    const size_t open = call.find('(');
    const std::string name = call.substr(0, open);
    const std::vector<std::string> args =
        open == std::string::npos ? std::vector<std::string>{} : Split(call.substr(open + 1, call.size() - open - 2), ',');
    auto n = [&](size_t i) { return static_cast<Int>(std::strtol(args.at(i).c_str(), nullptr, 0)); };
    Int a = 1234;
    Int b = 5678;
    if (name == "Initialize")
    {
        std::string port = args.at(0);
        const long result = lib.Initialize(port.data(), &a);
        gave = "version " + std::to_string(a);
        return result;
    }
    if (name == "OpenDevice")
    {
        // OpenDevice(NAME, PASSWORD, SETID): the password in the library's
        // form ("0x" and four digits per word).
        std::string device = args.empty() ? "DEVICE_UNKNOWN" : args.at(0);
        std::string password = args.size() > 1 && args.at(1) != "-" ? args.at(1) : "";
        const Int words = static_cast<Int>(password.size() > 2 ? (password.size() - 2) / 4 : 0);
        const Int setId = args.size() > 2 ? n(2) : 0;
        return lib.OpenDevice(device.data(), password.data(), words, 0, setId);
    }
    if (name == "GetFoundDevice")
    {
        std::vector<char> record(static_cast<size_t>(n(0)) + 1, 0);
        const long result = lib.GetFoundDevice(record.data(), n(0));
        const auto u16 = [&](size_t at) { return (record[at] & 0xFF) | (record[at + 1] & 0xFF) << 8; };
        gave = "name " + std::string(record.data() + MSP430_DEVICE_NAME) + ", emulation " +
               std::to_string(u16(MSP430_DEVICE_EMULATION)) + ", breakpoints " +
               std::to_string(u16(MSP430_DEVICE_BREAKPOINTS));
        return result;
    }
    if (name == "Memory")
    {
        unsigned char bytes[64] = {};
        const bool read = args.at(2) == "read";
        if (!read)
            std::fill_n(bytes, sizeof bytes, 0x5A);
        const long result = lib.Memory(n(0), reinterpret_cast<char*>(bytes), n(1), read ? 1 : 0);
        if (read)
            gave = Hex(bytes, static_cast<size_t>(n(1)));
        return result;
    }
    if (name == "GetExtVoltage")
    {
        const long result = lib.GetExtVoltage(&a, &b);
        gave = "mV " + std::to_string(a) + " state " + std::to_string(b);
        return result;
    }
    if (name == "State")
    {
        const long result = lib.State(&a, n(0), &b);
        gave = "state " + std::to_string(a);
        return result;
    }
    if (name == "GetCurVCCT")
    {
        const long result = lib.GetCurVCCT(&a);
        gave = "mV " + std::to_string(a);
        return result;
    }
    if (name == "GetNumberOfUsbIfs")
    {
        const long result = lib.GetNumberOfUsbIfs(&a);
        gave = "count " + std::to_string(a);
        return result;
    }
    if (name == "Error_String")
    {
        // The wording is ours; whether the number is one the table knows is
        // the release's. Each text is copied before the next call, as the
        // library keeps only the last one.
        const std::string text = lib.Error_String(n(0));
        const std::string invalidText = lib.Error_String(100000);
        gave = text == invalidText ? "invalid" : "known";
        return 0;
    }
    if (name == "Error_Number")
        return lib.Error_Number();
    if (name == "VCC")
        return lib.VCC(n(0));
    if (name == "Configure")
        return lib.Configure(n(0), n(1));
    if (name == "Erase")
        return lib.Erase(n(0), n(1), n(2));
    if (name == "EraseCheck")
        return lib.EraseCheck(n(0), n(1));
    if (name == "VerifyMem")
    {
        // The buffer is blank, as a fresh chip's flash is: the row's chip
        // differs where the row makes it differ.
        const std::vector<uint8_t> expected(static_cast<size_t>(std::max<long>(n(1), 0)), 0xFF);
        return lib.VerifyMem(n(0), n(1), expected.data());
    }
    if (name == "Reset")
        return lib.Reset(n(0), n(1), n(2));
    if (name == "Run")
        return lib.Run(n(0), n(1));
    if (name == "Secure")
        return lib.Secure();
    if (name == "FET_FwUpdate")
        return lib.FET_FwUpdate(nullptr, nullptr, 0);
    if (name == "Close")
        return lib.Close(n(0));
    ADD_FAILURE() << "no such call in the table: " << call;
    return 0;
}

struct Row
{
    const char* name;
    std::function<void(chip_state&)> prepare;  // the probe and chip before; null = as made
    std::string before;                        // calls run first, separated by ';'
    std::string call;                          // the call the row is about
    Answer current;                            // today's generation
    std::optional<Answer> legacy = std::nullopt;  // the old one, where it differs
};

void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

constexpr long kVersion = 31501001;       // 3.15.1.1
constexpr long kLegacyVersion = 30402007;  // 3.4.2.7
const std::string kConnect = "Initialize(USB); VCC(3000); OpenDevice";
const std::string kSession = "Initialize(USB)";

class Answers : public testing::TestWithParam<Row>
{
protected:
    // A fresh G2553 on the probe, the session closed and its error read.
    void MakeChip()
    {
        update_state(m_state.path(), [&](chip_state& chip) {
            chip = new_chip(simtest::Layout("MSP430G2553", 0xC000, 0x4000, 0x1000, 0x100));
            if (GetParam().prepare)
                GetParam().prepare(chip);
        });
    }

    template <typename Int>
    Answer Run(SimLibrary<Int>& lib)
    {
        MakeChip();
        lib.Close(0);
        lib.Error_Number();
        std::string ignored;
        for (const std::string& call : Split(GetParam().before, ';'))
            Call(lib, call, ignored);
        Answer answer;
        answer.result = Call(lib, GetParam().call, answer.gave);
        answer.error = lib.Error_Number();
        answer.again = lib.Error_Number();
        // Both generations would take the same probe: the next one may only
        // start once this one let it go.
        lib.Close(0);
        return answer;
    }

    simtest::StateFolder m_state;
};

TEST_P(Answers, AreTheReleasesInBothGenerations)
{
    const Row& row = GetParam();
    EXPECT_EQ(Show(Run(simtest::CurrentLibrary())), Show(row.current)) << "today's generation";
    EXPECT_EQ(Show(Run(simtest::LegacyLibrary())), Show(row.legacy.value_or(row.current))) << "old generation";
}

std::string After(const std::string& calls, const std::string& more)
{
    return calls + "; " + more;
}

const auto kEzFet = [](chip_state& chip) { chip.probe = probe_kind::ez_fet; };
// A fresh chip but for one flash byte.
std::function<void(chip_state&)> Byte(int32_t address, uint8_t value)
{
    return [address, value](chip_state& chip) { chip.at(address) = value; };
}
const auto kRunning = [](chip_state& chip) { chip.cpu_running = true; };

// The chip of the row: another part of the table in place of the G2553.
std::function<void(chip_state&)> Part(const char* model, std::function<void(chip_state&)> more = nullptr)
{
    return [model, more](chip_state& chip) {
        chip_layout layout;
        if (!catalog_layout(model, layout))
            throw std::runtime_error(std::string("no part ") + model);
        chip = new_chip(layout);
        if (more)
            more(chip);
    };
}
const auto kPasswordLocked = Part("MSP430FR5969", [](chip_state& chip) { chip.write_password_lock("1234ABCD"); });
const auto kJtagLockedFram = Part("MSP430FR5969", [](chip_state& chip) {
    chip.write_jtag_lock();
    chip.fuse_blown = true;
});
std::function<void(chip_state&)> Supply(int32_t millivolts)
{
    return [millivolts](chip_state& chip) {
        chip.supply = supply_kind_of(millivolts);
        chip.supply_mv = millivolts;
    };
}

const std::string kConnectThenBadReset = After(kConnect, "Reset(0, 1, 1)");
const std::string kSessionClosed = After(kSession, "Close(0)");
const std::string kSessionThenParallel = "Initialize(LPT1)";
const std::string kConnectThenRun = After(kConnect, "Run(1, 1)");
const std::string kConnectThenSecure = After(kConnect, "Secure");
const std::string kSessionThenBadReset = After(kSession, "Reset(0, 1, 1)");

INSTANTIATE_TEST_SUITE_P(
    Table, Answers,
    testing::Values(
        // The error number: read once, reset by a successful Initialize,
        // OpenDevice or FET_FwUpdate, left by every other successful call.
        Row{"AFailureIsReadOnce", nullptr, kConnect, "Reset(0, 1, 1)", {-1, "", 3, 0}},
        Row{"OtherSuccessesLeaveTheError", nullptr, kConnectThenBadReset, "Memory(0xC000, 2, read)",
            {0, "FF FF", 3, 0}},
        Row{"InitializeResetsTheError", nullptr, kSessionThenParallel, "Initialize(USB)",
            {0, "version " + std::to_string(kVersion), 0, 0},
            Answer{0, "version " + std::to_string(kLegacyVersion), 0, 0}},
        Row{"OpenDeviceResetsTheError", nullptr, kSessionThenBadReset, "OpenDevice", {-1, "", 5, 0}},
        Row{"OpenDeviceWithSupplyResetsTheError", nullptr, After(kSessionThenBadReset, "VCC(3000)"),
            "OpenDevice", {0, "", 0, 0}},
        Row{"FirmwareUpdateResetsTheError", nullptr, kSessionThenBadReset, "FET_FwUpdate",
            {0, "", 0, 0}},
        Row{"ErrorNumberItself", nullptr, kSessionThenBadReset, "Error_Number", {3, "", 0, 0}},

        // Ports: case-sensitive names, the first free probe, device paths,
        // parallel ports (which the old generation still tried).
        Row{"PortUSB", nullptr, "", "Initialize(USB)", {0, "version " + std::to_string(kVersion), 0, 0},
            Answer{0, "version " + std::to_string(kLegacyVersion), 0, 0}},
        Row{"PortTIUSB", nullptr, "", "Initialize(TIUSB)", {0, "version " + std::to_string(kVersion), 0, 0},
            Answer{0, "version " + std::to_string(kLegacyVersion), 0, 0}},
        Row{"PortNamesMindTheirCase", nullptr, "", "Initialize(usb)", {-1, "version 1234", 57, 0}},
        Row{"PortOfNoProbe", nullptr, "", "Initialize(/dev/ttyACM7)", {-1, "version 1234", 57, 0}},
        Row{"ParallelPort", nullptr, "", "Initialize(LPT1)", {-1, "version 1234", 91, 0},
            Answer{-1, "version 1234", 57, 0}},
        Row{"ParallelPortByNumber", nullptr, "", "Initialize(2)", {-1, "version 1234", 91, 0},
            Answer{-1, "version 1234", 57, 0}},
        Row{"OneProbeListed", nullptr, "", "GetNumberOfUsbIfs", {0, "count 1", 0, 0}},

        // After Close: the vendor's table of answers.
        Row{"ClosedClose", nullptr, kSessionClosed, "Close(0)", {0, "", 0, 0}},
        Row{"ClosedConfigure", nullptr, kSessionClosed, "Configure(8, 1)", {-1, "", 34, 0}},
        Row{"ClosedVCC", nullptr, kSessionClosed, "VCC(3000)", {-1, "", 68, 0}},
        Row{"ClosedGetExtVoltage", nullptr, kSessionClosed, "GetExtVoltage",
            {-1, "mV 1234 state 5678", 68, 0}},
        Row{"ClosedOpenDevice", nullptr, kSessionClosed, "OpenDevice", {-1, "", 68, 0}},
        Row{"ClosedErase", nullptr, kSessionClosed, "Erase(2, 0xFFFE, 2)", {-1, "", 68, 0}},
        Row{"ClosedFirmwareUpdate", nullptr, kSessionClosed, "FET_FwUpdate", {-1, "", 68, 0}},
        Row{"ClosedMemory", nullptr, kSessionClosed, "Memory(0xC000, 2, read)", {-1, "00 00", 4, 0}},
        Row{"ClosedEraseCheck", nullptr, kSessionClosed, "EraseCheck(0xC000, 16)", {-1, "", 4, 0}},
        Row{"ClosedVerifyMem", nullptr, kSessionClosed, "VerifyMem(0xC000, 16)", {-1, "", 4, 0}},
        Row{"ClosedRun", nullptr, kSessionClosed, "Run(1, 1)", {-1, "", 4, 0}},
        Row{"ClosedReset", nullptr, kSessionClosed, "Reset(1, 1, 1)", {-1, "", 4, 0}},
        Row{"ClosedSecure", nullptr, kSessionClosed, "Secure", {-1, "", 29, 0}},

        // OpenDevice looks at the wires, not at the name; the record names
        // the family.
        Row{"OpenDeviceIgnoresTheName", nullptr, After(kSession, "VCC(3000)"), "OpenDevice(MSP430F149)",
            {0, "", 0, 0}},
        // DLL430_OldApiV3.cpp:1246 (the database entry's description), 1325-1330
        // (the breakpoints of the emulation level).
        Row{"RecordNamesTheFamilyEntry", nullptr, kConnect, "GetFoundDevice(184)",
            {0, "name MSP430G2xx3, emulation 1, breakpoints 2", 0, 0}},
        Row{"RecordNamesAPartWithItsOwnEntry", Part("MSP430F5529"), kConnect, "GetFoundDevice(184)",
            {0, "name MSP430F5529, emulation 7, breakpoints 8", 0, 0}},
        Row{"RecordOfAnFramPart", Part("MSP430FR5969"), kConnect, "GetFoundDevice(184)",
            {0, "name MSP430FR5969, emulation 5, breakpoints 3", 0, 0}},
        // The i20xx parts share one family entry of the database, whose main segments are 1024 bytes.
        Row{"RecordOfAnI20xxPart", Part("MSP430I2020"), kConnect, "GetFoundDevice(184)",
            {0, "name MSP430I204x_I203x_I202x, emulation 1, breakpoints 2", 0, 0}},
        Row{"I20xxSegmentsAre1024Bytes", Part("MSP430I2020", [](chip_state& chip) { chip.at(0xC3FF) = 0; }),
            After(kConnect, "Erase(0, 0xC000, 1)"), "EraseCheck(0xC000, 1024)", {0, "", 0, 0}},
        // DLL430_OldApiV3.cpp:963: a set id outside the database.
        Row{"OpenDeviceOfANegativeSetId", nullptr, After(kSession, "VCC(3000)"),
            "OpenDevice(DEVICE_UNKNOWN, -, -1)", {-1, "", 3, 0}},
        // DLL430_OldApiV3.cpp:1017-1028: a password signature needs the password.
        Row{"PasswordLockedWithoutThePassword", kPasswordLocked, After(kSession, "VCC(3000)"), "OpenDevice",
            {-1, "", 64, 0}},
        Row{"PasswordLockedWithThePassword", kPasswordLocked, After(kSession, "VCC(3000)"),
            "OpenDevice(DEVICE_UNKNOWN, 0x1234ABCD, 0)", {0, "", 0, 0}},
        Row{"OpenDeviceOnABlownFuse", [](chip_state& chip) { chip.fuse_blown = true; },
            After(kSession, "VCC(3000)"), "OpenDevice", {-1, "", 30, 0}},

        // Addresses of no memory area are skipped; the calls succeed.
        Row{"ReadOutsideEveryArea", nullptr, kConnect, "Memory(0x0600, 4, read)",
            {0, "FF FF FF FF", 0, 0}},
        Row{"WriteOutsideEveryArea", nullptr, kConnect, "Memory(0x0600, 4, write)", {0, "", 0, 0}},
        Row{"BlankCheckOutsideEveryArea", nullptr, kConnect, "EraseCheck(0x0600, 16)", {0, "", 0, 0}},
        Row{"VerifyOutsideEveryArea", Byte(0xC000, 0x00), kConnect, "VerifyMem(0x0600, 16)", {0, "", 0, 0}},
        Row{"RamIsAnArea", nullptr, After(kConnect, "Memory(0x0200, 2, write)"),
            "Memory(0x0200, 2, read)", {0, "5A 5A", 0, 0}},

        // Erase takes what it is given.
        Row{"EraseOfNoLength", nullptr, kConnect, "Erase(0, 0xC000, 0)", {0, "", 0, 0}},
        Row{"EraseOfNegativeLength", nullptr, kConnect, "Erase(0, 0xC000, -5)", {0, "", 0, 0}},
        Row{"EraseOfUnknownType", nullptr, kConnect, "Erase(9, 0xC000, 2)", {0, "", 0, 0}},
        // DLL430_OldApiV3.cpp:1529-1556: a total erase goes through the JTAG
        // mailbox, which the first families lack (Bios SendJtagMailboxXv2.c)
        // and which still answers on an FRAM chip locked by its signature.
        Row{"TotalEraseOfAFirstFamilyChip", nullptr, kConnect, "Erase(3, 0, 0)", {-1, "", 14, 0}},
        Row{"TotalEraseUnlocksAnFramChip", kJtagLockedFram, After(kSession, "VCC(3000); Erase(3, 0, 0)"),
            "OpenDevice", {0, "", 0, 0}},
        // ReadonlyMemoryAccess.h:65 and SpecialMemoryTypes.cpp:158-164.
        Row{"DescriptorIsReadOnly", Part("MSP430F5529"), kConnect, "Memory(0x1A04, 2, write)",
            {-1, "", 7, 0}},
        Row{"LockedBootLoaderRefusesWrites", Part("MSP430F5529"), kConnect, "Memory(0x1000, 2, write)",
            {-1, "", 62, 0}},
        // FlashMemoryAccessBase.cpp:88, 271: no flash write or erase below the
        // chip's minimum flash voltage.
        Row{"FlashWriteBelowItsVoltage", nullptr, "Initialize(USB); VCC(1800); OpenDevice",
            "Memory(0xC000, 2, write)", {-1, "", 7, 0}},
        Row{"FlashEraseBelowItsVoltage", nullptr, "Initialize(USB); VCC(1800); OpenDevice", "Erase(1, 0xFFFE, 2)",
            {-1, "", 14, 0}},

        // DLL430_OldApiV3.cpp:1859-1895, MemoryManager.cpp:120-145,
        // MemoryAreaBase.cpp:263-304: the probe compares a signature of each
        // memory area the range touches (an odd first or last byte on its
        // own); the blank check is the same against 0xFF.
        Row{"VerifyMatch", nullptr, kConnect, "VerifyMem(0xC000, 64)", {0, "", 0, 0}},
        Row{"VerifyWrongFirstByte", Byte(0xC000, 0x7F), kConnect, "VerifyMem(0xC000, 64)", {-1, "", 28, 0}},
        Row{"VerifyWrongLastByte", Byte(0xC03F, 0xFE), kConnect, "VerifyMem(0xC000, 64)", {-1, "", 28, 0}},
        Row{"VerifyEndsWithItsRange", Byte(0xC040, 0x00), kConnect, "VerifyMem(0xC000, 64)", {0, "", 0, 0}},
        Row{"VerifyFromAnOddByte", Byte(0xC001, 0x00), kConnect, "VerifyMem(0xC001, 3)", {-1, "", 28, 0}},
        Row{"VerifyFromAnOddByteLeavesTheOneBefore", Byte(0xC000, 0x00), kConnect, "VerifyMem(0xC001, 3)",
            {0, "", 0, 0}},
        Row{"VerifyOfNoLength", Byte(0xC000, 0x00), kConnect, "VerifyMem(0xC000, 0)", {0, "", 0, 0}},
        Row{"BlankCheckOfNoLength", Byte(0xC000, 0x00), kConnect, "EraseCheck(0xC000, 0)", {0, "", 0, 0}},
        // Ours: the library would read past the caller's buffer.
        Row{"VerifyOfNegativeLength", nullptr, kConnect, "VerifyMem(0xC000, -2)", {-1, "", 3, 0}},
        Row{"VerifyWithoutADevice", nullptr, After(kSession, "VCC(3000)"), "VerifyMem(0xC000, 16)",
            {-1, "", 4, 0}},

        // Supply, run, reset, configure, secure.
        // The probe drives 1800 to 3600 mV, both ends included.
        Row{"VCCAboveTheProbesRange", nullptr, kSession, "VCC(9000)", {-1, "", 3, 0}},
        Row{"VCCJustBelowTheProbesRange", nullptr, kSession, "VCC(1799)", {-1, "", 3, 0}},
        Row{"VCCAtTheProbesLowest", nullptr, kSession, "VCC(1800)", {0, "", 0, 0}},
        Row{"VCCAtTheProbesHighest", nullptr, kSession, "VCC(3600)", {0, "", 0, 0}},
        Row{"VCCJustAboveTheProbesRange", nullptr, kSession, "VCC(3601)", {-1, "", 3, 0}},
        Row{"VCCInRange", nullptr, kSession, "VCC(3300)", {0, "", 0, 0}},
        Row{"SupplyAtTheLowestReadBack", nullptr, After(kSession, "VCC(1800)"), "GetCurVCCT",
            {0, "mV 1800", 0, 0}},
        Row{"SupplyAtTheHighestReadBack", nullptr, After(kSession, "VCC(3600)"), "GetCurVCCT",
            {0, "mV 3600", 0, 0}},
        // The refusal's error stays until it is read.
        Row{"RefusedVCCKeepsTheSupply", nullptr, After(After(kSession, "VCC(3000)"), "VCC(3601)"),
            "GetCurVCCT", {0, "mV 3000", 3, 0}},
        Row{"SupplyReadBack", nullptr, After(kSession, "VCC(3000)"), "GetCurVCCT", {0, "mV 3000", 0, 0}},
        Row{"RunWhileRunning", nullptr, kConnectThenRun, "Run(1, 1)", {-1, "", 59, 0}},
        Row{"RunOfUnknownMode", nullptr, kConnect, "Run(77, 0)", {0, "", 0, 0}},
        Row{"ResetMethodZero", nullptr, kConnect, "Reset(0, 1, 1)", {-1, "", 3, 0}},
        Row{"ResetByPowerUpClear", nullptr, kConnect, "Reset(1, 1, 1)", {0, "", 0, 0}},
        // DLL430_OldApiV3.cpp:2026-2031: released, not told to run, it runs.
        Row{"RunAfterAReleasingReset", nullptr, After(kConnect, "Reset(1, 0, 1)"), "Run(1, 1)",
            {-1, "", 59, 0}},
        // DLL430_OldApiV3.cpp:2248: no handle after Close.
        Row{"ClosedState", nullptr, kSessionClosed, "State(1)", {-1, "state 1234", 68, 0}},
        // DLL430_OldApiV3.cpp:1482-1497: the supply states' bounds.
        Row{"SupplyJustBelowTooHigh", Supply(5599), kSession, "GetExtVoltage", {0, "mV 5599 state 38", 0, 0}},
        Row{"SupplyTooHigh", Supply(5600), kSession, "GetExtVoltage", {0, "mV 5600 state 39", 0, 0}},
        // DLL430_OldApiV3.cpp:797: only ENABLE (1) unlocks segment A.
        Row{"LockedSegmentUnlockedByOne", nullptr, After(kConnect, "Configure(5, 1); Erase(0, 0x10C0, 2)"),
            "Memory(0x10C0, 2, read)", {0, "FF FF", 0, 0}},
        Row{"LockedSegmentLockedByTwo", nullptr, After(kConnect, "Configure(5, 2); Erase(0, 0x10C0, 2)"),
            "EraseCheck(0x10C0, 64)", {-1, "", 28, 0}},
        Row{"EveryResetAfterSecure", nullptr, kConnectThenSecure, "Reset(7, 1, 1)", {-1, "", 11, 0}},
        Row{"ConfigureInterfaceKnown", nullptr, kSession, "Configure(8, 6)", {0, "", 0, 0}},
        Row{"ConfigureInterfaceUnknown", nullptr, kSession, "Configure(8, 4)", {-1, "", 3, 0}},
        Row{"ConfigureAnyEmulationValue", nullptr, kSession, "Configure(1, 77)", {0, "", 0, 0}},
        // ConfigManager.cpp:479-481: an unknown speed takes the default.
        Row{"ConfigureSpeedTooHigh", nullptr, kSession, "Configure(15, 3)", {0, "", 0, 0}},
        Row{"ConfigureNoVerificationMode", nullptr, kSession, "Configure(0, 1)", {-1, "", 3, 0}},
        Row{"SecureWithoutADevice", nullptr, kSession, "Secure", {-1, "", 29, 0}},
        Row{"SecureByAnEzFetOnA2xx", kEzFet, kConnect, "Secure", {-1, "", 34, 0}},
        Row{"SecureByAnMspFet", nullptr, kConnect, "Secure", {0, "", 0, 0}},
        Row{"StoppedByOpenDevice", kRunning, After(kSession, "VCC(3000)"), "OpenDevice",
            {0, "", 0, 0}},

        // The error table: 0 to 98 today, 99 and above invalid; the old
        // generation's ended before 91.
        Row{"LastKnownError", nullptr, kSession, "Error_String(98)", {0, "known", 0, 0},
            Answer{0, "invalid", 0, 0}},
        Row{"InvalidErrorNumber", nullptr, kSession, "Error_String(99)", {0, "invalid", 0, 0}},
        Row{"ParallelPortError", nullptr, kSession, "Error_String(91)", {0, "known", 0, 0},
            Answer{0, "invalid", 0, 0}}),
    [](const testing::TestParamInfo<Row>& info) { return info.param.name; });

// Before a process's first Initialize the library has no handle: the chip's
// operations fail without an error number. This process's library was
// opened long ago, so a copy of it, loaded anew, stands for a new client.
TEST(AnswersBeforeInitialize, VerifyAndBlankCheckFailWithoutAnErrorNumber)
{
    simtest::StateFolder state;
    const std::filesystem::path copy = state.path() / "fresh-libmsp430sim.so";
    std::filesystem::copy_file(SIM_LIBRARY, copy);
    SimLibrary<int32_t> fresh(copy.c_str());
    const uint8_t blank[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(fresh.VerifyMem(0xC000, 16, blank), -1);
    EXPECT_EQ(fresh.Error_Number(), MSP430_ERR_NONE);
    EXPECT_EQ(fresh.EraseCheck(0xC000, 16), -1);
    EXPECT_EQ(fresh.Error_Number(), MSP430_ERR_NONE);
}

}  // namespace
