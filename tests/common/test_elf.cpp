// The ELF reader against objcopy: what it loads from an ELF file is exactly
// what objcopy -O ihex of the same file gives, read by our Intel HEX reader
// (bytes, the map of bytes given, the loaded flags and the report of bytes
// outside the windows); foreign and damaged ELF files are refused with a
// message naming the file, before any byte is placed.

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "elf_maker.h"
#include "hexfile_fixture.h"
#include "shared_images.h"

namespace {

struct Windows
{
    uint32_t dataStart, dataEnd, progStart, progEnd;
};

constexpr Windows kG2553 = {0x1000, 0x10FF, 0xC000, 0xFFFF};
constexpr Windows kFR2433 = {0x1800, 0x19FF, 0xC400, 0xFFFF};
constexpr Windows kF5529 = {0x1800, 0x19FF, 0x4400, 0x243FF};

// What one reader left: the buffers, which bytes it gave, its flags, its
// result and what it said.
struct Loaded
{
    int result = -1;
    int dataLoaded = -1, progLoaded = -1;
    std::vector<unsigned char> data, prog, dataFilled, progFilled;
    std::string outside;
    std::vector<std::string> texts;
};

class ElfReader : public HexFileTest
{
protected:
    // Reads the file with the given reader into fresh blank buffers; the
    // question about bytes outside the windows is answered bAnswerYes.
    Loaded Read(const Windows& w, const std::string& path, bool bElf, bool bAnswerYes = true)
    {
        SetWindows(w.dataStart, w.dataEnd, w.progStart, w.progEnd);
        m_box.shown.clear();
        m_box.answers.assign(1, bAnswerYes ? msgbox::Answer::Yes : msgbox::Answer::No);
        Loaded l;
        l.dataFilled.assign(m_data.size(), 0);
        l.progFilled.assign(m_prog.size(), 0);
        m_hex.m_pDataFilled = l.dataFilled.empty() ? nullptr : l.dataFilled.data();
        m_hex.m_pProgFilled = l.progFilled.empty() ? nullptr : l.progFilled.data();
        l.result = bElf ? m_hex.ReadElf(path, Data(), Prog(), &l.dataLoaded, &l.progLoaded)
                        : m_hex.ReadIntelHex(path, Data(), Prog(), &l.dataLoaded, &l.progLoaded);
        m_hex.m_pDataFilled = m_hex.m_pProgFilled = nullptr;
        l.data = m_data;
        l.prog = m_prog;
        l.outside = m_hex.OutsideText();
        l.texts = m_box.texts();
        return l;
    }

