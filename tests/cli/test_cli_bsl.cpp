// zelkon-cli through the serial boot loader library (MSP430_TARGET_LIBRARY=bsl)
// against the simulator's boot loader on a real pseudo-terminal: chips of
// both ROM loader generations, an FRAM chip and a 5xx flash chip programmed,
// verified, read and blank-checked, the FRAM and 5xx chips verified by the
// loader's CRC, the password rule that never risks a chip the user did not
// ask to erase, the factory calibration kept with /li, and a line where
// nothing answers.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bsl_fault_relay.h"
#include "bsl_server.h"
#include "elf_maker.h"
#include "log_records.h"
#include "chipcatalog.h"
#include "sim_fixture.h"

namespace {

struct bsl_chip
{
    const char* name;
    int32_t code_start, code_size, info_start, info_size;
    int32_t all_code_size;  // the code memory of tardev.ini, which /rc reads
};

const bsl_chip g2553 = {"MSP430G2553", 0xC000, 0x4000, 0x1000, 0x100, 0x4000};
const bsl_chip fr2433 = {"MSP430FR2433", 0xC400, 0x3C00, 0x1800, 0x200, 0x3C00};
// A ROM loader of the first generation (1.61: TX version, erase check).
const bsl_chip f149 = {"MSP430F149", 0x1100, 0xEF00, 0x1000, 0x100, 0xEF00};
// The 5xx flash part's first code range only: the image stays below 64 KiB.
const bsl_chip f5529 = {"MSP430F5529", 0x4400, 0xBC00, 0x1800, 0x200, 0x20000};

class BslSession : public SimSession
{
protected:
    bsl_chip chip = g2553;
    std::string password;  // MSP430_BSL_PASSWORD for the next runs; empty: none

    // A new chip of that kind, and no password given yet.
    void use(const bsl_chip& c)
    {
        chip = c;
        password.clear();
        sim({"new", c.name});
    }

    // A programmed image: a pattern with the reset vector at the code's
    // start, and no JTAG lock words on the FRAM part.
    bytes image_code(int mul = 7, int add = 3)
    {
        bytes code = pattern(static_cast<size_t>(chip.code_size), mul, add);
        const size_t top = static_cast<size_t>(chip.code_size);
        code[top - 2] = static_cast<unsigned char>(chip.code_start);
        code[top - 1] = static_cast<unsigned char>(chip.code_start >> 8);
        for (size_t i = 0x80; i > 0x7C; --i)
            code[top - i] = 0xFF;
        return code;
    }

    void write_image(const std::string& name, const bytes& code)
    {
        ScriptedMessageBox boxes;
        CHexFile image(&boxes);
        bytes info(static_cast<size_t>(chip.info_size), 0xFF);
        image.SetDataWindow(static_cast<uint32_t>(chip.info_start), 0);
        image.SetProgWindow(static_cast<uint32_t>(chip.code_start), static_cast<uint32_t>(chip.code_size));
        ASSERT_EQ(image.WriteIntelHex(dir.file(name), info.data(), code.data()), 1);
    }

    // The programmed image, written to app.hex.
    bytes write_app()
    {
        const bytes code = image_code();
        write_image("app.hex", code);
        return code;
    }

    static std::string vectors_of(const bytes& code)
    {
        std::string text;
        char digits[4];
        for (size_t i = code.size() - 32; i < code.size(); ++i)
            std::snprintf(digits, sizeof digits, "%02X", code[i]), text += digits;
        return text;
    }

    bytes chip_code() { return dump(chip.code_start, chip.code_size); }

