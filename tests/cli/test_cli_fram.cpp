// zelkon-cli on FRAM parts against the simulated chip: whole sessions on the
// LaunchPad chips, a real FR5969 image, and the JTAG lock an image can carry.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "shared_images.h"
#include "sim_fixture.h"

namespace {

struct fram_chip
{
    const char* name;
    int32_t code_start, code_size, info_start, info_size;
};

// Every FRAM part's device id is known: each session reads it.
const std::vector<std::string> fram_connect_trace = connect_trace;

const fram_chip fr2433 = {"MSP430FR2433", 0xC400, 0x3C00, 0x1800, 0x200};
const fram_chip fr5969 = {"MSP430FR5969", 0x4400, 0xFC00, 0x1800, 0x200};

std::string hex4(int32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

class FramSession : public SimSession
{
protected:
    void use(const fram_chip& chip)
    {
        sim({"new", chip.name});
        sim({"set", "trace=on"});
    }

    std::vector<std::string> args(const fram_chip& chip, std::vector<std::string> extra)
    {
        return std::vector<std::string>{"/p=USB", std::string("/d=") + chip.name} + extra;
    }

    // Writes an Intel HEX image of both memories of the chip.
    void make_fram_image(const std::string& name, const fram_chip& chip, bytes info_bytes, bytes code_bytes)
    {
        ScriptedMessageBox boxes;
        CHexFile image(&boxes);
        image.SetDataWindow(static_cast<uint32_t>(chip.info_start), static_cast<uint32_t>(chip.info_size));
        image.SetProgWindow(static_cast<uint32_t>(chip.code_start), static_cast<uint32_t>(chip.code_size));
        ASSERT_EQ(image.WriteIntelHex(dir.file(name), info_bytes.data(), code_bytes.data()), 1);
    }

    // The session's calls after connecting for /eall /w /v on the chip.
    static std::vector<std::string> program_trace(const fram_chip& chip, bool info)
    {
        const std::string code = hex4(chip.code_start) + ", " + std::to_string(chip.code_size);
        const std::string data = hex4(chip.info_start) + ", " + std::to_string(chip.info_size);
        std::vector<std::string> calls = {"MSP430_Configure(5, 1) = 0", "MSP430_Erase(2, " + code + ") = 0",
                                          "MSP430_Memory(" + code + ", 0) = 0"};
        if (info)
            calls.push_back("MSP430_Memory(" + data + ", 0) = 0");
        if (info)
            calls.push_back("MSP430_VerifyMem(" + data + ") = 0");
        calls.push_back("MSP430_VerifyMem(" + code + ") = 0");
        return calls;
    }
};

const std::string programmed_tail = "Executing post-session actions: soft reset, run device\n"
                                    "JTAG connection closed.\n";

}  // namespace

TEST_F(FramSession, WholeSessionOnTheLaunchPadChips)
{
    for (const fram_chip& chip : {fr2433, fr5969})
    {
        SCOPED_TRACE(chip.name);
        use(chip);
        const bytes code = pattern(chip.code_size, 7, 3);
        const bytes info = pattern(chip.info_size, 13, 5);
        make_fram_image("app.hex", chip, info, code);

        const process_result r = cli(args(chip, {"/f=app.hex", "/eall", "/w", "/v", "/post=sr"}));
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, connect_lines +
                             "INFO memory unlocked.\n"
                             "Wrote file \"app.hex\" to device memory.\n" +
                             programmed_tail);
        EXPECT_EQ(trace(), (fram_connect_trace + program_trace(chip, true) +
                            std::vector<std::string>{"MSP430_Reset(1, 1, 1) = 0", "MSP430_Close(0) = 0"}));
        EXPECT_EQ(dump(chip.code_start, chip.code_size), code);
        EXPECT_EQ(dump(chip.info_start, chip.info_size), info);
    }
}

