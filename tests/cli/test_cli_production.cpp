// The production switches end to end on simulated probes: /fast, serial
// numbers from a shared file, and the log of one JSON record per session.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "sim_fixture.h"

namespace {

// Port and part come first on the command line. Sessions on another part or port do not go through
// args() and spell out their own switches.
const std::vector<std::string> g2553 = {"/p=USB", "/d=MSP430G2553"};

std::vector<std::string> args(std::vector<std::string> extra)
{
    return g2553 + extra;
}

std::vector<std::string> lines_of(const std::string& text)
{
    // getline drops the line feed, and a text ending in one gives no empty last line, so the size
    // is the number of lines written.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// An image with gaps: two runs in code memory, the vectors, and one run in
// information memory.
struct sparse_image
{
    // 0xFF is what erased flash reads as, so a byte the constructor leaves alone counts as a gap
    // when sparse_hex() looks for runs.
    bytes code = bytes(code_size, 0xFF);
    bytes info = bytes(info_size, 0xFF);
    sparse_image()
    {
        // 48 bytes at 0xC100-0xC12F. The values wrap past 255 (i = 47 gives 330, stored as 0x4A),
        // and none of them is 0xFF, which would split the run in two.
        for (int i = 0; i < 0x30; ++i)
            code[0x0100 + i] = static_cast<unsigned char>(i * 7 + 1);
        // Five bytes at 0xE000, an odd length, so the run ends in the middle of a 16-bit word.
        for (int i = 0; i < 5; ++i)
            code[0x2000 + i] = static_cast<unsigned char>(0x40 + i);
        // The reset vector, low byte first: 0xC100, the start of the first run.
        code[code_size - 2] = 0x00;
        code[code_size - 1] = 0xC1;
        // 0x1010-0x1013, clear of the calibration range 0x10C0-0x10FF that the sessions keep.
        for (int i = 0; i < 4; ++i)
            info[0x10 + i] = static_cast<unsigned char>(0xA0 + i);
    }
};

// The Intel HEX text of the runs alone, so that the file holds nothing else.
std::string sparse_hex(const sparse_image& img)
{
    // Information memory goes out before code memory, so the records stand in rising address
    // order. Gaps get no record at all; filler written out as 0xFF would count as bytes of the
    // file, and the tests of /fast would lose their point.
    std::string out;
    // Writes one data record. The checksum covers the length, both address bytes and the data; the
    // type is 00 and adds nothing.
    const auto record = [&](uint32_t address, const unsigned char* p, unsigned n) {
        unsigned sum = n + (address >> 8 & 0xFF) + (address & 0xFF);
        char head[16];
        std::snprintf(head, sizeof head, ":%02X%04X00", n, address & 0xFFFF);
        out += head;
        for (unsigned i = 0; i < n; ++i)
        {
            char b[4];
            std::snprintf(b, sizeof b, "%02X", p[i]);
            out += b;
            sum += p[i];
        }
        char check[8];
        // The two's complement of the sum's low byte. The vectors give 02 + FF + FE + 00 + C1 =
        // 0x2C0, so 0x100 - 0xC0 = 0x40 and the line is :02FFFE0000C140. The outer mask turns
        // 0x100 into 00 when the low byte of the sum is zero.
        std::snprintf(check, sizeof check, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
        out += check;
    };
    // Splits a memory into records of at most 16 bytes. The 48 bytes at 0xC100 become three
    // records, at 0xC100, 0xC110 and 0xC120.
    const auto runs = [&](uint32_t start, const bytes& data) {
        for (size_t i = 0; i < data.size();)
        {
            // The last two bytes of code memory are never a gap, so the reset vector is written
            // whole even where one of its bytes is 0xFF.
            if (data[i] == 0xFF && !(start == code_start && i >= data.size() - 2))
            {
                ++i;
                continue;
            }
            size_t n = 0;
            // The same test as above with its sense turned round. A byte that was not skipped
            // passes it, so n is at least 1 and the outer loop moves on; change both conditions
            // together.
            while (i + n < data.size() && n < 16 &&
                   (data[i + n] != 0xFF || (start == code_start && i + n >= data.size() - 2)))
                ++n;
            record(start + uint32_t(i), data.data() + i, unsigned(n));
            i += n;
        }
    };
    runs(info_start, img.info);
    runs(code_start, img.code);
    return out + ":00000001FF\r\n";
}

// The calls that move or compare memory contents.
std::vector<std::string> memory_calls(const std::vector<std::string>& trace)
{
    // The calls keep their order and duplicates, so comparing the result with a list also catches
    // a range written twice or out of turn. Opening, erasing and closing are left out.
    std::vector<std::string> calls;
    std::copy_if(trace.begin(), trace.end(), std::back_inserter(calls), [](const std::string& l) {
        return l.starts_with("MSP430_Memory(") || l.starts_with("MSP430_VerifyMem(");
    });
    return calls;
}

// Each line of the log as python's json module reads it, one word per line:
// "ok" or the reason it does not parse.
std::string parse_json_lines(const std::string& path)
{
    // Prints for each record its result, its exit code, the serial number or "-", and whether it
    // has an error, as in "ok 0 500 False". A line that is not JSON, or lacks one of these keys,
    // raises an exception, so python ends with a non-zero code and the check below fails.
    const process_result r =
        run_process("/usr/bin/python3",
                    {"-c",
                     "import json, sys\nfor line in open(sys.argv[1], encoding='utf-8'):\n"
                     "    r = json.loads(line)\n    print(r['result'], r['exit_code'], r['serial']['number'] "
                     "if r['serial'] else '-', r['error'] is not None)\n",
                     path},
                    ".");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
}

}  // namespace

TEST_F(SimSession, FastGivesTheChipOfTheWrittenSessionAndMovesOnlyTheFile)
{
    // The plain session sets the standard: its transcript and both memories are what the /fast
    // session has to reproduce.
    const sparse_image img;
    dir.write("sparse.hex", sparse_hex(img));
    const std::vector<std::string> session = {"/f=sparse.hex",      "/eall",   "/w", "/v",
                                              "/cal=0x10C0:0x10FF", "/post=sr"};
    const process_result written = cli(args(session));
    ASSERT_EQ(written.exit_code, 0) << written.out;
    // Copied now, because the next step replaces the chip by a new one.
    const bytes written_code = code(), written_info = info();

    // The second session must start from a fresh chip too; otherwise bytes left by the first could
    // pass for bytes it wrote.
    sim({"new", "MSP430G2553"});
    // In the trace checked below, the last argument of MSP430_Memory is 1 for a read and 0 for a
    // write. The calibration range is read first, before the erase can take it, and read again at
    // the end. The code verify spans 0xC100 to 0xFFFF, which is 0x3F00 = 16128 bytes, gaps
    // included, since the erase left those at 0xFF.
    const process_result fast = cli(args(session + std::vector<std::string>{"/fast"}));
    ASSERT_EQ(fast.exit_code, 0) << fast.out;
    EXPECT_EQ(fast.out, written.out);
    EXPECT_EQ(code(), written_code);
    EXPECT_EQ(info(), written_info);
    // The runs, each written once, and verified on the probe (nothing is
    // read back): the information memory's run by run, the calibration range
    // beside them; the erased code memory from its first run to its last.
    EXPECT_EQ(memory_calls(trace()), (std::vector<std::string>{
                                         "MSP430_Memory(0x10C0, 64, 1) = 0",
                                         "MSP430_Memory(0xC100, 48, 0) = 0",
                                         "MSP430_Memory(0xE000, 5, 0) = 0",
                                         "MSP430_Memory(0xFFFE, 2, 0) = 0",
                                         "MSP430_Memory(0x1010, 4, 0) = 0",
                                         "MSP430_Memory(0x10C0, 64, 0) = 0",
                                         "MSP430_VerifyMem(0x1010, 4) = 0",
                                         "MSP430_VerifyMem(0x10C0, 64) = 0",
                                         "MSP430_VerifyMem(0xC100, 16128) = 0",
                                         "MSP430_Memory(0x10C0, 64, 1) = 0",
                                     }));

    // The simulator counts what crossed the probe, when asked to: the bytes
    // written, the calibration range read twice, and of each verify its
    // signature word.
    sim({"new", "MSP430G2553"});
    // This setting adds a byte count in brackets to the trace lines, so the exact comparison above
    // has to be made without it.
    sim({"set", "trace=traffic"});
    ASSERT_EQ(cli(args(session + std::vector<std::string>{"/fast"})).exit_code, 0);
    // Written: 48 + 5 + 2 + 4 bytes of the file and 64 of calibration make 123. Read: twice 64 of
    // calibration and 2 for each of the three verifies make 134.
    EXPECT_NE(sim({"show"}).find("traffic: 123 bytes written, 134 bytes read through the probe\n"),
              std::string::npos)
        << sim({"show"});
    const auto traced = trace();
    EXPECT_NE(std::find(traced.begin(), traced.end(), "MSP430_Memory(0xC100, 48, 0) = 0 [48 bytes written]"),
              traced.end());
    // 16128 bytes are compared, yet only two cross the probe.
    EXPECT_NE(std::find(traced.begin(), traced.end(), "MSP430_VerifyMem(0xC100, 16128) = 0 [2 bytes read]"),
              traced.end());
    // Back to trace lines without the counts.
    sim({"set", "trace=on"});

    // Without an erase the bytes around the file stay as they were, and the
    // verification looks only at the file's bytes.
    sim({"poke", "C000", "12"});
    // Both pokes hit gaps of the file, 0xC000 below its first code run and 0x1000 below its
    // information run. The chip still holds the image from the session before.
    sim({"poke", "1000", "34"});
    // With no /eall, the write programs the same values over themselves, which changes no bit.
    const process_result kept = cli(args({"/f=sparse.hex", "/w", "/v", "/fast"}));
    EXPECT_EQ(kept.exit_code, 0) << kept.out;
    EXPECT_EQ(dump(0xC000, 1), bytes{0x12});
    EXPECT_EQ(dump(0x1000, 1), bytes{0x34});
    EXPECT_EQ(cli(args({"/f=sparse.hex", "/v"})).exit_code, 1) << "the written verify checks the filler";
    // The same chip and file as the line before: only /fast makes the poked bytes in the gaps
    // irrelevant.
    EXPECT_EQ(cli(args({"/f=sparse.hex", "/v", "/fast"})).exit_code, 0);
}

TEST_F(SimSession, FastCatchesAWrongByteInsideTheFile)
{
    const sparse_image img;
    dir.write("sparse.hex", sparse_hex(img));
    ASSERT_EQ(cli(args({"/f=sparse.hex", "/eall", "/w", "/li", "/fast"})).exit_code, 0);

    // The last byte of the five-byte run, 0x44 in the file. A comparison that stopped one byte
    // short, or took whole words only, would miss it.
    sim({"poke", "E004", "00"});
    process_result r = cli(args({"/f=sparse.hex", "/v", "/fast", "/post=s"}));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("ERROR: Verification failed\n"), std::string::npos) << r.out;
    // A failed verification still has to close the probe, as the last call of the session.
    EXPECT_EQ(trace().back(), "MSP430_Close(0) = 0");

    // A write over a byte that was not erased: programming cannot set its bits.
    r = cli(args({"/f=sparse.hex", "/w", "/v", "/fast"}));
    // The byte should be 0x44 and the chip holds 0x00. Programming flash only clears bits, so the
    // byte stays 0x00 and it is the verification that reports it, hence the other message.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("ERROR: Could not verify written data!\n"), std::string::npos) << r.out;

    // A read back that fails is a difference too.
    sim({"set", "fail=Memory:1"});
    r = cli(args({"/f=sparse.hex", "/v", "/fast"}));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("ERROR: Verification failed\n"), std::string::npos) << r.out;
}

