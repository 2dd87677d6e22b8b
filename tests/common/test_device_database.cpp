#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "asciicase.h"
#include "device.h"
#include "devicedatabase.h"
#include "linereader.h"
#include "temp_dir.h"

namespace {

struct db_read
{
    device_map devdb;
    std::string error;
    std::string path;
};

db_read read_text(const std::string& content)
{
    temp_dir dir;
    dir.write("tardev.ini", content);
    db_read r;
    r.path = dir.file("tardev.ini");
    try
    {
        read_device_database(r.path, r.devdb);
    }
    catch (const device_database_error& e)
    {
        r.error = e.what();
    }
    return r;
}

std::vector<std::string> names(const device_map& devdb)
{
    std::vector<std::string> out;
    for (const auto& [key, dev] : devdb)
    {
        EXPECT_EQ(key, dev.name);
        out.push_back(key);
    }
    return out;
}

const char* const f1211 = ":MSP430F1211 0000F000 0000FFFF 00001000 000010FF";

}  // namespace

TEST(DeviceDatabase, DeviceLineGivesStartsAndSizes)
{
    const std::string lines[] = {
        f1211,
        ":MSP430F1211 0xF000 0xFFFF 0x1000 0x10FF",
        ":msp430f1211 f000 ffff 1000 10ff",
        "  \t:MSP430F1211\tF000  FFFF\t1000 10FF trailing remark 1 2 3",
        ":MSP430F1211 0XF000 FFFF 1000 10FF 77",
        ":MSP430F1211 +F000 +0xFFFF 01000 000010ff",
    };
    for (const std::string& line : lines)
    {
        for (const char* eol : {"\r\n", "\n", ""})
        {
            SCOPED_TRACE(line + "|" + eol);
            const db_read r = read_text(line + eol);
            ASSERT_EQ(r.error, "");
            ASSERT_EQ(r.devdb.count("msp430f1211"), 1u);
            const device_properties& d = r.devdb.at("msp430f1211");
            EXPECT_EQ(d.name, "msp430f1211");
            EXPECT_EQ(d.code_start, 0xF000);
            EXPECT_EQ(d.code_size, 4096);
            EXPECT_EQ(d.info_start, 0x1000);
            EXPECT_EQ(d.info_size, 256);
        }
    }
}

// A chip without information memory has an empty range: the last address
// one below the first. Both programs read it as no information memory.
TEST(DeviceDatabase, EmptyInformationRangeMeansNone)
{
    const char* const line = ":MSP430FR2311 0000F100 0000FFFF 00001800 000017FF";
    const db_read r = read_text(std::string(line) + "\r\n" + f1211 + "\r\n");
    ASSERT_EQ(r.error, "");
    const device_properties& fr2311 = r.devdb.at("msp430fr2311");
    EXPECT_EQ(fr2311.code_size, 0xF00);
    EXPECT_EQ(fr2311.info_start, 0x1800);
    EXPECT_EQ(fr2311.info_size, 0);
    EXPECT_FALSE(fr2311.has_info_memory());
    EXPECT_TRUE(r.devdb.at("msp430f1211").has_info_memory());

    const CDevice gui(line);
    EXPECT_EQ(gui.GetDataStart(), 0x1800);
    EXPECT_EQ(gui.GetDataEnd(), 0x17FF);
    EXPECT_FALSE(gui.HasInfoMemory());
    EXPECT_TRUE(CDevice(f1211).HasInfoMemory());
}

TEST(DeviceDatabase, DecimalLookingNumbersAreHexadecimal)
{
    const db_read r = read_text(":X 4096 4097 10 20\n");
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.devdb.at("x").code_start, 0x4096);
    EXPECT_EQ(r.devdb.at("x").code_size, 2);
    EXPECT_EQ(r.devdb.at("x").info_size, 0x11);
}