TEST_F(FramSession, RealFr5969ImageIsProgrammedAndVerified)
{
    const std::string path = std::string(ZELKON_SHARED_IMAGES) + "/ihex_fr5969_wisecr_32byte.hex";
    REQUIRE_SHARED_IMAGE(path);
    use(fr5969);
    std::filesystem::copy_file(path, dir.file("wisecr.hex"));

    const process_result r = cli(args(fr5969, {"/f=wisecr.hex", "/eall", "/w", "/v", "/post=sr"}));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, connect_lines +
                         "INFO memory unlocked.\n"
                         "WARNING: Info memory section not present in file!\n"
                         "Wrote file \"wisecr.hex\" to device memory.\n" +
                         programmed_tail);
    EXPECT_EQ(trace(), (fram_connect_trace + program_trace(fr5969, false) +
                        std::vector<std::string>{"MSP430_Reset(1, 1, 1) = 0", "MSP430_Close(0) = 0"}));

    // The chip holds the image as our reader places it, and nothing else.
    ScriptedMessageBox boxes;
    CHexFile image(&boxes);
    image.SetDataWindow(fr5969.info_start, fr5969.info_size);
    image.SetProgWindow(fr5969.code_start, fr5969.code_size);
    bytes info(fr5969.info_size, 0xFF), code(fr5969.code_size, 0xFF);
    ASSERT_EQ(image.ReadIntelHex(path, info.data(), code.data()), 1);
    const bytes chip_code = dump(fr5969.code_start, fr5969.code_size);
    EXPECT_EQ(chip_code, code);
    EXPECT_NE(chip_code, bytes(fr5969.code_size, 0xFF));
}