TEST_F(SimSession, FastWritesAndVerifiesAnImageOfInformationMemoryAlone)
{
    // Six bytes at 0x1020, and nothing else.
    dir.write("info.hex", ":06102000515253545556D5\n:00000001FF\n");
    // A mark in code memory: it reads 0xFF afterwards only if the erase reached it, because the
    // file has nothing to write there.
    sim({"poke", "C000", "00"});

    process_result r = cli(args({"/f=info.hex", "/eall", "/w", "/v", "/cal=0x10C0:0x10FF", "/fast"}));
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(dump(0x1020, 6), (bytes{0x51, 0x52, 0x53, 0x54, 0x55, 0x56}));
    EXPECT_EQ(dump(0xC000, 1), bytes{0xFF}) << "erased, and no code written";

    // A verification of such an image looks at the chip's bytes.
    EXPECT_EQ(cli(args({"/f=info.hex", "/v", "/fast"})).exit_code, 0);
    // The fourth byte of the run, 0x54 in the file.
    sim({"poke", "1023", "00"});
    r = cli(args({"/f=info.hex", "/v", "/fast"}));
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_NE(r.out.find("ERROR: Verification failed\n"), std::string::npos) << r.out;
    // So does the check after a write that cannot set the bits.
    r = cli(args({"/f=info.hex", "/w", "/v", "/fast"}));
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_NE(r.out.find("ERROR: Could not verify written data!\n"), std::string::npos) << r.out;
    // And a write the library refuses is a failure, not a success.
    sim({"set", "fail=Memory:1"});
    // No /cal here: its read of the calibration range would be the first MSP430_Memory call and
    // would take the failure meant for the write.
    r = cli(args({"/f=info.hex", "/eall", "/w", "/fast"}));
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_NE(r.out.find("ERROR: Could not write to device flash info memory!"), std::string::npos) << r.out;
}

