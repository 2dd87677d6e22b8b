// The linked program of an MSP430 tool chain, read through elfutils' libelf.
//
// What goes into the image is what GNU objcopy puts into an Intel HEX file
// made from the same ELF file: the contents of the allocated sections that
// have contents, each at its load address, in the order of those addresses.
// The ELF and program headers, which a first load segment often covers, and
// sections without file bytes (.bss, .noinit) or without the alloc flag
// (debug information, comments) give nothing.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/stat.h>

#include <elf.h>
#include <gelf.h>
#include <libelf.h>

#include "hexfile.h"
#include "hexwindow.h"
#include "regularfile.h"

namespace {

struct FileCloser
{
    void operator()(FILE* pFile) const { std::fclose(pFile); }
};

struct ElfCloser
{
    void operator()(Elf* pElf) const { elf_end(pElf); }
};

// One section's bytes and the address they are loaded at.
struct LoadPiece
{
    uint64_t nAddress;
    const unsigned char* pBytes;
    uint64_t nSize;
};

bool IsTls(const GElf_Shdr& shdr)
{
    return (shdr.sh_flags & SHF_TLS) != 0;
}

// Whether a section with contents lies in a segment, both by its file bytes
// and by its run address: the test binutils applies before it takes a
// section's load address from a segment.
bool InSegment(const GElf_Shdr& shdr, const GElf_Phdr& phdr)
{
    const bool bKindFits = phdr.p_type == PT_LOAD ? !IsTls(shdr) : phdr.p_type == PT_TLS && IsTls(shdr);
    return bKindFits && shdr.sh_offset >= phdr.p_offset &&
           shdr.sh_offset - phdr.p_offset + shdr.sh_size <= phdr.p_filesz && shdr.sh_addr >= phdr.p_vaddr &&
           shdr.sh_addr - phdr.p_vaddr + shdr.sh_size <= phdr.p_memsz;
}

// The load address of a section, as binutils assigns it: from the first
// segment that holds the section, at the section's place within the
// segment's file bytes (so sections packed into one segment from different
// run addresses load one after the other). A section in no segment, and
// every section of a file whose several load segments all give physical
// address 0, loads at its run address.
uint64_t LoadAddress(const GElf_Shdr& shdr, const std::vector<GElf_Phdr>& segments)
{
    size_t nLoads = 0;
    bool bAnyPhysical = false;
    for (const GElf_Phdr& phdr : segments)
    {
        if (phdr.p_paddr != 0)
        {
            bAnyPhysical = true;
            break;
        }
        if (phdr.p_type == PT_LOAD && phdr.p_memsz != 0)
            ++nLoads;
    }
    if (!bAnyPhysical && nLoads > 1)
        return shdr.sh_addr;
    for (const GElf_Phdr& phdr : segments)
    {
        if (InSegment(shdr, phdr))
            return phdr.p_paddr + shdr.sh_offset - phdr.p_offset;
    }
    return shdr.sh_addr;
}

std::string Quoted(const std::string& fileName)
{
    return "\"" + fileName + "\"";
}

std::string DamagedText(const std::string& fileName, const char* pszWhat)
{
    return Quoted(fileName) + " is a damaged ELF file (" + pszWhat + ").";
}

// What the ELF identification says of a file that is not an MSP430 program.
std::string ForeignText(const std::string& fileName, const unsigned char* pIdent, unsigned nMachine)
{
    const unsigned char cClass = pIdent[EI_CLASS];
    const unsigned char cData = pIdent[EI_DATA];
    const char* pszBits = cClass == ELFCLASS32 ? "32-bit" : cClass == ELFCLASS64 ? "64-bit" : "unknown class";
    const char* pszOrder = cData == ELFDATA2LSB   ? "little-endian"
                           : cData == ELFDATA2MSB ? "big-endian"
                                                  : "unknown byte order";
    char text[160];
    std::snprintf(text, sizeof text,
                  " is an ELF file for another processor (%s, %s, machine %u); an MSP430 "
                  "program is 32-bit, little-endian, machine 105.",
                  pszBits, pszOrder, nMachine);
    return Quoted(fileName) + text;
}

}  // namespace

bool CHexFile::IsElfFile(const std::string& fileName)
{
    std::unique_ptr<FILE, FileCloser> file(OpenRegularFile(fileName));
    unsigned char magic[SELFMAG];
    return file != nullptr && std::fread(magic, 1, SELFMAG, file.get()) == SELFMAG &&
           std::memcmp(magic, ELFMAG, SELFMAG) == 0;
}

