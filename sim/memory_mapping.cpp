#include "memory_mapping.h"

#include <sys/mman.h>

#include <stdexcept>

#include "state_files.h"

namespace msp430sim {

memory_mapping::~memory_mapping()
{
    if (m_base != nullptr)
        ::munmap(m_base, m_size);
}

void memory_mapping::map(int fd, size_t size, const std::filesystem::path& path)
{
    void* base = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
    if (base == MAP_FAILED)
        throw std::runtime_error(system_error_text("Cannot map", path));
    m_base = static_cast<uint8_t*>(base);
    m_size = size;
}

}  // namespace msp430sim