TEST_F(SimSession, SerialNumbersAreTakenOnceAndWrittenInTheirByteOrder)
{
    // No information memory in the file, and a blank place at 0xFFFA, just below the reset vector,
    // for the second session's number.
    make_image("app.hex", {}, with_blank(pattern(code_size, 3, 1), 0xFFFA - code_start));
    // The next number, then the last one allowed, so two numbers are left: one for each session.
    dir.write("serial.txt", "1000 1001\n");
    process_result r = cli(args({"/f=app.hex", "/eall", "/w", "/v", "/cal=0x10C0:0x10FF", "/serial=0x1000",
                                 "/serialfile=serial.txt"}));
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("Serial number 1000 goes to 0x1000.\n"), std::string::npos) << r.out;
    // 1000 = 0x3E8; the file held no information memory, which is now written.
    EXPECT_EQ(dump(0x1000, 4), (bytes{0xE8, 0x03, 0x00, 0x00}));
    // Only the next number moves on. 1001 is still to be given, as the last one allowed is itself
    // part of the range.
    EXPECT_EQ(dir.read("serial.txt"), "1001 1001\n");

    // The address is read as hexadecimal without its 0x as well, and :be puts the high byte first:
    // 1001 = 0x3E9 is written as 00 00 03 E9.
    r = cli(args({"/f=app.hex", "/eall", "/w", "/li", "/fast", "/serial=FFFA:be", "/serialfile=serial.txt"}));
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(dump(0xFFFA, 4), (bytes{0x00, 0x00, 0x03, 0xE9}));
    // The next number has passed the last one: the file is used up, the state in which the test
    // below expects a refusal.
    EXPECT_EQ(dir.read("serial.txt"), "1002 1001\n");
}