    process_result bsl_cli(const std::string& port, std::vector<std::string> args)
    {
        std::map<std::string, std::string> e = env;
        e["MSP430_TARGET_LIBRARY"] = "bsl";
        e["MSP430_BSL_PASSWORD"] = password;
        // The user's own settings (target.conf, the vectors last written) stay out of the test.
        e["XDG_CONFIG_HOME"] = dir.file("config");
        args.insert(args.begin(), {"/p=" + port, std::string("/d=") + chip.name});
        return run_process(program, args, dir.str(), e);
    }
};

TEST_F(BslSession, ProgramsVerifiesReadsAndBlankChecksBothFamilies)
{
    for (const bsl_chip& c : {g2553, f149, fr2433, f5529})
    {
        SCOPED_TRACE(c.name);
        use(c);
        bsl_server server(MSP430SIM_PATH, dir.str(), env);
        ASSERT_FALSE(server.path().empty());
        const bytes code = write_app();

        // A fresh chip: the erase asked for opens the boot loader.
        process_result r = bsl_cli(server.path(), {"/f=app.hex", "/eall", "/w", "/v", "/post=sr"});
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_EQ(chip_code(), code);
        EXPECT_NE(r.err.find("Boot loader: the board has its own supply"), std::string::npos) << r.err;

        // Programmed now: read back and blank-checked with its vectors as the password.
        password = vectors_of(code);
        r = bsl_cli(server.path(), {"/f=back.hex", "/rc", "/bc"});
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("Code memory is NOT blank."), std::string::npos) << r.out;
        ScriptedMessageBox boxes;
        CHexFile back(&boxes);
        bytes info(static_cast<size_t>(chip.info_size)), read(static_cast<size_t>(chip.all_code_size));
        back.SetDataWindow(static_cast<uint32_t>(chip.info_start), static_cast<uint32_t>(chip.info_size));
        back.SetProgWindow(static_cast<uint32_t>(chip.code_start), static_cast<uint32_t>(chip.all_code_size));
        ASSERT_EQ(back.ReadIntelHex(dir.file("back.hex"), info.data(), read.data()), 1);
        EXPECT_EQ(bytes(read.begin(), read.begin() + chip.code_size), code);

        // Erased through the boot loader: blank, but for the locked
        // segment that /li keeps (the 2xx calibration, the 5xx segment A).
        const ChipFacts* facts = FindChip(c.name);
        const bool has_locked = facts != nullptr && !facts->locked.Empty();
        bytes locked_before;
        if (has_locked)
        {
            char at[16];
            std::snprintf(at, sizeof at, "0x%X", static_cast<unsigned>(facts->locked.nFirst));
            sim({"poke", at, "5A", "A5"});
            locked_before = dump(facts->locked.nFirst, facts->locked.Size());
        }
        password.clear();
        r = bsl_cli(server.path(), {"/eall", "/bc", "/li"});
        if (c.name == std::string("MSP430G2553"))
        {
            // Without the password the ROM loader opens only by a mass
            // erase, which would take the calibration that /li keeps.
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_EQ(chip_code(), code);
            password = vectors_of(code);
            r = bsl_cli(server.path(), {"/eall", "/bc", "/li"});
        }
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("Code memory is blank."), std::string::npos) << r.out;
        EXPECT_EQ(chip_code(), bytes(static_cast<size_t>(chip.code_size), 0xFF));
        if (has_locked)
            EXPECT_EQ(dump(facts->locked.nFirst, facts->locked.Size()), locked_before) << "kept by /li";
    }
}

