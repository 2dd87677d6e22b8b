#pragma once
// A memory file mapped privately, so that changes stay in this process
// until they are written back, or shared, so that they go to the file as
// they are made.
//
// Every program that changes the file takes the folder's lock first, so the
// file keeps its size while it is mapped. A program that ignores the lock
// can still cut it short; touching a mapped page past the new end would
// then end this process with SIGBUS. Instead, while a mapping lives, such a
// page is replaced by one of zeros and the mapping remembers it was cut
// short (cut_short()), so that its access fails with an error in place of
// using what it read. The SIGBUS handler that does this is installed with
// the first mapping and stays; a fault outside every mapping goes on to the
// disposition the program had before.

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

    // Maps size bytes of the open file fd (opened for writing when shared);
    // throws naming path.
    void map(int fd, size_t size, const std::filesystem::path& path, bool shared = false);
    uint8_t* base() const { return m_base; }
    size_t size() const { return m_size; }
    // True once a page was found missing from the file.
    bool cut_short() const;

private:
    uint8_t* m_base = nullptr;
    size_t m_size = 0;
    int m_slot = -1;  // where the SIGBUS handler finds this mapping; -1: unguarded
};

}  // namespace msp430sim
