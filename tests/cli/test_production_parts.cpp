// The parts of the production switches that need no probe: the digest, the
// log's string escaping, the serial number file's format and the switches.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "parse_options.h"
#include "serial_number.h"
#include "session_log.h"
#include "sha256.h"

namespace {

std::string digest_of(const std::string& text)
{
    sha256 d;
    d.update(text.data(), text.size());
    return d.hex_digest();
}

std::string parse_error(std::vector<std::string> args, cli_options& opts)
{
    std::vector<const char*> argv = {"zelkon-cli", "/p=USB", "/d=MSP430G2553"};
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
    const std::string piece(997, 'a');
    size_t fed = 0;
    for (; fed + piece.size() <= 1000000; fed += piece.size())
        d.update(piece.data(), piece.size());
    d.update(piece.data(), 1000000 - fed);
    EXPECT_EQ(d.hex_digest(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(SessionLog, StringsAreValidJson)
{
    EXPECT_EQ(json_string("a\"b\\c\n\r\t\x01\x7f"), "\"a\\\"b\\\\c\\n\\r\\t\\u0001\\u007f\"");
    EXPECT_EQ(json_string("Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC"), "\"Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC\"");
    // Bytes that are no UTF-8: a lone continuation byte, a cut sequence, an
    // overlong form and an encoded surrogate.
    EXPECT_EQ(json_string("\x80x\xE2\x82"), "\"\\ufffdx\\ufffd\\ufffd\"");
    EXPECT_EQ(json_string("\xC0\xAF\xED\xA0\x80"), "\"\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\"");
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
    EXPECT_EQ(parse_error({"/f=a.hex", "/w", "/serial=c000:le", "/serialfile=s"}, le), "");
    EXPECT_EQ(le.serial_address, 0xC000);
    EXPECT_FALSE(le.serial_big_endian);

    struct error_case
    {
        std::vector<std::string> args;
        const char* error;
    };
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
