// The parts of the production switches that need no probe: the digest, the
// log's string escaping, the serial number file's format and the switches.

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "parse_options.h"
#include "serial_number.h"
#include "session_log.h"
#include "sha256.h"
#include "version.h"

namespace {

// Hashes the whole text in one update and returns the digest as hexadecimal text, which the
// vectors below give in lower case.
std::string digest_of(const std::string& text)
{
    sha256 d;
    d.update(text.data(), text.size());
    return d.hex_digest();
}

// Parses args behind a fixed program name, port and chip, and returns the text of the error
// thrown, or an empty string when parsing succeeds. What was parsed lands in opts, so a test can
// look at the options after a good run.
std::string parse_error(std::vector<std::string> args, cli_options& opts)
{
    std::vector<const char*> argv = {"zelkon-cli", "/p=USB", "/d=MSP430G2553"};
    // By reference, because argv keeps the pointers: they must point into args, which lives until
    // the function returns, and not into a copy that ends with each pass.
    for (const auto& a : args)
        argv.push_back(a.c_str());
    std::ostringstream out;
    try
    {
        parse_options(static_cast<int>(argv.size()), argv.data(), opts, out);
    }
    catch (const std::string& e)
    {
        return e;
    }
    return {};
}

}  // namespace

TEST(Sha256, KnownVectors)
{
    EXPECT_EQ(digest_of(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(digest_of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(digest_of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // A million bytes fed in pieces that straddle the blocks.
    sha256 d;
    // 997 is no multiple of SHA-256's 64-byte block, so pieces end at shifting places within a
    // block. 1003 whole pieces make 999991 bytes, and the last update adds the 9 left over.
    const std::string piece(997, 'a');
    size_t fed = 0;
    for (; fed + piece.size() <= 1000000; fed += piece.size())
        d.update(piece.data(), piece.size());
    d.update(piece.data(), 1000000 - fed);
    EXPECT_EQ(d.hex_digest(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(SessionLog, StringsAreValidJsonOnOneLine)
{
    EXPECT_EQ(json_string("a\"b\\c\n\r\t\x01"), "\"a\\\"b\\\\c\\n\\r\\t\\u0001\"");
    EXPECT_EQ(json_string("Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC"), "\"Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC\"");
    // Every control byte, alone and between letters, is escaped and read
    // back as itself.
    std::vector<int> controls;
    for (int c = 0; c < 0x20; ++c)
        controls.push_back(c);
    // JSON lets 0x7F stand unescaped, so the check below looks only for bytes under 0x20 and the
    // round trip covers this one.
    controls.push_back(0x7F);
    for (const int c : controls)
    {
        // Built by count and character, so that the NUL byte gives a string of length one instead
        // of an empty one.
        for (const std::string& text : {std::string(1, char(c)), "x" + std::string(1, char(c)) + "y"})
        {
            SCOPED_TRACE(c);
            const std::string written = json_string(text);
            for (const char w : written)
                EXPECT_FALSE(static_cast<unsigned char>(w) < 0x20) << written;
            EXPECT_EQ(nlohmann::json::parse(written).get<std::string>(), text) << written;
        }
    }
    // Bytes that are no UTF-8 (a lone continuation byte, a cut sequence, an
    // overlong form, an encoded surrogate) become U+FFFD around what is.
    for (const std::string& bad : {std::string("\x80x\xE2\x82"), std::string("\xC0\xAFz\xED\xA0\x80")})
    {
        // The parser throws on invalid UTF-8, so getting a string back already shows that the
        // output was repaired.
        const std::string read = nlohmann::json::parse(json_string(bad)).get<std::string>();
        EXPECT_NE(read.find("\xEF\xBF\xBD"), std::string::npos) << read;
        // Each input holds one of the two letters, which must survive between the replaced bytes.
        EXPECT_NE(read.find_first_of("xz"), std::string::npos) << read;
    }
}

TEST(SessionLog, TheRecordOfAnOrdinaryRun)
{
    cli_options opts;
    opts.port = "USB";
    opts.device.name = "msp430g2553";
    opts.file_name = "app.hex";
    opts.cal_start = 0x10C0;
    opts.cal_end = 0x10FF;
    opts.serial_address = 0x1000;
    opts.serial_big_endian = true;
    run_summary run;
    run.switches = {"/p=USB", "/d=MSP430G2553", "/f=app.hex", "/w", "/cal=0x10C0:0x10FF"};
    // The time is given in milliseconds since the epoch; the last three digits, 123, must come out
    // as the fraction in 05:46:40.123Z.
    run.started = std::chrono::system_clock::time_point(std::chrono::milliseconds(1765000000123));
    run.ms = 34.1;
    // The line break must come out as a backslash and an n, so that the record stays on one line.
    run.error = "Could not verify written data!\nFirst difference at 0xC000.";
    run.exit_code = 1;
    session_record record;
    record.library = library_record{"/usr/lib/zelkon/libmsp430.so", false, 31501001};
    record.file_sha256 = std::string(64, 'a');
    // Times are written with three decimals: 30.43 becomes 30.430, and the run's 34.1 becomes
    // 34.100.
    record.steps = {{"connect", "ok", 0.855}, {"write", "failed", 30.43}};
    record.bytes_written = 34;
    record.bytes_read = 128;
    record.calibration_read = true;
    record.serial_number = 1000;
    record.chip_found = "MSP430G2xx3";
    // The bytes the log has always had for such a run, and after them the
    // part found.
    EXPECT_EQ(
        format_session_record(opts, run, record),
        R"({"time":"2025-12-06T05:46:40.123Z","program":"zelkon-cli","version":")" ZELKON_VERSION
        R"(","port":"USB","chip":"msp430g2553",)"
        R"("library":{"path":"/usr/lib/zelkon/libmsp430.so","version":31501001,"simulator":false},)"
        R"("file":"app.hex","file_sha256":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",)"
        R"("switches":["/p=USB","/d=MSP430G2553","/f=app.hex","/w","/cal=0x10C0:0x10FF"],)"
        R"("steps":[{"step":"connect","outcome":"ok","ms":0.855},)"
        R"({"step":"write","outcome":"failed","ms":30.430}],"bytes_written":34,"bytes_read":128,)"
        R"("calibration":{"first":"0x10C0","last":"0x10FF","read":true,"kept":true},)"
        R"("locked_segment":"unlocked",)"
        R"("serial":{"address":"0x1000","byte_order":"big-endian","number":1000},"fuse":"not asked",)"
        R"("result":"failed","signal":null,)"
        R"("error":"Could not verify written data!\nFirst difference at 0xC000.","exit_code":1,"ms":34.100,)"
        R"("chip_found":"MSP430G2xx3"})");
}

TEST(SerialNumberFile, Format)
{
    struct format_case
    {
        const char* text;
        bool ok;
        uint64_t next;
        int64_t last;  // -1: none
    };
    // The next number may be 4294967296, one past the largest 32-bit value, so that a used-up
    // range can still be stored; the last number may not, so "1 4294967296" is refused. Spaces and
    // line breaks both separate the two, and numbers may be decimal or 0x hexadecimal.
    const format_case cases[] = {
        {"1000\n", true, 1000, -1},
        {"  1000 1999\r\n", true, 1000, 1999},
        {"1000\n1999\n", true, 1000, 1999},
        {"0x10 0xFFFFFFFF", true, 16, 0xFFFFFFFF},
        {"4294967296", true, 4294967296, -1},  // every number given
        {"", false, 0, 0},
        {"12a", false, 0, 0},
        {"-1", false, 0, 0},
        {"1 2 3", false, 0, 0},
        {"1 4294967296", false, 0, 0},
        {"4294967297", false, 0, 0},
        {"0x", false, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        const auto n = parse_serial_numbers(c.text);
        ASSERT_EQ(n.has_value(), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(n->next, c.next);
        EXPECT_EQ(n->last.has_value(), c.last >= 0);
        if (c.last >= 0)
        {
            EXPECT_EQ(*n->last, uint64_t(c.last));
        }
        // Writing and reading again must give the same next number, also for the one past the
        // 32-bit range.
        EXPECT_EQ(parse_serial_numbers(format_serial_numbers(*n))->next, c.next);
    }
    EXPECT_EQ(format_serial_numbers({1001, 1999}), "1001 1999\n");
}

TEST(ParseOptions, ProductionSwitches)
{
    cli_options opts;
    EXPECT_EQ(
        parse_error({"/f=a.hex", "/w", "/fast", "/serial=0x10FC:be", "/serialfile=sn.txt", "/log=l.json"},
                    opts),
        "");
    EXPECT_TRUE(opts.fast);
    EXPECT_EQ(opts.serial_address, 0x10FC);
    EXPECT_TRUE(opts.serial_big_endian);
    EXPECT_EQ(opts.serial_file, "sn.txt");
    EXPECT_EQ(opts.log_file, "l.json");

    cli_options le;
    // Without a prefix the address is still hexadecimal: c000 means 0xC000.
    EXPECT_EQ(parse_error({"/f=a.hex", "/w", "/serial=c000:le", "/serialfile=s"}, le), "");
    EXPECT_EQ(le.serial_address, 0xC000);
    EXPECT_FALSE(le.serial_big_endian);

    struct error_case
    {
        std::vector<std::string> args;
        const char* error;
    };
    // The first three are sound switches in a wrong combination. The last three have a bad
    // address: a stray g, nothing at all, and nine digits, more than 32 bits hold. They also lack
    // /w and /serialfile, so their messages show that the address is refused before the
    // combination is checked.
    const error_case cases[] = {
        {{"/f=a.hex", "/w", "/serial=1000"},
         "Serial numbers need a file to take them from (/serialfile=FILE)"},
        {{"/f=a.hex", "/w", "/serialfile=s"},
         "A serial number file needs the number's address (/serial=ADDRESS)"},
        {{"/f=a.hex", "/v", "/serial=1000", "/serialfile=s"},
         "Serial numbers are written with the file (/serial= needs /w)"},
        {{"/serial=10g0"},
         "Invalid serial number address in \"/serial=10g0\" (give a hexadecimal address, e.g. "
         "/serial=0x1000:be)"},
        {{"/serial="},
         "Invalid serial number address in \"/serial=\" (give a hexadecimal address, e.g. "
         "/serial=0x1000:be)"},
        {{"/serial=123456789"},
         "Invalid serial number address in \"/serial=123456789\" (give a hexadecimal "
         "address, e.g. /serial=0x1000:be)"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.error);
        cli_options o;
        EXPECT_EQ(parse_error(c.args, o), c.error);
    }
}
