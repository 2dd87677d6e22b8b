/*
 * Reads a library file with plain file calls and turns what makes it unfit into a reason for the
 * user. The checks go from the outside in: kind of file, identification bytes, header, program
 * headers, segments, section headers. Each step leans on the ones before it, because the
 * identification shows whether the header's layout fits and the header says where the tables lie.
 * A separate scan looks through a file's raw bytes for the simulator's marker.
 */
#include "library_file.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

#if defined(__x86_64__)
constexpr unsigned kOwnMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kOwnMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr unsigned kOwnMachine = EM_386;
#elif defined(__arm__)
constexpr unsigned kOwnMachine = EM_ARM;
#elif defined(__riscv)
constexpr unsigned kOwnMachine = EM_RISCV;
#else
constexpr unsigned kOwnMachine = EM_NONE;  // not checked
#endif

constexpr bool k64Bit = sizeof(void*) == 8;
using Ehdr = std::conditional_t<k64Bit, Elf64_Ehdr, Elf32_Ehdr>;
using Phdr = std::conditional_t<k64Bit, Elf64_Phdr, Elf32_Phdr>;

// Closes its descriptor when the scope ends, so the checks can return early at any point; the -1
// of a failed open is held but not closed.
class Fd
{
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

// pread may deliver less than was asked, so this loops until size bytes have arrived; a read of 0
// bytes means the file ended first and counts as failure.
bool ReadAt(int fd, void* buffer, size_t size, uint64_t offset)
{
    auto* p = static_cast<char*>(buffer);
    while (size > 0)
    {
        const ssize_t got = pread(fd, p, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        p += got;
        size -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

std::string Truncated(uint64_t size, uint64_t needed)
{
    return "the file is cut short: it has " + std::to_string(size) + " bytes, its contents reach to byte " +
           std::to_string(needed);
}

}  // namespace

// dlopen searches its library folders for a name without a slash; the "./" ties the name to the
// current folder instead, so "libx.so" becomes "./libx.so" when stat finds it.
std::string LibraryPathToOpen(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return name;
    struct stat st;
    if (stat(name.c_str(), &st) == 0)
        return "./" + name;
    return name;
}

std::string CheckLibraryFile(const std::string& path)
{
    // Non-blocking, so that a named pipe is refused instead of waited on.
    Fd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0)
        return std::strerror(errno);
    struct stat st;
    if (fstat(fd.get(), &st) != 0)
        return std::strerror(errno);
    if (!S_ISREG(st.st_mode))
        return S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file";
    const uint64_t size = static_cast<uint64_t>(st.st_size);

    unsigned char ident[EI_NIDENT] = {};
    if (size < EI_NIDENT || !ReadAt(fd.get(), ident, sizeof ident, 0) ||
        std::memcmp(ident, ELFMAG, SELFMAG) != 0)
        return "it is not a shared library (no ELF header)";
    // Has to precede the header read: Ehdr is laid out for this program's word size, and the other
    // class places its fields differently.
    if (ident[EI_CLASS] != (k64Bit ? ELFCLASS64 : ELFCLASS32))
        return std::string("it is a ") + (ident[EI_CLASS] == ELFCLASS32 ? "32" : "64") +
               "-bit library, and this program is " + (k64Bit ? "64" : "32") + "-bit";
    if (ident[EI_DATA] != (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB))
        return "it is built for a machine of the other byte order";
    Ehdr header;
    if (size < sizeof header || !ReadAt(fd.get(), &header, sizeof header, 0))
        return Truncated(size, sizeof header);
    if (header.e_type != ET_DYN)
        return "it is not a shared library (ELF type " + std::to_string(header.e_type) + ")";
    if (kOwnMachine != EM_NONE && header.e_machine != kOwnMachine)
        return "it is built for another machine (ELF machine " + std::to_string(header.e_machine) + ")";

    // Widened to 64 bits before multiplying, so that a 32-bit build does not wrap. Nine entries of
    // 56 bytes at offset 64 end at byte 568.
    const uint64_t phEnd = uint64_t(header.e_phoff) + uint64_t(header.e_phnum) * sizeof(Phdr);
    if (header.e_phentsize != sizeof(Phdr) || header.e_phnum == 0)
        return "its program headers are missing or damaged";
    if (phEnd > size)
        return Truncated(size, phEnd);
    std::vector<Phdr> segments(header.e_phnum);
    if (!ReadAt(fd.get(), segments.data(), segments.size() * sizeof(Phdr), header.e_phoff))
        return Truncated(size, phEnd);
    for (const Phdr& segment : segments)
    {
        // Uses p_filesz, not p_memsz, because zero-filled data takes no room in the file. Offset
        // 0x2000 with 0x500 bytes needs a file of at least 0x2500 bytes.
        const uint64_t end = uint64_t(segment.p_offset) + uint64_t(segment.p_filesz);
        if (segment.p_type != PT_NULL && end > size)
            return Truncated(size, end);
    }
    // Linkers usually put the section headers near the end, so a lost tail shows here even when
    // the segments are whole. Offset 0 means there are none.
    if (header.e_shoff != 0)
    {
        const uint64_t shEnd =
            uint64_t(header.e_shoff) + uint64_t(header.e_shnum) * uint64_t(header.e_shentsize);
        if (shEnd > size)
            return Truncated(size, shEnd);
    }
    return {};
}

bool LibraryFileIsSimulator(const std::string& path)
{
    // The simulator's marker symbol stands in the file's dynamic symbol
    // names; a probe's library has no such name. Read in blocks, with the
    // name's length minus one carried over so that it is found across them.
    static const std::string kMarker = "ZELKON_SIMULATED_PROBE";
    const Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return false;
    std::vector<char> block(64 * 1024 + kMarker.size());
    size_t kept = 0;
    for (;;)
    {
        const ssize_t n = read(fd.get(), block.data() + kept, block.size() - kept);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        const size_t have = kept + static_cast<size_t>(n);
        if (memmem(block.data(), have, kMarker.data(), kMarker.size()) != nullptr)
            return true;
        kept = std::min(have, kMarker.size() - 1);
        // memmove, not memcpy: after a short read the tail to keep can overlap the start of the
        // block.
        std::memmove(block.data(), block.data() + have - kept, kept);
    }
}