TEST_F(BslSession, VerifiesByTheLoadersCrcAndStillNamesAWrongByte)
{
    for (const bsl_chip& c : {fr2433, f5529})
    {
        SCOPED_TRACE(c.name);
        use(c);
        bsl_server server(MSP430SIM_PATH, dir.str(), env);
        ASSERT_FALSE(server.path().empty());
        const bytes code = write_app();
        ASSERT_EQ(bsl_cli(server.path(), {"/f=app.hex", "/eall", "/w"}).exit_code, 0);

        // A match moves CRC words and the chip's id, never the image.
        password = vectors_of(code);
        sim({"set", "trace=traffic"});
        process_result r = bsl_cli(server.path(), {"/f=app.hex", "/v"});
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        const std::string shown = sim({"show"});
        const size_t at = shown.find("bytes written, ");
        ASSERT_NE(at, std::string::npos) << shown;
        EXPECT_LT(std::stoul(shown.substr(at + 15)), 64u) << shown;

        // One wrong byte deep in the code: found and named.
        const int32_t wrong = c.code_start + 0x2345;
        char text[16];
        std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(wrong));
        const unsigned char was = code[0x2345], now = static_cast<unsigned char>(was ^ 0x10);
        char value[4];
        std::snprintf(value, sizeof value, "%02X", now);
        sim({"poke", text, value});
        sim({"set", "trace=traffic"});
        r = bsl_cli(server.path(), {"/f=app.hex", "/v"});
        EXPECT_EQ(r.exit_code, 1) << r.out;
        // Narrowed down by the loader's CRC: one block is read, not the code memory.
        const std::string after = sim({"show"});
        const size_t written = after.find(" bytes written, ");
        ASSERT_NE(written, std::string::npos) << after;
        EXPECT_LT(std::stoul(after.substr(written + 16)), 512u) << after;
        char cause[96];
        std::snprintf(cause, sizeof cause,
                      "First difference at 0x%04X: 0x%02X in the file, 0x%02X in the device.",
                      static_cast<unsigned>(wrong), was, now);
        EXPECT_NE(r.out.find(cause), std::string::npos) << r.out;
    }
}