TEST_F(SimSession, SerialNumberProblemsStopTheSessionBeforeTheErase)
{
    make_image("app.hex", {}, pattern(code_size, 3, 1));
    // An erase would turn this byte into 0xFF, so a 0x00 after each session shows that none took
    // place.
    sim({"poke", "C000", "00"});
    dir.write("full.txt", "1002 1001\n");
    dir.write("junk.txt", "next=12\n");
    dir.write("ok.txt", "7\n");
    // A flock lock belongs to the open file description, so one held through this descriptor shuts
    // out the program, which opens the file for itself. The descriptor stays open over all the
    // cases.
    const int held = open(dir.file("ok.txt").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);

    struct stop_case
    {
        std::vector<std::string> switches;
        std::string message;
        bool hold_lock;
    };
    // The last two addresses lie inside a memory but their four bytes do not: 0xFFFE would reach
    // 0x10001, past the code memory's 0xFFFF, and 0x10FE would reach 0x1101, past the information
    // memory's 0x10FF.
    const stop_case cases[] = {
        {{"/serial=1000", "/serialfile=full.txt"},
         "No serial numbers left in \"full.txt\" (next 1002, last 1001)",
         false},
        {{"/serial=1000", "/serialfile=junk.txt"},
         "The serial number file \"junk.txt\" holds no serial numbers (it should hold the next number and, "
         "optionally, the last one allowed)",
         false},
        {{"/serial=1000", "/serialfile=none.txt"},
         "Could not open the serial number file \"none.txt\" (No such file or directory)",
         false},
        {{"/serial=1000", "/serialfile=ok.txt"},
         "The serial number file \"ok.txt\" is locked by another program (waited 300 ms)",
         true},
        {{"/serial=FFFE", "/serialfile=ok.txt"},
         "Serial number address 0xFFFE is not in the device's code or information memory (4 bytes)",
         false},
        {{"/serial=10FE", "/serialfile=ok.txt"},
         "Serial number address 0x10FE is not in the device's code or information memory (4 bytes)",
         false},
    };
    program = ZELKON_CLI_TEST_PATH;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.message);
        if (c.hold_lock)
        {
            // Taken only for the case that needs it; the other cases on ok.txt must not run into
            // the lock.
            ASSERT_EQ(flock(held, LOCK_EX), 0);
        }
        const process_result r =
            cli(args(c.switches + std::vector<std::string>{"/f=app.hex", "/eall", "/w"}));
        if (c.hold_lock)
        {
            flock(held, LOCK_UN);
        }
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.out.find("ERROR: " + c.message + "\n"), std::string::npos) << r.out;
        for (const auto& line : trace())
            EXPECT_FALSE(line.starts_with("MSP430_Erase")) << line;
        EXPECT_EQ(dump(0xC000, 1), bytes{0x00}) << "not erased";
    }
    close(held);
    EXPECT_EQ(dir.read("full.txt"), "1002 1001\n");
    // A number taken by any of the three cases on this file would have left 8 or more.
    EXPECT_EQ(dir.read("ok.txt"), "7\n") << "no number taken";
}