    // The ELF file read directly and through objcopy's Intel HEX give the
    // same image, the same flags and the same messages.
    void ExpectSameAsObjcopy(const Windows& w, const std::string& elfPath, bool bAnswerYes = true)
    {
        const std::string hexPath = elfPath + ".objcopy.hex";
        ASSERT_TRUE(ObjcopyToIntelHex(elfPath, hexPath)) << "objcopy -O ihex " << elfPath;
        const Loaded expected = Read(w, hexPath, false, bAnswerYes);
        const Loaded got = Read(w, elfPath, true, bAnswerYes);
        EXPECT_EQ(got.result, expected.result);
        EXPECT_EQ(got.dataLoaded, expected.dataLoaded);
        EXPECT_EQ(got.progLoaded, expected.progLoaded);
        EXPECT_EQ(got.texts, expected.texts);
        EXPECT_EQ(got.outside, expected.outside);
        EXPECT_TRUE(got.data == expected.data) << "data window differs";
        EXPECT_TRUE(got.prog == expected.prog) << "program window differs";
        EXPECT_TRUE(got.dataFilled == expected.dataFilled) << "data bytes given differ";
        EXPECT_TRUE(got.progFilled == expected.progFilled) << "program bytes given differ";
    }
};

// ---- Files laid out the ways linkers lay them out ----

struct MadeCase
{
    const char* name;
    Windows windows;
    ElfLayout layout;
    bool bAnswerYes = true;
};

void PrintTo(const MadeCase& c, std::ostream* os)
{
    *os << c.name;
}

ElfSectionSpec Section(const char* name, uint32_t addr, uint32_t offset, size_t size, unsigned seed,
                       uint32_t type = SHT_PROGBITS, uint64_t flags = SHF_ALLOC | SHF_EXECINSTR)
{
    return {name, addr, offset, ElfBytes(size, seed), type, flags};
}

std::vector<MadeCase> MadeCases()
{
    std::vector<MadeCase> cases;
    // The old mspgcc: the first load segment starts below the code and holds
    // the ELF and program headers; .bss and .noinit have no file bytes; the
    // vectors have a segment of their own; debug information is not loaded.
    cases.push_back({"HeadersInFirstSegment",
                     kG2553,
                     {{{0, 0xBF4C, 0xBF4C, 0x156, 0x156},
                       {0x156, 0x0200, 0xC0A2, 0, 2},
                       {0x156, 0xFFE0, 0xFFE0, 0x20, 0x20}},
                      {Section(".text", 0xC000, 0xB4, 0xA2, 1),
                       Section(".bss", 0x0200, 0x156, 2, 2, SHT_NOBITS, SHF_ALLOC | SHF_WRITE),
                       Section(".vectors", 0xFFE0, 0x156, 0x20, 3),
                       Section(".debug_info", 0, 0x176, 0x40, 4, SHT_PROGBITS, 0),
                       Section(".comment", 0, 0x1B6, 0x10, 5, SHT_PROGBITS, SHF_MERGE | SHF_STRINGS)}}});
    // Initialised data runs in RAM and is stored after the code, where the
    // start-up code copies it from.
    cases.push_back({"DataStoredAfterCode",
                     kG2553,
                     {{{0x100, 0xC000, 0xC000, 0x40, 0x40}, {0x140, 0x0200, 0xC040, 0x10, 0x14}},
                      {Section(".text", 0xC000, 0x100, 0x40, 6),
                       Section(".data", 0x0200, 0x140, 0x10, 7, SHT_PROGBITS, SHF_ALLOC | SHF_WRITE),
                       Section(".bss", 0x0210, 0x150, 4, 8, SHT_NOBITS, SHF_ALLOC | SHF_WRITE)}}});
    // One segment packs sections of different run addresses: each loads at
    // its place in the segment's bytes, not at its run address's offset.
    cases.push_back({"SegmentPacksRunAddresses",
                     kG2553,
                     {{{0x100, 0xC000, 0xC000, 0x30, 0x300}},
                      {Section(".text", 0xC000, 0x100, 0x20, 9), Section(".far", 0xC200, 0x120, 0x10, 10)}}});
    // MSP430X: code above 64 KiB and across the 64 KiB line, information
    // memory, the reset vector.
    cases.push_back({"TwentyBitAddresses",
                     kF5529,
                     {{{0x100, 0x4400, 0x4400, 0x80, 0x80},
                       {0x180, 0xFFF0, 0xFFF0, 0x40, 0x40},
                       {0x1C0, 0x1B000, 0x1B000, 0x200, 0x200},
                       {0x3C0, 0x1800, 0x1800, 0x10, 0x10}},
                      {Section(".text", 0x4400, 0x100, 0x80, 11), Section(".across", 0xFFF0, 0x180, 0x40, 12),
                       Section(".upper.text", 0x1B000, 0x1C0, 0x200, 13),
                       Section(".infoA", 0x1800, 0x3C0, 0x10, 14, SHT_PROGBITS, SHF_ALLOC)}}});
    // A section in no segment, and a file without program headers (an
    // object file), load at their run addresses.
    cases.push_back(
        {"SectionOutsideEverySegment",
         kG2553,
         {{{0x100, 0xC000, 0xC000, 0x10, 0x10}},
          {Section(".text", 0xC000, 0x100, 0x10, 15), Section(".extra", 0xD000, 0x110, 0x10, 16)}}});
    cases.push_back({"ObjectFileWithoutSegments",
                     kG2553,
                     {{},
                      {Section(".text", 0xC000, 0x34, 0x30, 17), Section(".info", 0x1040, 0x64, 0x8, 18)},
                      EM_MSP430,
                      ET_REL}});
    // Several load segments that all give physical address 0: binutils then
    // keeps every section at its run address.
    cases.push_back(
        {"PhysicalAddressesAllZero",
         kG2553,
         {{{0x100, 0xC000, 0, 0x10, 0x10}, {0x110, 0xE000, 0, 0x10, 0x10}},
          {Section(".text", 0xC000, 0x100, 0x10, 19), Section(".more", 0xE000, 0x110, 0x10, 20)}}});
    // Bytes the chip cannot take: the question, and with Yes the count and
    // the first address; with No the read ends there.
    const ElfLayout outside = {{{0x100, 0xBFF0, 0xBFF0, 0x30, 0x30}, {0x130, 0x0200, 0x0200, 0x08, 0x08}},
                             {Section(".text", 0xBFF0, 0x100, 0x30, 21),
                              Section(".ram", 0x0200, 0x130, 0x08, 22, SHT_PROGBITS, SHF_ALLOC | SHF_WRITE)}};
    cases.push_back({"OutsideGoOn", kG2553, outside, true});
    cases.push_back({"OutsideStop", kG2553, outside, false});
    return cases;
}

class MadeElfFiles : public ElfReader, public testing::WithParamInterface<MadeCase>
{
};

TEST_P(MadeElfFiles, LoadWhatObjcopyExtracts)
{
    const MadeCase& c = GetParam();
    const std::string path = PathOf(std::string(c.name) + ".elf");
    ASSERT_EQ(MakeElf(path, c.layout), "");
    ExpectSameAsObjcopy(c.windows, path, c.bAnswerYes);
}

INSTANTIATE_TEST_SUITE_P(Layouts, MadeElfFiles, testing::ValuesIn(MadeCases()),
                         [](const testing::TestParamInfo<MadeCase>& info) { return info.param.name; });

// The load address is not the run address: checked here by itself, so the
// table above is not only objcopy agreeing with itself.
TEST_F(ElfReader, DataLoadsWhereItIsStored)
{
    const std::string path = PathOf("data.elf");
    ASSERT_EQ(MakeElf(path, MadeCases()[1].layout), "");
    const Loaded l = Read(kG2553, path, true);
    ASSERT_EQ(l.result, 1);
    const std::vector<unsigned char> data = ElfBytes(0x10, 7);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), l.prog.begin() + 0x40));
    EXPECT_EQ(l.outside, "");
    EXPECT_EQ(l.dataLoaded, 0);
}

