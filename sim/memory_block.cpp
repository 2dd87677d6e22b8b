/*
 * Presents a run of bytes through one pointer, m_data, which leads either into the block's own
 * vector or to memory someone else mapped, and notes in a bitmap which chunks were altered.
 * Assigning the same number of bytes goes through store, which compares before it writes, so
 * pointer and window stay as they are; another size replaces the buffer and marks it whole. The
 * bulk operations feed mark, and changed_ranges turns its bits back into byte ranges for whoever
 * saves them.
 */
#include "memory_block.h"

#include <algorithm>
#include <cstring>

namespace msp430sim {

// m_data can be taken from m_owned here because m_owned is declared first and so is initialised
// first.
memory_block::memory_block(size_t size, uint8_t value)
    : m_owned(size, value), m_data(m_owned.data()), m_size(size)
{
}

memory_block::memory_block(const memory_block& other)
    : m_owned(other.begin(), other.end()), m_data(m_owned.data()), m_size(other.m_size)
{
}

// Moving a vector hands over its heap buffer, so the other's m_data stays right for this block,
// owned or window.
memory_block::memory_block(memory_block&& other) noexcept
    : m_owned(std::move(other.m_owned)), m_data(other.m_data), m_size(other.m_size), m_window(other.m_window),
      m_marks(std::move(other.m_marks))
{
    // Emptied fully, or the source would still point at bytes that now belong to this block.
    other.m_owned.clear();
    other.m_data = nullptr;
    other.m_size = 0;
    other.m_window = false;
    other.m_marks.clear();
}

memory_block& memory_block::operator=(const memory_block& other)
{
    if (this == &other)
        return *this;
    if (other.m_size == m_size)
        store(0, other.m_data, m_size);
    else
        become_owned(std::vector<uint8_t>(other.begin(), other.end()));
    return *this;
}

memory_block& memory_block::operator=(memory_block&& other)
{
    if (this == &other)
        return *this;
    // Equal sizes are copied, not taken over: a window's bytes have to land in the mapped memory
    // itself. The source then keeps its bytes and marks.
    if (other.m_size == m_size)
    {
        store(0, other.m_data, m_size);
        return *this;
    }
    // Takes the other's bytes over, a window as a window.
    m_owned = std::move(other.m_owned);
    m_data = other.m_data;
    m_size = other.m_size;
    m_window = other.m_window;
    // mark sizes the bitmap only when it is empty, so marks made for the old size must go first; a
    // bitmap left too short would be written past its end. m_size must already be the new one.
    m_marks.clear();
    mark_all();
    other.m_owned.clear();
    other.m_data = nullptr;
    other.m_size = 0;
    other.m_window = false;
    other.m_marks.clear();
    return *this;
}

memory_block& memory_block::operator=(const std::vector<uint8_t>& bytes)
{
    if (bytes.size() == m_size)
        store(0, bytes.data(), m_size);
    else
        become_owned(bytes);
    return *this;
}

memory_block memory_block::window(uint8_t* data, size_t size)
{
    memory_block block;
    block.m_data = data;
    block.m_size = size;
    block.m_window = true;
    // Leaves in place or by move, which keep the pointer and the flag; a copy would own its bytes
    // instead.
    return block;
}

void memory_block::become_owned(std::vector<uint8_t> bytes)
{
    // A block that was a window merely lets go of it: the outside bytes keep their last content.
    m_owned = std::move(bytes);
    m_data = m_owned.data();
    m_size = m_owned.size();
    m_window = false;
    m_marks.clear();
    mark_all();
}

void memory_block::assign(size_t size, uint8_t value)
{
    if (size == m_size)
        fill(0, size, value);
    else
        become_owned(std::vector<uint8_t>(size, value));
}

void memory_block::swap(memory_block& other) noexcept
{
    // Swapped vectors trade their buffers, so each m_data, traded along, still points at the right
    // bytes.
    std::swap(m_owned, other.m_owned);
    std::swap(m_data, other.m_data);
    std::swap(m_size, other.m_size);
    std::swap(m_window, other.m_window);
    std::swap(m_marks, other.m_marks);
}

void memory_block::mark(size_t first, size_t count)
{
    if (count == 0)
        return;
    if (m_marks.empty())
    {
        // Both divisions round up: 4097 bytes make 65 chunks, which need 2 words of 64 bits.
        const size_t chunks = (m_size + kChunk - 1) / kChunk;
        m_marks.assign((chunks + 63) / 64, 0);
        if (m_marks.empty())
            return;
    }
    size_t c = first / kChunk;
    // The last chunk touched, inclusive: first 60 and count 10 end at byte 69, so chunks 0 and 1
    // are marked. A count of 0 would wrap here, hence the early return.
    const size_t last = (first + count - 1) / kChunk;
    for (; c <= last && c % 64 != 0; ++c)
        m_marks[c / 64] |= uint64_t{1} << (c % 64);
    // Here c is at a word boundary or past last, so whole words can be set at once. For chunks 0
    // to 130 this fills words 0 and 1 and leaves 128 to 130 to the loop below.
    for (; c + 63 <= last; c += 64)
        m_marks[c / 64] = ~uint64_t{0};
    for (; c <= last; ++c)
        m_marks[c / 64] |= uint64_t{1} << (c % 64);
}

// The bulk changes go chunk by chunk along the chunk grid, so that a chunk
// is marked only when one of its bytes really changes.
void memory_block::store(size_t offset, const uint8_t* bytes, size_t count)
{
    size_t done = 0;
    while (done < count)
    {
        const size_t at = offset + done;
        // Stops at the next chunk boundary: offset 60 and count 100 go as pieces of 4, 64 and 32
        // bytes. The range is not checked against m_size, here or in store_and and fill; the
        // caller must keep it inside.
        const size_t n = std::min(count - done, kChunk - at % kChunk);
        if (std::memcmp(m_data + at, bytes + done, n) != 0)
        {
            std::memcpy(m_data + at, bytes + done, n);
            mark(at, n);
        }
        done += n;
    }
}

namespace {

// Whether ANDing bytes into cells clears a bit: one set in a cell, clear
// in its new byte. Eight bytes at a time, as programming a whole image goes
// through every byte of it.
bool clears_bits(const uint8_t* cells, const uint8_t* bytes, size_t n)
{
    uint64_t clear = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
    {
        uint64_t cell, byte;
        std::memcpy(&cell, cells + i, 8);
        std::memcpy(&byte, bytes + i, 8);
        // A cell of 0xF0 and a byte of 0x3C give 0xF0 & 0xC3 = 0xC0: two bits would be cleared.
        // The words are loaded with memcpy because neither pointer need be aligned.
        clear |= cell & ~byte;
    }
    for (; i < n; ++i)
        clear |= cells[i] & static_cast<uint8_t>(~bytes[i]);
    return clear != 0;
}

void and_into(uint8_t* cells, const uint8_t* bytes, size_t n)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
    {
        uint64_t cell, byte;
        std::memcpy(&cell, cells + i, 8);
        std::memcpy(&byte, bytes + i, 8);
        cell &= byte;
        std::memcpy(cells + i, &cell, 8);
    }
    for (; i < n; ++i)
        cells[i] &= bytes[i];
}

}  // namespace