// A serial number fits in the last four bytes of a memory, and not one byte
// further. The chip's code memory ends above its vectors, at 0x1FFFF.
TEST_F(SimSession, SerialNumberFitsUpToTheLastByteOfEachMemory)
{
    struct place_case
    {
        // The address is kept twice: as text for the switch and the messages, and as a number for
        // dump().
        const char* address;
        int32_t first;
        bool fits;
    };
    // The highest address that fits is the memory's last byte less three: 0x1FFFC + 3 = 0x1FFFF
    // and 0x10FC + 3 = 0x10FF. One higher, the fourth byte falls outside.
    const place_case cases[] = {
        {"0x1FFFC", 0x1FFFC, true},
        {"0x1FFFD", 0x1FFFD, false},
        {"0x10FC", 0x10FC, true},
        {"0x10FD", 0x10FD, false},
    };
    // Two bytes of code at 0x3100.
    dir.write("app.hex", ":02310000123487\n:00000001FF\n");
    program = ZELKON_CLI_TEST_PATH;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.address);
        // A new chip for each case, since a session that fits leaves the image and a number
        // behind.
        sim({"new", "MSP430F2619"});
        // 0x00 tells the outcomes apart: it stays when the session is refused, and it can become
        // the file's 0x12 only if an erase came first.
        sim({"poke", "3100", "00"});
        dir.write("serial.txt", "305419896\n");  // 0x12345678
        const process_result r = cli({"/p=USB", "/d=MSP430F2619", "/f=app.hex", "/eall", "/w", "/v",
                                      std::string("/serial=") + c.address, "/serialfile=serial.txt"});
        if (c.fits)
        {
            ASSERT_EQ(r.exit_code, 0) << r.out;
            EXPECT_NE(r.out.find("Serial number 305419896 goes to " + std::string(c.address) + ".\n"),
                      std::string::npos)
                << r.out;
            // Four different bytes, low byte first, so a swapped or shifted byte cannot go
            // unnoticed.
            EXPECT_EQ(dump(c.first, 4), (bytes{0x78, 0x56, 0x34, 0x12}));
            EXPECT_EQ(dump(0x3100, 2), (bytes{0x12, 0x34}));
            EXPECT_EQ(dir.read("serial.txt"), "305419897\n");
        }
        else
        {
            EXPECT_EQ(r.exit_code, 1) << r.out;
            EXPECT_NE(r.out.find("ERROR: Serial number address " + std::string(c.address) +
                                 " is not in the device's code or information memory (4 bytes)\n"),
                      std::string::npos)
                << r.out;
            EXPECT_EQ(dump(0x3100, 1), bytes{0x00}) << "not erased";
            EXPECT_EQ(dir.read("serial.txt"), "305419896\n") << "no number taken";
        }
    }
}

