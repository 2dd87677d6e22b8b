// A file named for one format that holds another: the run names the mix-up
// before the probe is opened, rather than a reader's complaint about a
// record or an address.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "asciicase.h"
#include "sim_fixture.h"

namespace {

// Each test writes a file into the session folder, runs the command line program on it and
// compares exit code and output. The first test also reads the simulated probe's call trace and
// the chip's code memory, both of which must show that nothing happened. The second uses files
// whose content suits their names, so the ending's case alone can be the cause of the refusal.
const std::string intel_hex = ":02C000003140CD\n:00000001FF\n";
// Holds the same two bytes, 31 40 at C000, as the Intel HEX record above, whose checksum CD brings
// the record's byte sum to zero.
const std::string ti_txt = "@C000\n31 40\nq\n";

class FormatMixups : public SimSession
{
protected:
    void write_file(const std::string& name, const std::string& content)
    {
        // Binary mode keeps the "\r\n" of a case as written. The temporary stream closes at the
        // end of the statement, so the content is on disk before the program starts.
        std::ofstream(dir.file(name), std::ios::binary) << content;
    }
};

}  // namespace

TEST_F(FormatMixups, ContentOfAnotherFormatIsNamedBeforeTheProbeIsOpened)
{
    struct mixup
    {
        const char* name;
        std::string content;
        const char* cause;
    };
    // The third case puts a line end and blanks before the "@", which must not hide the format.
    const mixup cases[] = {
        {"app.txt", intel_hex, "it looks like Intel HEX, but its name says TI-TXT; give it the ending of Intel HEX (.hex)."},
        {"app.hex", ti_txt, "it looks like TI-TXT, but its name says Intel HEX; give it the ending of TI-TXT (.txt)."},
        {"app.hex", "\r\n  " + ti_txt, "it looks like TI-TXT, but its name says Intel HEX; give it the ending of TI-TXT (.txt)."},
        {"app.elf", intel_hex, "it looks like Intel HEX, but its name says ELF; give it the ending of Intel HEX (.hex)."},
    };
    const bytes before = code();
    for (const mixup& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + ": " + c.cause);
        write_file(c.name, c.content);
        // Empties the trace so that it holds this run's calls alone.
        sim({"trace", "clear"});
        const process_result r = cli({"/p=USB", "/d=MSP430G2553", std::string("/f=") + c.name, "/eall", "/w", "/v"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.out.find("ERROR: Could not open input file!\nThe file reader had this to say about \"" +
                             std::string(c.name) + "\": " + c.cause + "\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(trace(), std::vector<std::string>{}) << "the probe is not even opened";
        EXPECT_EQ(code(), before);
    }
    // A file whose content fits its name goes on as before.
    write_file("app.hex", intel_hex);
    EXPECT_EQ(cli({"/p=USB", "/d=MSP430G2553", "/f=app.hex", "/eall", "/w", "/v", "/li"}).exit_code, 0);
}

TEST_F(FormatMixups, UpperCaseEndingsAreRefusedAlike)
{
    // The literal is split because E is a hex digit: unsplit, the escape would run on as \x7FE.
    const std::string elf = std::string("\x7F" "ELF", 4);
    write_file("APP.HEX", intel_hex);
    write_file("APP.ELF", elf);
    for (const char* name : {"APP.HEX", "APP.ELF"})
    {
        SCOPED_TRACE(name);
        // The first three characters are the stem and the rest is the ending, so "APP.HEX" must be
        // answered with "APP.hex". A name added here needs a three-letter stem.
        const std::string stem(name, 3);
        const std::string ending(name + 3);
        const process_result r = cli({"/p=USB", "/d=MSP430G2553", std::string("/f=") + name, "/w"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_TRUE(r.out.starts_with("ERROR: Filetype not recognized!\nThe file's name must end in .hex (Intel "
                                      "HEX), .txt (TI-TXT), .bin (binary), or .elf or .out (ELF, for /w and /v), in "
                                      "lower case.\n\"" +
                                      std::string(name) + "\" ends in " + ending + ": name it " + stem +
                                      ToLowerAscii(ending) + ".\n"))
            << r.out;
    }
}