int CHexFile::ReadElf(std::string fileName, unsigned char* pDataBuf, unsigned char* pProgBuf,
                      int* pDataLoaded, int* pProgLoaded)
{
    StartRead();
    std::unique_ptr<FILE, FileCloser> file(OpenRegularFile(fileName));
    if (!Opened(file != nullptr, nullptr))
        return 0;
    auto refuse = [&](const std::string& text) {
        Message(text, "Error in file");
        return 0;
    };
    if (elf_version(EV_CURRENT) == EV_NONE)
        return refuse(DamagedText(fileName, elf_errmsg(-1)));

    struct stat st;
    if (fstat(fileno(file.get()), &st) != 0)
        return refuse(DamagedText(fileName, std::strerror(errno)));
    const auto nFileSize = static_cast<uint64_t>(st.st_size);
    // Read as needed rather than mapped: a file cut short while it is read
    // gives a read error, never a fault.
    std::unique_ptr<Elf, ElfCloser> elf(elf_begin(fileno(file.get()), ELF_C_READ, nullptr));
    if (elf == nullptr || elf_kind(elf.get()) != ELF_K_ELF)
    {
        if (!IsElfFile(fileName))
            return refuse(Quoted(fileName) + " is not an ELF file.");
        return refuse(DamagedText(fileName, nFileSize < sizeof(Elf32_Ehdr) ? "it ends within its ELF header"
                                                                           : elf_errmsg(-1)));
    }

    size_t nIdent = 0;
    const char* pIdent = elf_getident(elf.get(), &nIdent);
    GElf_Ehdr ehdr;
    if (pIdent == nullptr || nIdent < EI_NIDENT || gelf_getehdr(elf.get(), &ehdr) == nullptr)
        return refuse(DamagedText(fileName, elf_errmsg(-1)));
    const auto* pId = reinterpret_cast<const unsigned char*>(pIdent);
    if (pId[EI_CLASS] != ELFCLASS32 || pId[EI_DATA] != ELFDATA2LSB || ehdr.e_machine != EM_MSP430)
        return refuse(ForeignText(fileName, pId, ehdr.e_machine));

    // libelf takes header tables past the end of a cut file for empty ones;
    // such a file has lost what it promised.
    if (uint64_t{ehdr.e_phoff} + uint64_t{ehdr.e_phnum} * ehdr.e_phentsize > nFileSize)
        return refuse(DamagedText(fileName, "its program headers lie past its end"));
    if (uint64_t{ehdr.e_shoff} + uint64_t{ehdr.e_shnum} * ehdr.e_shentsize > nFileSize)
        return refuse(DamagedText(fileName, "its section headers lie past its end"));
    size_t nSegments = 0;
    if (elf_getphdrnum(elf.get(), &nSegments) != 0)
        return refuse(DamagedText(fileName, elf_errmsg(-1)));
    std::vector<GElf_Phdr> segments(nSegments);
    for (size_t i = 0; i < nSegments; ++i)
    {
        if (gelf_getphdr(elf.get(), static_cast<int>(i), &segments[i]) == nullptr)
            return refuse(DamagedText(fileName, elf_errmsg(-1)));
    }

    // Every section is checked before any byte is placed, so a damaged file
    // leaves the buffers as they were.
    std::vector<LoadPiece> pieces;
    size_t nSections = 0;
    if (elf_getshdrnum(elf.get(), &nSections) != 0)
        return refuse(DamagedText(fileName, elf_errmsg(-1)));
    for (Elf_Scn* pScn = elf_nextscn(elf.get(), nullptr); pScn != nullptr;
         pScn = elf_nextscn(elf.get(), pScn))
    {
        GElf_Shdr shdr;
        if (gelf_getshdr(pScn, &shdr) == nullptr)
            return refuse(DamagedText(fileName, elf_errmsg(-1)));
        if ((shdr.sh_flags & SHF_ALLOC) == 0 || shdr.sh_type == SHT_NOBITS || shdr.sh_type == SHT_NULL ||
            shdr.sh_size == 0)
            continue;
        if ((shdr.sh_flags & SHF_COMPRESSED) != 0)
            return refuse(DamagedText(fileName, "a loadable section is compressed"));
        Elf_Data* pData = elf_rawdata(pScn, nullptr);
        if (pData == nullptr || pData->d_buf == nullptr || pData->d_size != shdr.sh_size)
            return refuse(
                DamagedText(fileName, pData == nullptr ? elf_errmsg(-1) : "a section is cut short"));
        pieces.push_back(
            {LoadAddress(shdr, segments), static_cast<const unsigned char*>(pData->d_buf), shdr.sh_size});
    }
    // In address order, the later of two sections at one address last, as
    // the records of an Intel HEX file made from it.
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const LoadPiece& a, const LoadPiece& b) { return a.nAddress < b.nAddress; });

    LoadState state;
    for (const LoadPiece& piece : pieces)
    {
        for (uint64_t i = 0; i < piece.nSize; ++i)
            if (!PlaceByte(piece.nAddress + i, piece.pBytes[i], pDataBuf, pProgBuf, state))
                return 0;
    }
    ReportLoaded(state.bDataLoaded, state.bProgLoaded, pDataLoaded, pProgLoaded);
    return 1;
}