TEST_F(FramSession, ImageThatLocksJtagNeedsBlowJtag)
{
    use(fr2433);
    bytes locking = pattern(fr2433.code_size, 7, 3);
    std::fill_n(locking.begin() + (0xFF80 - fr2433.code_start), 4, 0x55);
    make_fram_image("locking.hex", fr2433, bytes(fr2433.info_size, 0xFF), locking);
    const bytes before = dump(fr2433.code_start, fr2433.code_size);

    // Refused before anything is erased or written.
    process_result r = cli(args(fr2433, {"/f=locking.hex", "/eall", "/w", "/v", "/post=sr"}));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.out.starts_with(connect_lines +
                                  "INFO memory unlocked.\n"
                                  "ERROR: The file would lock JTAG: it holds 0x5555 0x5555 at "
                                  "the JTAG signature 0xFF80.\n"
                                  "The device was not touched; give /blowjtag to write it.\n"))
        << r.out;
    // The program's own finding: no library text that would have nothing to do with it.
    EXPECT_EQ(r.out.find("JTAG DLL had this to say"), std::string::npos) << r.out;
    std::vector<std::string> t = trace();
    ASSERT_GT(t.size(), fram_connect_trace.size() + 1);
    EXPECT_EQ(t[fram_connect_trace.size()], "MSP430_Configure(5, 1) = 0");
    for (size_t n = fram_connect_trace.size() + 1; n < t.size(); ++n)
        EXPECT_FALSE(t[n].starts_with("MSP430_Erase") || t[n].starts_with("MSP430_Memory")) << t[n];
    EXPECT_EQ(t.back(), "MSP430_Close(0) = 0");
    EXPECT_EQ(dump(fr2433.code_start, fr2433.code_size), before);

    // Together with /blowjtag the same image is written knowingly.
    program = ZELKON_CLI_TEST_PATH;
    use(fr2433);
    r = cli(args(fr2433, {"/f=locking.hex", "/eall", "/w", "/v", "/blowjtag"}));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("Wrote file \"locking.hex\" to device memory.\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Device JTAG disabled until universe enthropy stops increasing.\n"),
              std::string::npos)
        << r.out;
    t = trace();
    EXPECT_NE(std::find(t.begin(), t.end(), "MSP430_Memory(0xC400, 15360, 0) = 0"), t.end());
    // The lock words reach the chip only after the countdown, just before Secure.
    const auto secure = std::find(t.begin(), t.end(), "MSP430_Secure() = 0");
    ASSERT_NE(secure, t.end());
    EXPECT_EQ(*(secure - 1), "MSP430_Memory(0xFF80, 4, 0) = 0");
    EXPECT_NE(r.out.find("0\nWrote the file's JTAG lock words at 0xFF80.\n"
                         "Device JTAG disabled until universe enthropy stops increasing.\n"),
              std::string::npos)
        << r.out;

    // The same bytes on a flash part are data like any other.
    sim({"new", "MSP430G2553"});
    bytes g2553_code = pattern(code_size, 7, 3);
    std::fill_n(g2553_code.begin() + (0xFF80 - code_start), 4, 0x55);
    make_image("g2553.hex", {}, g2553_code);
    program = ZELKON_CLI_PATH;
    r = cli({"/p=USB", "/d=MSP430G2553", "/f=g2553.hex", "/ec", "/w", "/v"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(code(), g2553_code);
}

// A chip whose JTAG a password locks does not open without it: the session
// stops at identification, says what the library said, and touches nothing.
TEST_F(FramSession, PasswordLockedChipIsNotIdentified)
{
    use(fr5969);
    sim({"set", "password=0x1234ABCD"});
    EXPECT_NE(sim({"show"}).find("JTAG password: 0x1234ABCD"), std::string::npos);
    const bytes before = dump(fr5969.code_start, 0x400);
    const process_result r = cli(args(fr5969, {"/eall", "/post=s"}));
    EXPECT_EQ(r.exit_code, 1);
    const std::vector<std::string> t = trace();
    const auto open =
        std::find(t.begin(), t.end(), "MSP430_OpenDevice(\"DEVICE_UNKNOWN\", \"\", 0, 0, 0) = -1");
    ASSERT_NE(open, t.end());
    EXPECT_EQ(*(open + 1), "MSP430_Error_Number() = 64");
    EXPECT_NE(r.out.find("Cannot identify a device"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("wrong password"), std::string::npos) << r.out;
    for (const std::string& call : t)
        EXPECT_FALSE(call.starts_with("MSP430_Erase") || call.starts_with("MSP430_Memory")) << call;
    EXPECT_EQ(dump(fr5969.code_start, 0x400), before);

    // Without the password the chip is a chip like any other.
    sim({"set", "password=none"});
    EXPECT_EQ(cli(args(fr5969, {"/eall", "/post=s"})).exit_code, 0);
}

TEST_F(FramSession, OverwriteWithoutEraseVerifies)
{
    // FRAM takes any byte over any other: bits go from 0 to 1 as well, so a
    // write alone replaces the program that was there.
    use(fr2433);
    make_fram_image("first.hex", fr2433, bytes(fr2433.info_size, 0x00), bytes(fr2433.code_size, 0x00));
    ASSERT_EQ(cli(args(fr2433, {"/f=first.hex", "/w"})).exit_code, 0);
    const bytes code = pattern(fr2433.code_size, 7, 3);
    const bytes info = pattern(fr2433.info_size, 13, 5);
    make_fram_image("second.hex", fr2433, info, code);

    const process_result r = cli(args(fr2433, {"/f=second.hex", "/w", "/v", "/post=sr"}));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(r.out.ends_with("INFO memory unlocked.\n"
                                "Wrote file \"second.hex\" to device memory.\n" +
                                programmed_tail))
        << r.out;
    const std::vector<std::string> t = trace();
    EXPECT_EQ(std::count_if(t.begin(), t.end(),
                            [](const std::string& line) { return line.starts_with("MSP430_Erase"); }),
              0);
    EXPECT_EQ(dump(fr2433.code_start, fr2433.code_size), code);
    EXPECT_EQ(dump(fr2433.info_start, fr2433.info_size), info);
}

namespace {

// A part without information memory: the information steps say so instead of
// failing on an empty range, and the code is written and read back as usual.
TEST_F(FramSession, APartWithoutInformationMemorySaysSoAtEveryInformationStep)
{
    const fram_chip fr2311 = {"MSP430FR2311", 0xF100, 0x0F00, 0x1800, 0};
    use(fr2311);
    dir.write("app.txt", "@F100\r\n01 02 03 04\r\nq\r\n");

    const process_result written = cli(args(fr2311, {"/f=app.txt", "/eall", "/w", "/v", "/bi"}));
    EXPECT_EQ(written.exit_code, 0) << written.out;
    EXPECT_NE(written.out.find("The device has no information memory.\n"), std::string::npos) << written.out;

    const process_result read = cli(args(fr2311, {"/f=back.txt", "/rc", "/ri"}));
    EXPECT_EQ(read.exit_code, 0) << read.out;
    EXPECT_NE(read.out.find("The device has no information memory.\n"), std::string::npos) << read.out;
    EXPECT_NE(dir.read("back.txt").find("@F100\r\n01 02 03 04 FF"), std::string::npos);
}

}  // namespace