TEST_F(SimSession, ParallelStationsTakeDistinctNumbersAndShareOneLog)
{
    // Chips for the second to fourth station; the first uses the one already on USB1.
    for (const char* port : {"USB2", "USB3", "USB4"})
        sim({"--port", port, "new", "MSP430G2553"});
    make_image("app.hex", {}, with_blank(pattern(code_size, 5, 3), 0xFFF0 - code_start));
    dir.write("serial.txt", "500\n");
    // The word after the script becomes $0, here the program's path. Station k opens
    // /dev/ttyACM(k-1), which is port USBk of the simulator. Each runs in the background with a
    // transcript of its own, while the number file, the image and the log are shared.
    const std::string script =
        "for k in 1 2 3 4; do \"$0\" /p=/dev/ttyACM$((k - 1)) /d=MSP430G2553 /f=app.hex /eall /w /v "
        "/li /fast /serial=0xFFF0 /serialfile=serial.txt /log=line.log /post=sr "
        ">out-USB$k.txt & done; wait";
    const process_result r = run_process("/bin/sh", {"-c", script, ZELKON_CLI_PATH}, dir.str(), env);
    // A bare wait returns 0 whatever its jobs returned, so this shows only that the shell ran. How
    // each station fared is read from its transcript and its log record below.
    ASSERT_EQ(r.exit_code, 0) << r.err;

    // Which station gets which number depends on timing, so they are compared as a set. A number
    // given twice would leave fewer than four entries.
    std::set<bytes> numbers;
    for (const char* port : {"USB1", "USB2", "USB3", "USB4"})
    {
        SCOPED_TRACE(port);
        EXPECT_TRUE(dir.read(std::string("out-") + port + ".txt").ends_with("JTAG connection closed.\n"));
        std::ostringstream dumped;
        // Takes the hexadecimal bytes after the colon of the first dump line; reading stops at the
        // end of the line or at the first word that is not a number.
        const bytes serial = [&] {
            bytes out;
            std::istringstream in(sim({"--port", port, "dump", "FFF0", "4"}));
            std::string line;
            std::getline(in, line);
            std::istringstream fields(line.substr(line.find(':') + 1));
            for (unsigned v; fields >> std::hex >> v;)
                out.push_back(static_cast<unsigned char>(v));
            return out;
        }();
        numbers.insert(serial);
    }
    // 500 = 0x1F4, low byte first: F4 01 00 00, and so on up to 503 = 0x1F7.
    EXPECT_EQ(numbers, (std::set<bytes>{
                           {0xF4, 0x01, 0, 0}, {0xF5, 0x01, 0, 0}, {0xF6, 0x01, 0, 0}, {0xF7, 0x01, 0, 0}}));
    EXPECT_EQ(dir.read("serial.txt"), "504\n");

    // Two records mixed on one line would not parse, so this also checks that the stations append
    // whole lines.
    std::vector<std::string> records = lines_of(parse_json_lines(dir.file("line.log")));
    // The stations finish in any order; sorting makes the comparison independent of it.
    std::sort(records.begin(), records.end());
    EXPECT_EQ(records, (std::vector<std::string>{"ok 0 500 False", "ok 0 501 False", "ok 0 502 False",
                                                 "ok 0 503 False"}));
}

