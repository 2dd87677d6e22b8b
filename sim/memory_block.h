#pragma once
// One of a chip's memories (code, information memory, RAM): a run of bytes
// that either belongs to the block or is a window onto the state's memory
// file, mapped for one access under the folder's lock. Every change made
// through the block is remembered in chunks of kChunk bytes, so that saving
// writes back only what changed.
//
// Reads through const access are free. Non-const element access counts as a
// change of that byte; non-const data(), begin() and end() count as a change
// of the whole block. The bulk operations (store, store_and, fill) mark only
// the chunks whose bytes really change.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace msp430sim {

class memory_block
{
public:
    using value_type = uint8_t;
    using size_type = size_t;
    using difference_type = std::ptrdiff_t;
    using reference = uint8_t&;
    using const_reference = const uint8_t&;
    using pointer = uint8_t*;
    using const_pointer = const uint8_t*;
    using iterator = uint8_t*;
    using const_iterator = const uint8_t*;

    static constexpr size_t kChunk = 64;

    memory_block() = default;
    memory_block(size_t size, uint8_t value);
    // A copy always owns its bytes and starts with no changes.
    memory_block(const memory_block& other);
    memory_block(memory_block&& other) noexcept;
    // Assigning bytes of the same size keeps a window a window (only the
    // chunks that differ count as changed); bytes of another size replace
    // the block's, all changed: a copy owns them, a move takes the other
    // block's over (a window stays a window).
    memory_block& operator=(const memory_block& other);
    memory_block& operator=(memory_block&& other);
    memory_block& operator=(const std::vector<uint8_t>& bytes);
    operator std::vector<uint8_t>() const { return std::vector<uint8_t>(begin(), end()); }

    // A window onto size bytes at data; the caller keeps them mapped for as
    // long as the block (or a chip holding it) is used.
    static memory_block window(uint8_t* data, size_t size);

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    const uint8_t* data() const { return m_data; }
    const_iterator begin() const { return m_data; }
    const_iterator end() const { return m_data + m_size; }
    const_iterator cbegin() const { return m_data; }
    const_iterator cend() const { return m_data + m_size; }
    const uint8_t& operator[](size_t i) const { return m_data[i]; }
    const uint8_t& front() const { return m_data[0]; }
    const uint8_t& back() const { return m_data[m_size - 1]; }

    uint8_t* data()
    {
        mark_all();
        return m_data;
    }
    iterator begin()
    {
        mark_all();
        return m_data;
    }
    iterator end()
    {
        mark_all();
        return m_data + m_size;
    }
    uint8_t& operator[](size_t i)
    {
        mark(i, 1);
        return m_data[i];
    }
    uint8_t& front() { return (*this)[0]; }
    uint8_t& back() { return (*this)[m_size - 1]; }

    void assign(size_t size, uint8_t value);
    template <typename It>
    void assign(It first, It last)
    {
        std::vector<uint8_t> bytes;
        for (; first != last; ++first)
            bytes.push_back(static_cast<uint8_t>(*first));
        *this = bytes;
    }

    // Copies count bytes to offset.
    void store(size_t offset, const uint8_t* bytes, size_t count);
    // ANDs count bytes into the cells from offset on, as programming flash
    // does: it can only clear bits.
    void store_and(size_t offset, const uint8_t* bytes, size_t count);
    void fill(size_t offset, size_t count, uint8_t value);

    bool is_window() const { return m_window; }
    bool changed() const { return !m_marks.empty(); }
    // The changed byte ranges as [first, end) pairs, in order, neighbours joined.
    std::vector<std::pair<size_t, size_t>> changed_ranges() const;
    size_t changed_bytes() const;
    // From now on, the bytes as they are count as unchanged.
    void forget_changes() { m_marks.clear(); }
    // Trades bytes and changes with another block, copying nothing.
    void swap(memory_block& other) noexcept;

    friend bool operator==(const memory_block& a, const memory_block& b);
    friend bool operator==(const memory_block& a, const std::vector<uint8_t>& b);

private:
    void mark(size_t first, size_t count);
    void mark_all() { mark(0, m_size); }
    void become_owned(std::vector<uint8_t> bytes);

    std::vector<uint8_t> m_owned;
    uint8_t* m_data = nullptr;
    size_t m_size = 0;
    bool m_window = false;
    // One bit per chunk; empty while nothing changed.
    std::vector<uint64_t> m_marks;
};

}  // namespace msp430sim
