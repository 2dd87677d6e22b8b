#pragma once
// A memory file mapped privately: changes stay in this process until they
// are written back.

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace msp430sim {

class memory_mapping
{
public:
    memory_mapping() = default;
    ~memory_mapping();
    memory_mapping(const memory_mapping&) = delete;
    memory_mapping& operator=(const memory_mapping&) = delete;

    // Maps size bytes of the open file fd; throws naming path.
    void map(int fd, size_t size, const std::filesystem::path& path);
    uint8_t* base() const { return m_base; }
    size_t size() const { return m_size; }

private:
    uint8_t* m_base = nullptr;
    size_t m_size = 0;
};

}  // namespace msp430sim