TEST_F(SimSession, EveryRunLeavesItsRecord)
{
    // The blank place is at the start of code memory, 0xC000, where the first session puts its
    // number.
    make_image("app.hex", {}, with_blank(pattern(code_size, 5, 3), 0));
    dir.write("serial.txt", "9\n");
    // A failed write: the record names the error, the number it took and
    // the step that failed; the calibration range went back.
    sim({"set", "fail=Memory:2"});
    process_result r = cli(args({"/f=app.hex", "/eall", "/w", "/cal=0x10C0:0x10FF", "/serial=C000",
                                 "/serialfile=serial.txt", "/log=run.log"}));
    EXPECT_EQ(r.exit_code, 1);
    // A device the database lacks: no session, but a record.
    r = cli({"/p=USB", "/d=MSP430X1", "/bc", "/log=run.log"});
    EXPECT_EQ(r.exit_code, 1);
    // The first session erased the code memory and its write failed, so that memory is blank,
    // while the information memory holds the calibration it put back. A memory that is not blank
    // does not make the exit code non-zero.
    r = cli(args({"/bc", "/bi", "/log=run.log", "/f=app.hex", "/w"}));
    EXPECT_EQ(r.exit_code, 0);

    const std::vector<std::string> lines = lines_of(dir.read("run.log"));
    // An assertion that ends the test, because the lines are indexed below. The three sessions ran
    // one after another, so their records stand in that order.
    ASSERT_EQ(lines.size(), 3u);
    const std::string& failed = lines[0];
    // The byte counts follow from the calibration range alone: 64 is its size and 128 twice that.
    // The refused code write adds nothing.
    for (const char* part :
         {"\"port\":\"USB\"", "\"chip\":\"msp430g2553\"", "\"file\":\"app.hex\"",
          "\"step\":\"write\",\"outcome\":\"failed\"",
          "\"calibration\":{\"first\":\"0x10C0\",\"last\":\"0x10FF\",\"read\":true,\"kept\":true}",
          "\"serial\":{\"address\":\"0xC000\",\"byte_order\":\"little-endian\",\"number\":9}",
          "\"result\":\"failed\"",
          "\"error\":\"Could not write to device flash code memory!\\nJTAG DLL had this to say: ",
          "\"exit_code\":1", "\"fuse\":\"not asked\"", "\"bytes_written\":64,\"bytes_read\":128"})
        EXPECT_NE(failed.find(part), std::string::npos) << part << "\n" << failed;
    EXPECT_NE(lines[1].find("\"error\":\"Device \\\"msp430x1\\\" not found in database.\\n"),
              std::string::npos)
        << lines[1];
    EXPECT_NE(lines[1].find("\"steps\":[]"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("{\"step\":\"blank check code\",\"outcome\":\"blank\""), std::string::npos)
        << lines[2];
    EXPECT_NE(lines[2].find("{\"step\":\"blank check info\",\"outcome\":\"not blank\""), std::string::npos)
        << lines[2];
    // The digest of the file as it was read; no library and no file read
    // before the session.
    const process_result sum = run_process("/usr/bin/sha256sum", {"app.hex"}, dir.str());
    // sha256sum prints the digest as 64 hexadecimal digits, followed by the file's name.
    EXPECT_NE(lines[0].find("\"file_sha256\":\"" + sum.out.substr(0, 64) + "\""), std::string::npos);
    EXPECT_NE(lines[2].find("\"file_sha256\":\"" + sum.out.substr(0, 64) + "\""), std::string::npos);
    EXPECT_NE(lines[1].find("\"library\":null,\"file\":null,\"file_sha256\":null"), std::string::npos)
        << lines[1];
    // The searches above look at raw text; this shows that the quotes and line breaks inside the
    // error messages are escaped so that a JSON reader accepts them.
    EXPECT_EQ(lines_of(parse_json_lines(dir.file("run.log"))).size(), 3u);
    EXPECT_EQ(dir.read("serial.txt"), "10\n") << "the failed session's number is not given again";
}

TEST_F(SimSession, ALogThatCannotBeWrittenStopsTheRun)
{
    // A folder in the log's place cannot be opened for writing by any user, whereas a read-only
    // file would not stop a test run as root.
    std::filesystem::create_directory(dir.file("folder"));
    // /eall makes this a session that would change the chip, if the log were opened only after the
    // probe.
    const process_result r = cli(args({"/eall", "/log=folder"}));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.out.starts_with("ERROR: Could not open the session log \"folder\" (Is a directory)\n"))
        << r.out;
    EXPECT_EQ(trace(), std::vector<std::string>{}) << "the probe was not opened";
}