// ---- ELF files objcopy makes from Intel HEX images ----

std::string Record(uint16_t address, unsigned char type, const std::vector<unsigned char>& bytes)
{
    char body[16];
    std::snprintf(body, sizeof body, "%02X%04X%02X", static_cast<unsigned>(bytes.size()), address, type);
    std::string text = body;
    for (unsigned char b : bytes)
    {
        std::snprintf(body, sizeof body, "%02X", b);
        text += body;
    }
    return ":" + text + CHexFile::CalcChecksum(text) + "\n";
}

TEST_F(ElfReader, ObjcopyMadeElfHoldsTheIntelHexImage)
{
    // Information memory, code across the 64 KiB line and above it.
    const std::string hexPath =
        WriteFile("image.hex", Record(0x1800, 0, {1, 2, 3, 4}) + Record(0xFFF8, 0, ElfBytes(16, 30)) +
                                   Record(0, 4, {0x00, 0x01}) + Record(0xB000, 0, {0x11, 0x22, 0x33, 0x44}) +
                                   ":00000001FF\n");
    const std::string elfPath = PathOf("image.elf");
    ASSERT_TRUE(ObjcopyFromIntelHex(hexPath, elfPath));
    const Loaded expected = Read(kF5529, hexPath, false);
    ASSERT_EQ(expected.result, 1);
    ASSERT_EQ(expected.dataLoaded, 1);
    const Loaded got = Read(kF5529, elfPath, true);
    EXPECT_EQ(got.result, 1);
    EXPECT_EQ(got.dataLoaded, 1);
    EXPECT_EQ(got.progLoaded, 1);
    EXPECT_TRUE(got.data == expected.data && got.dataFilled == expected.dataFilled);
    EXPECT_TRUE(got.prog == expected.prog && got.progFilled == expected.progFilled);
    EXPECT_EQ(got.prog[0x1B000 - 0x4400 + 3], 0x44);
}

// ---- The real linker output of two tool chains ----

struct RealElf
{
    const char* file;
    Windows windows;
    uint32_t firstCodeByteAt;  // the first byte of .text
    unsigned char firstCodeByte;
};

void PrintTo(const RealElf& c, std::ostream* os)
{
    *os << c.file;
}

class RealElfFiles : public ElfReader, public testing::WithParamInterface<RealElf>
{
};

TEST_P(RealElfFiles, LoadWhatObjcopyExtracts)
{
    const RealElf& c = GetParam();
    const std::string path = std::string(ZELKON_SHARED_IMAGES) + "/elf/" + c.file;
    REQUIRE_SHARED_IMAGE(path);
    // Windows from 0x8000 on hold the place of the headers that the first
    // segment covers below the code: they must stay blank.
    const Windows wide = {c.windows.dataStart, c.windows.dataEnd, 0x8000, 0xFFFF};
    ExpectSameAsObjcopy(c.windows, path);
    ExpectSameAsObjcopy(wide, path);
    const Loaded l = Read(c.windows, path, true);
    EXPECT_EQ(l.result, 1);
    EXPECT_EQ(l.texts, std::vector<std::string>());
    EXPECT_EQ(l.prog[c.firstCodeByteAt - c.windows.progStart], c.firstCodeByte);
    const Loaded w = Read(wide, path, true);
    for (uint32_t a = 0x8000; a < c.windows.progStart; ++a)
        ASSERT_EQ(w.progFilled[a - 0x8000], 0) << std::hex << a;
}

