#pragma once
// Writes ELF files of any shape through libelf, with every offset chosen by
// the test: load segments that cover the headers, sections whose run and
// load addresses differ, foreign machines and byte orders. objcopy's Intel
// HEX output of the same file is what a reader of it is held to.

#include <elf.h>
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct ElfSegmentSpec
{
    uint32_t offset, vaddr, paddr, filesz, memsz;
    uint32_t type = PT_LOAD;
};

struct ElfSectionSpec
{
    std::string name;
    uint32_t addr;
    uint32_t offset;                   // in the file; ignored for SHT_NOBITS
    std::vector<unsigned char> bytes;  // the contents; for SHT_NOBITS only the size counts
    uint32_t type = SHT_PROGBITS;
    uint64_t flags = SHF_ALLOC;
};

struct ElfLayout
{
    std::vector<ElfSegmentSpec> segments;
    std::vector<ElfSectionSpec> sections;
    uint16_t machine = EM_MSP430;
    uint16_t fileType = ET_EXEC;
    unsigned char byteOrder = ELFDATA2LSB;
};

// n bytes that differ from each other and from the blank value.
inline std::vector<unsigned char> ElfBytes(size_t n, unsigned seed)
{
    std::vector<unsigned char> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<unsigned char>((i * 5 + seed * 31 + 1) % 255);
    return bytes;
}

// The program headers follow the ELF header; sections lie where the layout
// puts them, the section names and the section header table after the last.
// Returns an empty string on success, else what went wrong.
inline std::string MakeElf(const std::string& path, const ElfLayout& layout)
{
    if (elf_version(EV_CURRENT) == EV_NONE)
        return "libelf";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return "open " + path;
    Elf* elf = elf_begin(fd, ELF_C_WRITE, nullptr);
    std::string error;
    auto fail = [&](const char* what) {
        if (error.empty())
            error = std::string(what) + ": " + elf_errmsg(-1);
    };
    elf_flagelf(elf, ELF_C_SET, ELF_F_LAYOUT);
    if (gelf_newehdr(elf, ELFCLASS32) == nullptr)
        fail("ehdr");
    GElf_Ehdr ehdr;
    gelf_getehdr(elf, &ehdr);
    ehdr.e_ident[EI_DATA] = layout.byteOrder;
    ehdr.e_machine = layout.machine;
    ehdr.e_type = layout.fileType;
    ehdr.e_version = EV_CURRENT;
    ehdr.e_phoff = layout.segments.empty() ? 0 : 52;

    std::string names(1, '\0');
    uint32_t end = 52 + 32 * static_cast<uint32_t>(layout.segments.size());
    for (const ElfSectionSpec& s : layout.sections)
    {
        Elf_Scn* scn = elf_newscn(elf);
        Elf_Data* data = elf_newdata(scn);
        data->d_buf = const_cast<unsigned char*>(s.bytes.data());
        data->d_size = s.bytes.size();
        data->d_type = ELF_T_BYTE;
        data->d_align = 1;
        GElf_Shdr shdr;
        gelf_getshdr(scn, &shdr);
        shdr.sh_name = static_cast<uint32_t>(names.size());
        names += s.name + '\0';
        shdr.sh_type = s.type;
        shdr.sh_flags = s.flags;
        shdr.sh_addr = s.addr;
        shdr.sh_offset = s.offset;
        shdr.sh_size = s.bytes.size();
        shdr.sh_addralign = 1;
        if (!gelf_update_shdr(scn, &shdr))
            fail("shdr");
        if (s.type != SHT_NOBITS && s.offset + s.bytes.size() > end)
            end = s.offset + static_cast<uint32_t>(s.bytes.size());
    }
    names += ".shstrtab";
    names += '\0';
    Elf_Scn* strScn = elf_newscn(elf);
    Elf_Data* strData = elf_newdata(strScn);
    strData->d_buf = names.data();
    strData->d_size = names.size();
    strData->d_type = ELF_T_BYTE;
    strData->d_align = 1;
    GElf_Shdr strShdr;
    gelf_getshdr(strScn, &strShdr);
    strShdr.sh_name = static_cast<uint32_t>(names.size() - 10);
    strShdr.sh_type = SHT_STRTAB;
    strShdr.sh_offset = end;
    strShdr.sh_size = names.size();
    strShdr.sh_addralign = 1;
    gelf_update_shdr(strScn, &strShdr);
    end += static_cast<uint32_t>(names.size());
    ehdr.e_shoff = (end + 3) & ~3u;
    ehdr.e_shstrndx = static_cast<uint16_t>(elf_ndxscn(strScn));
    if (!gelf_update_ehdr(elf, &ehdr))
        fail("update ehdr");

    if (!layout.segments.empty())
    {
        if (gelf_newphdr(elf, layout.segments.size()) == nullptr)
            fail("phdr");
        for (size_t i = 0; i < layout.segments.size(); ++i)
        {
            const ElfSegmentSpec& seg = layout.segments[i];
            GElf_Phdr phdr = {};
            phdr.p_type = seg.type;
            phdr.p_offset = seg.offset;
            phdr.p_vaddr = seg.vaddr;
            phdr.p_paddr = seg.paddr;
            phdr.p_filesz = seg.filesz;
            phdr.p_memsz = seg.memsz;
            phdr.p_flags = PF_R | PF_X;
            phdr.p_align = 1;
            if (!gelf_update_phdr(elf, static_cast<int>(i), &phdr))
                fail("update phdr");
        }
    }
    if (elf_update(elf, ELF_C_WRITE) < 0)
        fail("write");
    elf_end(elf);
    close(fd);
    return error;
}

// Sets the machine of an ELF file whose byte order is little-endian (an ELF
// that objcopy made for no particular machine).
inline bool SetElfMachine(const std::string& path, uint16_t machine)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    const char bytes[2] = {static_cast<char>(machine & 0xFF), static_cast<char>(machine >> 8)};
    file.seekp(18);
    file.write(bytes, 2);
    return static_cast<bool>(file);
}

// Runs a shell command; true when it ended with status 0.
inline bool RunCommand(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// objcopy of GNU binutils reads an MSP430 ELF file as generic 32-bit
// little-endian ELF and writes what it loads as Intel HEX.
inline bool ObjcopyToIntelHex(const std::string& elfPath, const std::string& hexPath)
{
    return RunCommand("objcopy -O ihex '" + elfPath + "' '" + hexPath + "'");
}

// An ELF file for the MSP430 with the contents of an Intel HEX file, one
// section per run of bytes at its address, made by objcopy.
inline bool ObjcopyFromIntelHex(const std::string& hexPath, const std::string& elfPath)
{
    return RunCommand("objcopy -I ihex -O elf32-little '" + hexPath + "' '" + elfPath + "'") &&
           SetElfMachine(elfPath, EM_MSP430);
}