TEST(DeviceDatabase, WhichLinesCountAndWhereReadingStops)
{
    struct stop_case
    {
        const char* what;
        std::string text;
        std::vector<std::string> names;
    };
    const stop_case cases[] = {
        {"empty file", "", {}},
        {"first line empty", "\r\n:A 0 10 20 30\r\n", {}},
        {"empty line hides the rest",
         ":A 0 10 20 30\n:B 0 10 20 30\n:C 0 10 20 30\n\n:D 0 10 20 30\n",
         {"a", "b", "c"}},
        {"CR LF empty line", ":A 0 10 20 30\r\n\r\n:B 0 10 20 30\r\n", {"a"}},
        {"comments anywhere", "# head\n  # indented\n:A 0 10 20 30\n\t#x\n", {"a"}},
        {"blank-only lines are skipped", ":A 0 10 20 30\n   \n\t \r\n:B 0 10 20 30\n", {"a", "b"}},
        {"later line replaces",
         ":MSP430F1211 0 10 20 30\n:msp430f1211 F000 FFFF 1000 10FF\n",
         {"msp430f1211"}},
        {"prefix sorts first",
         ":MSP430F122 0 10 20 30\n:MSP430F1121A 0 10 20 30\n:MSP430F1121 0 10 20 30\n",
         {"msp430f1121", "msp430f1121a", "msp430f122"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const db_read r = read_text(c.text);
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(names(r.devdb), c.names);
    }
    const db_read replaced = read_text(cases[6].text);
    EXPECT_EQ(replaced.devdb.at("msp430f1211").code_start, 0xF000);
}

TEST(DeviceDatabase, LineErrorsQuoteFileAndLineAndKeepEarlierEntries)
{
    struct error_case
    {
        std::string bad_line;
        const char* head;
    };
    const char* syntax = "Syntax error in the device database entry";
    const char* invalid = "Invalid entry in the device database entry";
    const char* colon = "Missing the leading \":\" character";
    const error_case cases[] = {
        {";MSP430F1211 F000 FFFF 1000 10FF", colon},
        {"MSP430F1211 F000 FFFF 1000 10FF", colon},
        {":MSP430F1211 F000 FFFF 1000", syntax},
        {":MSP430F1211", syntax},
        {":", syntax},
        {":MSP430F1211 F000 FFFF 1000 zz", syntax},
        {":MSP430F1211 G000 FFFF 1000 10FF", syntax},
        {":MSP430F1211 F000xFFFF 1000 10FF", syntax},
        {":MSP430F1211 F000 0x 1000 10FF", syntax},
        {":MSP430F1211 F000 -+FFFF 1000 10FF", syntax},
        {":MSP430F1211 F000 1FFFFFFFF 1000 10FF", syntax},
        {":MSP430F1211 F000 F000 1000 10FF", invalid},
        {":MSP430F1211 F000 EFFF 1000 10FF", invalid},
        {":MSP430F1211 F000 FFFF 1000 1000", invalid},
        {":MSP430FR2311 F100 FFFF 1800 17FE", invalid},  // only one below the first means "none"
        {":MSP430F1211 -7FFFFFFF 7FFFFFFF 1000 10FF", invalid},
        {":MSP430F1211 F000 FFFF -7FFFFFFF 7FFFFFFF", invalid},
        {":MSP430F1211 F000 FFFF -1 7FFFFFFF", invalid},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.bad_line);
        const db_read r =
            read_text(std::string(":FIRST 0 10 20 30\r\n") + c.bad_line + "\r\n:LAST 0 10 20 30\r\n");
        EXPECT_EQ(r.error,
                  std::string(c.head) + " (file \"" + r.path + "\").\nOffending line was:\n" + c.bad_line);
        EXPECT_EQ(names(r.devdb), std::vector<std::string>{"first"});
    }
}

// A missing file, a folder and a named pipe (which would block the reader
// until a writer came) are refused at once, with the system's reason.
TEST(DeviceDatabase, MissingOrUnreadableFileNamesThePath)
{
    enum kind
    {
        none,
        folder,
        pipe
    };
    const std::pair<kind, const char*> cases[] = {
        {none, "No such file or directory"}, {folder, "Is a directory"}, {pipe, "not a regular file"}};
    for (const auto& [k, reason] : cases)
    {
        SCOPED_TRACE(reason);
        temp_dir dir;
        device_map devdb;
        const std::string path = dir.file("tardev.ini");
        if (k == folder)
            std::filesystem::create_directory(path);
        if (k == pipe)
        {
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        }
        try
        {
            read_device_database(path, devdb);
            ADD_FAILURE() << "no error";
        }
        catch (const device_database_error& e)
        {
            EXPECT_EQ(e.what(), "Could not open device database file \"" + path + "\". (" + reason + ")");
        }
    }
}

// Long lines within the limit are read whole; an error quotes only the
// start of its line, with control bytes escaped.
TEST(DeviceDatabase, LongAndBinaryLines)
{
    std::string long_name(100000, 'N');
    const std::string text = ":" + long_name + " F000 FFFF 1000 10FF " + std::string(200000, 'x') +
                             "\n:B 0 10 20 30\n" + std::string("\0\1\2\t", 4) + std::string(500, 'y') + "\n";
    const db_read r = read_text(text);
    EXPECT_EQ(names(r.devdb), (std::vector<std::string>{"b", std::string(100000, 'n')}));
    EXPECT_EQ(r.error, "Missing the leading \":\" character (file \"" + r.path +
                           "\").\nOffending line was:\n\\x00\\x01\\x02\\t" + std::string(76, 'y') + " ...");
}

// A file without line breaks (a device of zeros, a damaged copy) must not
// make memory grow with it.
TEST(DeviceDatabase, ALineBeyondTheLimitEndsTheRead)
{
    const db_read r = read_text(":A 0 10 20 30\n" + std::string(CLineReader::kMaxLineLength + 2, '0'));
    EXPECT_EQ(r.error, "Line too long in the device database (file \"" + r.path +
                           "\"): more than 1048576 characters.");
}

TEST(DeviceDatabase, ShippedDatabaseHasTheDocumentedChips)
{
    device_map devdb;
    read_device_database(std::string(ZELKON_SOURCE_DIR) + "/data/tardev.ini", devdb);
    EXPECT_EQ(devdb.size(), 591u);  // every flash and FRAM part, and the MSP430F1211
    const device_properties& g2553 = devdb.at("msp430g2553");
    EXPECT_EQ(g2553.code_start, 0xC000);
    EXPECT_EQ(g2553.code_size, 0x4000);
    EXPECT_EQ(g2553.info_start, 0x1000);
    EXPECT_EQ(g2553.info_size, 0x100);
    const device_properties& f1211 = devdb.at("msp430f1211");
    EXPECT_EQ(f1211.code_start, 0xF000);
    EXPECT_EQ(f1211.code_size, 0x1000);
    // Flash above 0xFFFF is one window with the lower flash.
    const device_properties& f5438a = devdb.at("msp430f5438a");
    EXPECT_EQ(f5438a.code_start, 0x5C00);
    EXPECT_EQ(f5438a.code_start + f5438a.code_size - 1, 0x45BFF);
    // FRAM parts, with and without information memory.
    const device_properties& fr5969 = devdb.at("msp430fr5969");
    EXPECT_EQ(fr5969.code_start, 0x4400);
    EXPECT_EQ(fr5969.code_start + fr5969.code_size - 1, 0x13FFF);
    EXPECT_EQ(fr5969.info_size, 0x200);
    EXPECT_FALSE(devdb.at("msp430fr2311").has_info_memory());
}

// Tarvon reads the same file by its own rule (CDevice: fixed columns after
// the name). On every line in the layout meant for both programs the two
// must see the same chip, or one program would program another's memory.
namespace {

void expect_same_chip(const device_properties& console, const CDevice& gui)
{
    EXPECT_EQ(console.name, ToLowerAscii(gui.GetName()));
    EXPECT_EQ(console.code_start, gui.GetProgStart());
    EXPECT_EQ(int64_t(console.code_start) + console.code_size - 1, gui.GetProgEnd());
    EXPECT_EQ(console.info_start, gui.GetDataStart());
    EXPECT_EQ(int64_t(console.info_start) + console.info_size - 1, gui.GetDataEnd());
}

}  // namespace

TEST(DeviceDatabase, BothReadersAgreeOnEveryShippedLine)
{
    const std::string path = std::string(ZELKON_SOURCE_DIR) + "/data/tardev.ini";
    device_map devdb;
    read_device_database(path, devdb);

    CLineReader file;
    ASSERT_TRUE(file.Open(path));
    std::string_view line;
    size_t device_lines = 0;
    while (file.Next(line))
    {
        // Tarvon's rule for which lines are devices.
        if (line.empty() || line[0] != ':')
            continue;
        ++device_lines;
        const std::string text(line);
        SCOPED_TRACE(text);
        const CDevice gui(text);
        const auto found = devdb.find(ToLowerAscii(gui.GetName()));
        ASSERT_NE(found, devdb.end());
        expect_same_chip(found->second, gui);
    }
    EXPECT_FALSE(file.TooLong());
    // Each device line counted by the console reader too: no empty line hides
    // a device from it, and no name is given twice.
    EXPECT_EQ(device_lines, devdb.size());
}

TEST(DeviceDatabase, BothReadersAgreeOnTrickyLines)
{
    const char* const lines[] = {
        ":MSP430F1211 0000F000 0000FFFF 00001000 000010FF",
        ":msp430f1211 0000f000 0000ffff 00001000 000010ff",         // lower-case digits and name
        ":MSP430F1211\t0000F000\t0000FFFF\t00001000\t000010FF",     // tabs
        ":MSP430F1211  0000F000   0000FFFF \t 00001000  000010FF",  // runs of blanks
        ":MSP430F1211 0000F000 0000FFFF 00001000 000010FF\r",       // CR of a CR LF file
        ":MSP430F1211 0000F000 0000FFFF 00001000 000010FF remark",  // trailing remark
        ":MSP430F1211 0000F000 0000FFFF 00001000 000010FF\tremark",
        ":MSP430F5438A 00005C00 00045BFF 00001800 000019FF",  // flash above 64 KiB
        ":MSP430FR2433 0000C400 0000FFFF 00001800 000019FF",
        ":X 00000000 00000001 00000002 00000003",            // addresses 0 and one-letter name
        ":MSP430F1211 7FFFFFF0 7FFFFFFF 00001000 000010FF",  // the largest signed addresses
        ":A-B_C.D 0000F000 0000FFFF 00001000 000010FF",      // punctuation in the name
    };
    for (const char* line : lines)
    {
        SCOPED_TRACE(line);
        const db_read r = read_text(std::string(line) + "\n");
        ASSERT_EQ(r.error, "");
        ASSERT_EQ(r.devdb.size(), 1u);
        expect_same_chip(r.devdb.begin()->second, CDevice(line));
    }
}