TEST_F(BslSession, KeepsTheFactoryCalibrationWithLi)
{
    bsl_server server(MSP430SIM_PATH, dir.str(), env);
    ASSERT_FALSE(server.path().empty());
    const bytes calibration = dump(locked_start, 64);
    ASSERT_NE(calibration, bytes(64, 0xFF));
    const bytes code = write_app();

    // No password: the only way in would erase segment A, so nothing happens.
    process_result r = bsl_cli(server.path(), {"/f=app.hex", "/eall", "/w", "/v", "/li"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("factory calibration"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("MSP430_BSL_PASSWORD"), std::string::npos) << r.out;
    EXPECT_EQ(dump(locked_start, 64), calibration);

    // The erased chip's password given: erased segment by segment around it.
    password = "erased";
    r = bsl_cli(server.path(), {"/f=app.hex", "/eall", "/w", "/v", "/li"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(chip_code(), code);
    EXPECT_EQ(dump(locked_start, 64), calibration);
}

TEST_F(BslSession, NeverSendsAPasswordItDoesNotKnowAndReportsAWrongOne)
{
    {
        // An FRAM chip erases itself on a wrong password: a session that
        // asks for no erase must not guess one.
        use(fr2433);
        bsl_server server(MSP430SIM_PATH, dir.str(), env);
        ASSERT_FALSE(server.path().empty());
        const bytes code = write_app();
        ASSERT_EQ(bsl_cli(server.path(), {"/f=app.hex", "/eall", "/w"}).exit_code, 0);

        const bytes other = image_code(3, 1);
        write_image("other.hex", other);
        process_result r = bsl_cli(server.path(), {"/f=other.hex", "/w", "/v"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.out.find("its password (the chip's interrupt vectors) was not given"), std::string::npos)
            << r.out;
        EXPECT_EQ(chip_code(), code);
        // Nor does erasing the code memory alone open it: the chip's self-erase may take more.
        r = bsl_cli(server.path(), {"/ec"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.out.find("Cannot erase the code memory alone: the boot loader is locked"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(chip_code(), code);

        // A password that is not the vectors: refused, and the user told
        // what the loader does then.
        password = vectors_of(other);
        r = bsl_cli(server.path(), {"/f=back.hex", "/rc"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.out.find("refused the password of MSP430_BSL_PASSWORD"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("erases the code memory after a wrong password"), std::string::npos) << r.out;
    }
    {
        // A value that is no password at all is refused before anything is sent.
        use(g2553);
        bsl_server server(MSP430SIM_PATH, dir.str(), env);
        ASSERT_FALSE(server.path().empty());
        const bytes code = write_app();
        ASSERT_EQ(bsl_cli(server.path(), {"/f=app.hex", "/eall", "/w"}).exit_code, 0);
        const bytes calibration = dump(locked_start, 64);
        // Mistyped: a digit or two short or over, as well as no password at
        // all. Sent, each would make this loader erase all of its flash.
        const std::string vectors = vectors_of(code);
        for (const std::string& bad :
             {std::string("0xFFE0"), vectors.substr(0, 62), vectors.substr(0, 63), vectors + "F", vectors + "FF"})
        {
            SCOPED_TRACE(bad);
            password = bad;
            const process_result r = bsl_cli(server.path(), {"/f=back.hex", "/rc"});
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_NE(r.out.find("cannot be used: it is neither 64 hexadecimal digits nor the word erased"),
                      std::string::npos)
                << r.out;
            EXPECT_EQ(chip_code(), code);
            EXPECT_EQ(dump(locked_start, 64), calibration);
        }
    }
}

// target.conf in the runs' configuration folder, holding that line.
void save_setting(const temp_dir& dir, const std::string& line)
{
    std::filesystem::create_directories(dir.file("config/zelkon"));
    std::ofstream(dir.file("config/zelkon/target.conf")) << line << "\n";
}

TEST_F(BslSession, TakesThePasswordFromTheImageFile)
{
    // A 2xx chip, whose boot loader erases everything after a wrong password.
    bsl_server server(MSP430SIM_PATH, dir.str(), env);
    ASSERT_FALSE(server.path().empty());
    const bytes code = write_app();
    ASSERT_EQ(bsl_cli(server.path(), {"/f=app.hex", "/eall", "/w"}).exit_code, 0);
    const bytes calibration = dump(locked_start, 64);
    {
        ScriptedMessageBox boxes;
        CHexFile image(&boxes);
        bytes info(static_cast<size_t>(chip.info_size), 0xFF);
        image.SetDataWindow(static_cast<uint32_t>(chip.info_start), 0);
        image.SetProgWindow(static_cast<uint32_t>(chip.code_start), static_cast<uint32_t>(chip.code_size));
        ASSERT_EQ(image.WriteTiTxt(dir.file("app.txt"), info.data(), code.data()), 1);
        // Information memory only: no vectors in it.
        image.SetProgWindow(static_cast<uint32_t>(chip.code_start), 0);
        image.SetDataWindow(static_cast<uint32_t>(chip.info_start), 64);
        ASSERT_EQ(image.WriteIntelHex(dir.file("info.hex"), info.data(), code.data()), 1);
    }
    ASSERT_TRUE(ObjcopyFromIntelHex(dir.file("app.hex"), dir.file("app.elf")));

    for (const std::string& file :
         std::vector<std::string>{"@app.hex", "@app.txt", "@app.elf", " @" + dir.file("app.hex") + " "})
    {
        SCOPED_TRACE(file);
        password = file;
        const process_result r = bsl_cli(server.path(), {"/f=back.hex", "/rc"});
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        // Said before the password goes out.
        EXPECT_NE(r.err.find("sending the password of MSP430_BSL_PASSWORD; if it is not the chip's interrupt "
                             "vectors, this boot loader erases all of its flash"),
                  std::string::npos)
            << r.err;
    }

    const struct
    {
        const char* value;
        std::string text;
    } refused[] = {
        {"@info.hex", "the file \"info.hex\" holds no byte at 0xFFE0-0xFFFF (the interrupt vectors)"},
        {"@missing.hex", "the file \"missing.hex\" cannot be read"},
        {"@tardev.ini", "the file \"tardev.ini\" is neither Intel HEX, TI-TXT nor ELF"},
        {"@", "@ names no file"},
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE(c.value);
        password = c.value;
        const process_result r = bsl_cli(server.path(), {"/f=app.hex", "/w", "/v"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.out.find("The boot loader password of MSP430_BSL_PASSWORD cannot be used: " + c.text),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(chip_code(), code);
        EXPECT_EQ(dump(locked_start, 64), calibration);
    }
}

TEST_F(BslSession, NeverSendsASavedPasswordThatALaterSessionMadeStale)
{
    bsl_server server(MSP430SIM_PATH, dir.str(), env);
    ASSERT_FALSE(server.path().empty());
    const bytes code = write_app();
    // The erased chip's password saved, as for a production line of new chips.
    save_setting(dir, "bsl_password=erased");
    ASSERT_EQ(bsl_cli(server.path(), {"/f=app.hex", "/eall", "/w"}).exit_code, 0);
    const bytes calibration = dump(locked_start, 64);

    // Programmed since: the saved word is stale and never reaches the loader.
    process_result r = bsl_cli(server.path(), {"/f=back.hex", "/rc"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("the password of bsl_password= in " + dir.file("config/zelkon/target.conf") +
                         " is stale: the last session on " + server.path() +
                         " left other interrupt vectors on the chip (" + vectors_of(code) + "), so it was not sent"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.err.find("sending the password"), std::string::npos) << r.err;
    EXPECT_EQ(chip_code(), code);
    EXPECT_EQ(dump(locked_start, 64), calibration);

    // The image file saved instead follows what was programmed.
    save_setting(dir, "bsl_password=@app.hex");
    std::filesystem::copy_file(dir.file("app.hex"), dir.file("config/zelkon/app.hex"));
    r = bsl_cli(server.path(), {"/f=back.hex", "/rc"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

    // Another image programmed with its vectors given for that run: the
    // saved file is stale now, and the chip keeps the other image.
    const bytes other = image_code(3, 1);
    write_image("other.hex", other);
    password = vectors_of(code);
    ASSERT_EQ(bsl_cli(server.path(), {"/f=other.hex", "/ec", "/w"}).exit_code, 0);
    password.clear();
    r = bsl_cli(server.path(), {"/f=back.hex", "/rc"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("is stale"), std::string::npos) << r.out;
    EXPECT_EQ(chip_code(), other);
    EXPECT_EQ(dump(locked_start, 64), calibration);
}

TEST_F(BslSession, AChipThatIsNotTheChosenPartStopsBeforeAByteIsWritten)
{
    const bsl_chip fr5969 = {"MSP430FR5969", 0x4400, 0xBC00, 0x1800, 0x200, 0xFC00};
    const struct
    {
        bsl_chip on_line;
        const char* chosen;
        bool programmed;  // the chip holds an image, whose vectors are given as the password
        std::vector<std::string> args;
        std::string text;
    } cases[] = {
        // The 1.x ROM loader tells the id before any password; the library
        // checks it before the first erase.
        {f149, "MSP430F2274", true, {"/f=vectors.hex", "/eall", "/w", "/v"},
         "the chip on the boot loader is not an MSP430F2274"},
        // A part whose id only the vendor's database knows (a family entry).
        {f149, "MSP430G2553", true, {"/f=vectors.hex", "/eall", "/w", "/v"},
         "the chip on the boot loader is not an MSP430G2553"},
        // A 2.x ROM loader: read once the given password opens it.
        {g2553, "MSP430F2274", true, {"/f=vectors.hex", "/eall", "/w", "/v"},
         "the chip on the boot loader is not an MSP430F2274"},
        // No password: the erase asked for opens the loader, the id is read
        // then, and nothing is written.
        {fr5969, "MSP430FR2433", false, {"/f=vectors.hex", "/eall", "/w", "/v"},
         "the chip on the boot loader is not an MSP430FR2433"},
        {f5529, "MSP430F5438A", false, {"/f=vectors.hex", "/eall", "/w", "/v"},
         "the chip on the boot loader is not an MSP430F5438A"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.on_line.name) + " as " + c.chosen);
        use(c.on_line);
        bsl_server server(MSP430SIM_PATH, dir.str(), env);
        ASSERT_FALSE(server.path().empty());
        const bytes code = write_app();
        // The vectors alone: an image that fits the chosen part as well.
        {
            ScriptedMessageBox boxes;
            CHexFile image(&boxes);
            image.SetDataWindow(0x1000, 0);
            image.SetProgWindow(0xFFE0, 32);
            ASSERT_EQ(image.WriteIntelHex(dir.file("vectors.hex"), code.data(), code.data() + code.size() - 32), 1);
        }
        if (c.programmed)
        {
            ASSERT_EQ(bsl_cli(server.path(), {"/f=app.hex", "/eall", "/w"}).exit_code, 0);
            password = vectors_of(code);
        }
        const bytes before = chip_code();
        std::map<std::string, std::string> e = env;
        e["MSP430_TARGET_LIBRARY"] = "bsl";
        e["MSP430_BSL_PASSWORD"] = password;
        e["XDG_CONFIG_HOME"] = dir.file("config");
        std::vector<std::string> args = {"/p=" + server.path(), std::string("/d=") + c.chosen};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const process_result r = run_process(program, args, dir.str(), e);
        EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
        EXPECT_NE(r.out.find(c.text), std::string::npos) << r.out << r.err;
        if (c.programmed)
            EXPECT_EQ(chip_code(), before);
        else
            EXPECT_EQ(chip_code(), bytes(static_cast<size_t>(c.on_line.code_size), 0xFF))
                << "erased to open the loader, and nothing written";
    }
}

TEST_F(BslSession, TheSimulatorsTerminalIsRecordedAndRefusedAsTheSimulator)
{
    bsl_server server(MSP430SIM_PATH, dir.str(), env);
    ASSERT_FALSE(server.path().empty());
    const bytes code = write_app();
    process_result r = bsl_cli(server.path(), {"/f=app.hex", "/eall", "/w", "/log=run.log"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    auto records = log_records(dir.file("run.log"));
    ASSERT_FALSE(records.empty());
    EXPECT_TRUE(records.back()["library"].ends_with("\"simulator\":true}")) << records.back()["library"];
    const std::string shown = sim({"show"});
    EXPECT_NE(shown.find("connection: boot loader on " + server.path() + " (msp430sim bsl, process "),
              std::string::npos)
        << shown;

    const struct
    {
        std::vector<std::string> switches;
        std::string setting;
        std::string by;
    } cases[] = {
        {{"/nosim"}, "", "/nosim"},
        {{}, "simulator=refuse", "simulator=refuse in " + dir.file("config/zelkon/target.conf")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.by);
        save_setting(dir, c.setting);
        sim({"set", "trace=traffic"});
        std::vector<std::string> args = c.switches;
        args.insert(args.end(), {"/f=other.hex", "/eall", "/w", "/log=run.log"});
        write_image("other.hex", image_code(3, 1));
        r = bsl_cli(server.path(), args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.out.find("The serial port " + server.path() +
                             " is the simulator's boot loader (msp430sim bsl, process "),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("), which " + c.by + " refuses: nothing was sent to it."), std::string::npos)
            << r.out;
        EXPECT_EQ(chip_code(), code);
        const std::string shown = sim({"show"});
        EXPECT_NE(shown.find("traffic: 0 bytes written, 0 bytes read"), std::string::npos) << shown;
        records = log_records(dir.file("run.log"));
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.back()["result"], "failed");
        EXPECT_TRUE(records.back()["library"].ends_with("\"simulator\":true}")) << records.back()["library"];
    }
}

TEST_F(BslSession, ANoisyLineIsRetriedAndADeadOneFailsSayingWhatWasSent)
{
    using spoil = bsl_fault_relay::spoil;
    const std::vector<uint8_t> sync = {0x80}, rom_read = {0x80, 0x14}, rom_write = {0x80, 0x12},
                               rom_erase = {0x80, 0x16};
    // The 5xx packet's command byte stands after its header and length.
    const std::vector<uint8_t> mass_erase = {0x15}, crc_check = {0x16}, write = {0x10};
    const struct
    {
        const char* name;
        bsl_chip chip;
        bsl_fault_relay::fault fault;
        bool saved;        // ends in success
        std::string text;  // the failure's text
    } cases[] = {
        {"stray byte before a SYNC answer", g2553, {0, sync, true, 3, spoil::stray, 0x55}, true, ""},
        {"damaged read", g2553, {0, rom_read, false, 4, spoil::damage, 6}, true, ""},
        {"NAK for a write", g2553, {0, rom_write, false, 2, spoil::replace, 0xA0}, true, ""},
        {"slow erase", g2553, {0, rom_erase, false, 1, spoil::delay, 4000}, true, ""},
        {"line dropped while writing", g2553, {0, rom_write, false, 3, spoil::drop, 0}, false,
         "RX data block at 0x"},
        {"slow mass erase", f5529, {3, mass_erase, false, 1, spoil::delay, 4000}, true, ""},
        {"damaged CRC reply", f5529, {3, crc_check, false, 1, spoil::damage, 5}, true, ""},
        {"stray byte before an ACK", f5529, {3, write, false, 2, spoil::stray, 0x33}, true, ""},
        {"packet taken as damaged", f5529, {3, write, false, 2, spoil::replace, 0x52}, true, ""},
        {"line dropped while verifying", f5529, {3, crc_check, false, 1, spoil::drop, 0}, false,
         "CRC check: sent 80 06 00 16"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        use(c.chip);
        bsl_server server(MSP430SIM_PATH, dir.str(), env);
        ASSERT_FALSE(server.path().empty());
        const bytes code = write_app();
        const bytes other = image_code(3, 1);
        write_image("other.hex", other);
        password = "erased";
        ASSERT_EQ(bsl_cli(server.path(), {"/f=app.hex", "/eall", "/w", "/li"}).exit_code, 0);
        const int32_t kept = c.chip.info_start == 0x1000 ? locked_start : 0x1980;
        const bytes calibration = dump(kept, 64);

        password = vectors_of(code);
        bsl_fault_relay relay(server.path(), c.fault);
        ASSERT_FALSE(relay.path().empty());
        const process_result r = bsl_cli(relay.path(), {"/f=other.hex", "/eall", "/w", "/v", "/li"});
        EXPECT_TRUE(relay.fired());
        EXPECT_EQ(dump(kept, 64), calibration);
        if (c.saved)
        {
            EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
            EXPECT_EQ(chip_code(), other);
        }
        else
        {
            EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
            EXPECT_NE(r.out.find(c.text), std::string::npos) << r.out;
            EXPECT_NE(r.out.find(" 3 times; the last time "), std::string::npos) << r.out;
            EXPECT_NE(r.out.find(" within 3 s"), std::string::npos) << r.out;
        }
    }
}

// The simulator's count of the boot loader line: bytes both ways and the
// milliseconds they took at the rates used, once the line went quiet.
struct line_figures
{
    uint64_t bytes = 0;
    uint64_t ms = 0;
};

TEST_F(BslSession, ChangesToTheFastestRateBothTakeWithinTheCap)
{
    for (const bsl_chip& c : {g2553, f5529})
    {
        SCOPED_TRACE(c.name);
        auto line = [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            const std::string shown = sim({"show"});
            line_figures f;
            const size_t at = shown.find("boot loader line: ");
            if (at == std::string::npos)
                return f;
            const size_t from = shown.find(" bytes to the loader, ", at);
            const size_t ms = shown.find(" bytes from it, ", at);
            f.bytes = std::stoull(shown.substr(at + 18)) + std::stoull(shown.substr(from + 22));
            f.ms = std::stoull(shown.substr(ms + 16));
            return f;
        };
        line_figures fast, slow;
        for (const char* cap : {"", "9600"})
        {
            use(c);
            sim({"set", "trace=traffic"});
            bsl_server server(MSP430SIM_PATH, dir.str(), env);
            ASSERT_FALSE(server.path().empty());
            const bytes code = write_app();
            setenv("MSP430_BSL_BAUD", cap, 1);
            const process_result r = bsl_cli(server.path(), {"/f=app.hex", "/eall", "/w", "/v"});
            unsetenv("MSP430_BSL_BAUD");
            ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
            EXPECT_EQ(chip_code(), code);
            (*cap ? slow : fast) = line();
        }
        ASSERT_GT(fast.bytes, 0u);
        // The same bytes at 38400 (ROM) or 115200 baud (5xx) instead of 9600.
        EXPECT_NEAR(double(slow.bytes), double(fast.bytes), double(fast.bytes) * 0.05);
        EXPECT_GT(slow.ms, fast.ms * 3) << fast.ms << " ms, capped " << slow.ms << " ms";
    }

    setenv("MSP430_BSL_BAUD", "12345", 1);
    bsl_server server(MSP430SIM_PATH, dir.str(), env);
    const process_result r = bsl_cli(server.path(), {"/bc"});
    unsetenv("MSP430_BSL_BAUD");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("The boot loader's rate cap MSP430_BSL_BAUD=12345 is none of 9600, 19200, 38400, 57600 "
                         "or 115200 (baud)"),
              std::string::npos)
        << r.out;
}

TEST_F(BslSession, ReachesTheRomLoadersMemoryAbove64KiBWhereItsVersionCan)
{
    // 2.12 has the memory offset command; 1.61 reaches only the first 64 KiB.
    const bsl_chip f2619 = {"MSP430F2619", 0x2100, 0x1DF00, 0x1000, 0x100, 0x1DF00};
    const bsl_chip fg4619 = {"MSP430FG4619", 0x2100, 0x1DF00, 0x1000, 0x100, 0x1DF00};
    for (const bsl_chip& c : {f2619, fg4619})
    {
        SCOPED_TRACE(c.name);
        use(c);
        bsl_server server(MSP430SIM_PATH, dir.str(), env);
        ASSERT_FALSE(server.path().empty());
        const bytes code = write_app();
        const process_result r = bsl_cli(server.path(), {"/f=app.hex", "/eall", "/w", "/v"});
        if (c.name == std::string("MSP430F2619"))
        {
            ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
            EXPECT_EQ(chip_code(), code);
        }
        else
        {
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_NE(r.out.find("the ROM boot loader 1.61 has no memory offset command: it reaches only the "
                                 "first 64 KiB"),
                      std::string::npos)
                << r.out;
            EXPECT_EQ(dump(0x10000, 16), bytes(16, 0xFF));
        }
    }
}

TEST_F(BslSession, ALineWithoutBootLoaderOrNoDevicePathIsAClearError)
{
    silent_line line;
    ASSERT_FALSE(line.path().empty());
    struct
    {
        std::string port;
        std::string text;
    } cases[] = {
        {line.path(), "No boot loader answers on " + line.path()},
        {"USB", "give its device path (such as /dev/ttyUSB0), not \"USB\""},
        {"/nonexistent/ttyUSB7", "Cannot open the serial port \"/nonexistent/ttyUSB7\""},
    };
    for (const auto& c : cases)
    {
        const process_result r = bsl_cli(c.port, {"/bc"});
        EXPECT_EQ(r.exit_code, 1) << c.port;
        EXPECT_NE(r.out.find("ERROR: Could not open port"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.text), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("DTR to RST, RTS to TEST"), std::string::npos) << r.out;
    }
}

}  // namespace
