// zelkon-cli programming the ELF files compilers link: the chip ends up as
// it does with the same image in Intel HEX, and a file for another processor
// stops the session before anything is erased.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "elf_maker.h"
#include "shared_images.h"
#include "sim_fixture.h"

namespace {

// Switches that each session here passes first: the USB port and the device, which is the same
// part the simulator is set up as in program().
const std::vector<std::string> g2553 = {"/p=USB", "/d=MSP430G2553"};

std::vector<std::string> args(std::vector<std::string> extra)
{
    // The standard library has no operator+ for vectors, so this relies on one from the included
    // test headers. The order matters: the port and device switches come before the test's own.
    return g2553 + extra;
}

class ElfSession : public SimSession
{
protected:
    struct chip
    {
        // code[0] is the byte at 0xC000 and info[0] the byte at 0x1000, so the last two bytes of
        // code hold the reset vector at 0xFFFE.
        bytes code, info;
    };

    // A fresh chip programmed with the file; the session must succeed, with
    // the warnings given.
    chip program(const std::string& path, const std::string& shown_name, const std::string& warnings = "")
    {
        // Starting anew each time keeps bytes left by an earlier file from making a comparison
        // pass.
        sim({"new", "MSP430G2553"});
        const process_result r = cli(args({"/f=" + path, "/eall", "/w", "/v", "/post=sr"}));
        // EXPECT is needed here because the fatal ASSERT macros only compile in functions
        // returning void. After a failure the memories are still read and returned.
        EXPECT_EQ(r.exit_code, 0) << r.out;
        // The whole output is compared, so an unexpected warning fails the test just as a missing
        // line does.
        EXPECT_EQ(r.out, connect_lines + "INFO memory unlocked.\n" + warnings + "Wrote file \"" + shown_name +
                             "\" to device memory.\n"
                             "Executing post-session actions: soft reset, run device\n"
                             "JTAG connection closed.\n");
        return {code(), info()};
    }

    void expect_same_chip(const chip& got, const chip& expected)
    {
        // Comparing inside EXPECT_TRUE keeps a mismatch to one short message instead of a dump of
        // both memories.
        EXPECT_TRUE(got.code == expected.code) << "code memory differs";
        EXPECT_TRUE(got.info == expected.info) << "information memory differs";
    }
};

TEST_F(ElfSession, ElfMadeFromAnImageProgramsWhatTheImageDoes)
{
    // Code, vectors and information memory, with gaps between them.
    dir.write("app.hex", ":10C000000102030405060708090A0B0C0D0E0F10A8\n"
                         ":02FFFE0000C041\n"
                         ":041000001122334442\n"
                         ":00000001FF\n");
    const chip expected = program("app.hex", "app.hex");
    // Two blank chips would also compare equal, so the reference is first shown to hold the image:
    // 0x01 from the record at 0xC000 and 0x11 from the one at 0x1000.
    ASSERT_EQ(expected.code[0], 0x01);
    ASSERT_EQ(expected.info[0], 0x11);

    ASSERT_TRUE(ObjcopyFromIntelHex(dir.file("app.hex"), dir.file("app.elf")));
    std::filesystem::copy_file(dir.file("app.elf"), dir.file("a.out"));
    // A compiler's output under the name of an Intel HEX file is read as the ELF it is.
    std::filesystem::copy_file(dir.file("app.elf"), dir.file("renamed.hex"));
    for (const char* name : {"app.elf", "a.out", "renamed.hex"})
    {
        SCOPED_TRACE(name);
        expect_same_chip(program(name, name), expected);
        // No erase, write or new simulator here: this second session verifies against what
        // program() just left on the chip.
        const process_result r = cli(args({"/f=" + std::string(name), "/v"}));
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_NE(r.out.find("Contents of file \"" + std::string(name) + "\" match device memory.\n"),
                  std::string::npos)
            << r.out;
    }
}

TEST_F(ElfSession, RealElfProgramsWhatObjcopyExtracts)
{
    const std::string elf = std::string(ZELKON_SHARED_IMAGES) + "/elf/schomin_g2553_blink.elf";
    REQUIRE_SHARED_IMAGE(elf);
    // objcopy makes the reference, so the expected bytes don't depend on the ELF reading under
    // test.
    ASSERT_TRUE(ObjcopyToIntelHex(elf, dir.file("blink.hex")));
    const std::string no_info = "WARNING: Info memory section not present in file!\n";
    const chip expected = program("blink.hex", "blink.hex", no_info);
    expect_same_chip(program(elf, elf, no_info), expected);
    // .text at 0xC000 and the reset vector pointing at it; nothing below.
    EXPECT_EQ(expected.code[0], 0x55);
    // The vector is stored low byte first: 0x00 then 0xC0 gives 0xC000.
    EXPECT_EQ(expected.code[code_size - 2], 0x00);
    EXPECT_EQ(expected.code[code_size - 1], 0xC0);
}

TEST_F(ElfSession, ForeignOrDamagedElfStopsBeforeAnythingIsErased)
{
    // Seven bytes pass as ELF by their magic number, but end far short of the 52-byte header of a
    // 32-bit file. The octal escape stops after three digits, whereas a hex escape would swallow
    // the E that follows.
    dir.write("cut.elf", std::string("\177ELF\1\1\1", 7));
    struct refused
    {
        std::string path;
        std::string reason;
    };
    // Only paths and expected reasons are stored, so text.elf may be written after this list, as
    // long as it exists before the loop runs.
    std::vector<refused> cases = {
        {dir.file("cut.elf"), "is a damaged ELF file (it ends within its ELF header)."},
        {dir.file("text.elf"), "is not an ELF file."},
    };
    dir.write("text.elf", "build notes\n");
    if (std::filesystem::exists("/bin/true"))
        cases.push_back({"/bin/true",
                         "is an ELF file for another processor (64-bit, little-endian, machine 62); "
                         "an MSP430 program is 32-bit, little-endian, machine 105."});
    for (const refused& c : cases)
    {
        SCOPED_TRACE(c.path);
        const std::string message = "\"" + c.path + "\" " + c.reason;
        // Erase and write are both requested, so their absence from the trace shows that the
        // refusal came first.
        const process_result r = cli(args({"/f=" + c.path, "/eall", "/w", "/v"}));
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.out.find("[Error in file] " + message + "\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("ERROR: Could not open input file!\nThe file reader had this to say about \"" +
                             c.path + "\": " + message + "\n"),
                  std::string::npos)
            << r.out;
        for (const std::string& call : trace())
        {
            EXPECT_EQ(call.find("MSP430_Erase"), std::string::npos) << call;
            // MSP430_Memory both reads and writes; a last argument of 0 marks a write, so reads
            // are still allowed.
            EXPECT_FALSE(call.starts_with("MSP430_Memory(") && call.find(", 0) = ") != std::string::npos)
                << "a write: " << call;
        }
    }
}

TEST_F(ElfSession, ReadingTheChipIntoAnElfFileIsRefused)
{
    const process_result r = cli(args({"/f=dump.elf", "/rc"}));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.out.starts_with("ERROR: Filetype not recognized!\n")) << r.out;
    // An empty trace means the refusal came before any traced call, not merely before the read.
    EXPECT_TRUE(trace().empty());
    EXPECT_FALSE(std::filesystem::exists(dir.file("dump.elf")));
}

}  // namespace