void memory_block::store_and(size_t offset, const uint8_t* bytes, size_t count)
{
    size_t done = 0;
    while (done < count)
    {
        const size_t at = offset + done;
        const size_t n = std::min(count - done, kChunk - at % kChunk);
        // Bytes of 0xFF, or bits already clear, alter nothing, so such a chunk is neither written
        // nor marked.
        if (clears_bits(m_data + at, bytes + done, n))
        {
            and_into(m_data + at, bytes + done, n);
            mark(at, n);
        }
        done += n;
    }
}

void memory_block::fill(size_t offset, size_t count, uint8_t value)
{
    size_t done = 0;
    while (done < count)
    {
        const size_t at = offset + done;
        const size_t n = std::min(count - done, kChunk - at % kChunk);
        // Uses m_data directly, since the non-const data() and begin() would mark the whole block.
        const uint8_t* p = m_data + at;
        if (std::any_of(p, p + n, [value](uint8_t b) { return b != value; }))
        {
            std::memset(m_data + at, value, n);
            mark(at, n);
        }
        done += n;
    }
}

std::vector<std::pair<size_t, size_t>> memory_block::changed_ranges() const
{
    std::vector<std::pair<size_t, size_t>> ranges;
    for (size_t w = 0; w < m_marks.size(); ++w)
    {
        uint64_t bits = m_marks[w];
        while (bits != 0)
        {
            // Takes the lowest set bit, which the next line clears, so chunks come out in
            // ascending order.
            const size_t chunk = w * 64 + static_cast<size_t>(__builtin_ctzll(bits));
            bits &= bits - 1;
            const size_t first = chunk * kChunk;
            // The last chunk may be short: in a block of 100 bytes, chunk 1 is [64, 100).
            const size_t end = std::min(first + kChunk, m_size);
            if (!ranges.empty() && ranges.back().second == first)
                ranges.back().second = end;
            else
                ranges.emplace_back(first, end);
        }
    }
    return ranges;
}

size_t memory_block::changed_bytes() const
{
    // Counts whole chunks, so a single altered byte adds up to 64.
    size_t total = 0;
    for (const auto& [first, end] : changed_ranges())
        total += end - first;
    return total;
}

bool operator==(const memory_block& a, const memory_block& b)
{
    // An empty block may have a null m_data, which memcmp must not be given even for zero bytes.
    return a.m_size == b.m_size && (a.m_size == 0 || std::memcmp(a.m_data, b.m_data, a.m_size) == 0);
}

bool operator==(const memory_block& a, const std::vector<uint8_t>& b)
{
    return a.m_size == b.size() && (a.m_size == 0 || std::memcmp(a.m_data, b.data(), a.m_size) == 0);
}

}  // namespace msp430sim