INSTANTIATE_TEST_SUITE_P(SharedImages, RealElfFiles,
                         testing::Values(RealElf{"schomin_g2553_blink.elf", kG2553, 0xC000, 0x55},
                                         RealElf{"jbvalle_fr2433_blink.elf", kFR2433, 0xC404, 0x31}),
                         [](const testing::TestParamInfo<RealElf>& info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

// ---- Refused files ----

TEST_F(ElfReader, ForeignOrDamagedFilesAreRefusedBeforeAnyByteIsPlaced)
{
    const ElfLayout good = MadeCases()[0].layout;
    std::vector<std::pair<std::string, std::string>> files;  // path, expected message after the name
    const std::string foreign = " is an ELF file for another processor (";
    const std::string damaged = " is a damaged ELF file (";

    ElfLayout x86 = good;
    x86.machine = EM_386;
    files.emplace_back(PathOf("x86.elf"), foreign + "32-bit, little-endian, machine 3)");
    ASSERT_EQ(MakeElf(files.back().first, x86), "");
    ElfLayout bigEndian = good;
    bigEndian.byteOrder = ELFDATA2MSB;
    files.emplace_back(PathOf("big.elf"), foreign + "32-bit, big-endian, machine 105)");
    ASSERT_EQ(MakeElf(files.back().first, bigEndian), "");
    if (std::filesystem::exists("/bin/true"))
        files.emplace_back("/bin/true", foreign + "64-bit, little-endian, machine 62)");
    files.emplace_back(WriteFile("text.elf", ":00000001FF\n"), " is not an ELF file.");

    // Cut inside the identification, the ELF header, the program headers,
    // the sections' bytes and the section header table.
    const std::string whole = PathOf("whole.elf");
    ASSERT_EQ(MakeElf(whole, good), "");
    const std::string bytes = ReadFile(whole);
    for (size_t cut : {size_t{10}, size_t{40}, size_t{70}, size_t{0x120}, bytes.size() - 8})
    {
        files.emplace_back(WriteFile("cut" + std::to_string(cut) + ".elf", bytes.substr(0, cut)), damaged);
    }

    for (const auto& [path, text] : files)
    {
        SCOPED_TRACE(path);
        const Loaded l = Read(kG2553, path, true);
        EXPECT_EQ(l.result, 0);
        ASSERT_EQ(m_box.shown.size(), 1u);
        EXPECT_EQ(m_box.shown[0].caption, "Error in file");
        EXPECT_TRUE(m_box.shown[0].text.starts_with("\"" + path + "\"" + text)) << m_box.shown[0].text;
        EXPECT_EQ(std::count(l.prog.begin(), l.prog.end(), 0xFF), static_cast<long>(l.prog.size()));
        EXPECT_EQ(std::count(l.progFilled.begin(), l.progFilled.end(), 0), static_cast<long>(l.prog.size()));
    }
}

// ---- Choosing the reader ----

TEST_F(ElfReader, AnElfFileIsReadAsElfWhateverItsName)
{
    const std::string path = PathOf("app.hex");
    ASSERT_EQ(MakeElf(path, MadeCases()[0].layout), "");
    SetWindows(kG2553.dataStart, kG2553.dataEnd, kG2553.progStart, kG2553.progEnd);
    for (CHexFile::Format format :
         {CHexFile::Format::IntelHex, CHexFile::Format::TiTxt, CHexFile::Format::Binary})
    {
        m_prog.assign(m_prog.size(), 0xFF);
        int dataLoaded = -1, progLoaded = -1;
        EXPECT_EQ(m_hex.Read(format, path, Data(), Prog(), &dataLoaded, &progLoaded), 1);
        EXPECT_EQ(progLoaded, 1);
        EXPECT_EQ(m_prog[0], ElfBytes(1, 1)[0]);
    }
    // There is no ELF writer; nothing is written.
    EXPECT_EQ(m_hex.Write(CHexFile::Format::Elf, PathOf("out.elf"), Data(), Prog()), 0);
    EXPECT_FALSE(std::filesystem::exists(PathOf("out.elf")));
}

// The graphical variant says which windows got nothing, as the Intel HEX
// reader does.
TEST_F(ElfReader, GraphicalVariantNamesTheEmptyWindow)
{
    const std::string path = PathOf("code.elf");
    ASSERT_EQ(MakeElf(path, MadeCases()[0].layout), "");
    SetWindows(kG2553.dataStart, kG2553.dataEnd, kG2553.progStart, kG2553.progEnd);
    EXPECT_EQ(m_hex.ReadElf(path, Data(), Prog()), 1);
    EXPECT_EQ(m_box.texts(), std::vector<std::string>{"No data loaded in data section!"});
}

}  // namespace
