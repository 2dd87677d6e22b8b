/*
 * Holds the simulated chip's memory, identity and start-up state. A layout is first completed and
 * checked by checked_layout, then new_chip makes the memory blocks from it. After that, range
 * reads, writes and compares go through walk, which cuts an address range into pieces that each
 * belong to one area or to a gap. Flash programming can only clear bits and erasing works by whole
 * segments, while RAM and FRAM are simply overwritten. The identification bytes are not stored but
 * worked out from the layout when they are needed. The functions at the end translate supply
 * levels and probe kinds to codes and names.
 */
#include "chip_state.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "asciicase.h"
#include "bsl_family.h"
#include "chipcatalog.h"
#include "locked_segment.h"
#include "msp430_values.h"

namespace msp430sim {

namespace {

// The whole range has to lie in the area. An empty range placed exactly at the area's end still
// counts as inside.
bool inside(int64_t first, int64_t length, int64_t areaStart, int64_t areaSize)
{
    return first >= areaStart && first + length <= areaStart + areaSize;
}

// Ranges are half-open: 0x1000 with size 0x100 and 0x1100 with size 0x40 touch but do not overlap.
// An empty range overlaps nothing, so callers can pass the information memory of a chip that has
// none.
bool overlaps(int64_t aStart, int64_t aSize, int64_t bStart, int64_t bSize)
{
    return aSize > 0 && bSize > 0 && aStart < bStart + bSize && bStart < aStart + aSize;
}

// The 20-bit address space of the largest chips.
constexpr int64_t kAddressSpace = 0x100000;

// What main, all and total erase clear first on FRAM: the JTAG and
// boot-loader signatures and the vectors.
constexpr int64_t kSignatureArea = 0xFF80;
// 0xFF80 plus 0x80 is 0x10000, so the area ends at 0xFFFF and has the reset vector as its last
// word.
constexpr int64_t kSignatureAreaSize = 0x80;

// Where a layout's identification bytes belong, whether or not something
// else takes the place.
struct id_place
{
    int32_t start;
    int32_t size;
};

// A descriptor family by its name, else by where its information memory lies.
bool descriptor_family(const chip_layout& layout)
{
    // The table's answer holds even when the layout has moved the information memory; the address
    // rule serves only names the table lacks.
    if (const ChipFacts* known = FindChip(layout.model))
        return known->HasDescriptor();
    return layout.info_start >= MSP430_DESCRIPTOR_INFO_START;
}

id_place identification_place(const chip_layout& layout)
{
    if (descriptor_family(layout))
        return {MSP430_DESCRIPTOR, 8};      // the start of the device descriptor
    return {MSP430_FIRST_FAMILIES_ID, 16};  // the top of the first families' boot ROM
}

// CRC-CCITT (polynomial 0x1021, start 0xFFFF), as the device descriptor's
// check value.
uint16_t crc_ccitt(const uint8_t* bytes, size_t count)
{
    // Each byte enters at the top of the register and is worked off highest bit first; a 1 shifted
    // out folds the polynomial in. A single byte 0x00 gives 0xE1F0, and no bytes at all give
    // 0xFFFF.
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < count; ++i)
    {
        crc ^= static_cast<uint16_t>(bytes[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

}  // namespace

// FRAM counts as flash here too. The range must fit into one of the two memories: one that runs
// from information memory straight into code memory fails even if the two are adjacent.
bool chip_state::is_flash(int64_t address, int64_t length) const
{
    if (!has_chip || length < 0)
        return false;
    return inside(address, length, layout.code_start, layout.code_size) ||
           inside(address, length, layout.info_start, layout.info_size);
}

// Does no range check: an address outside code memory is taken to be in information memory, so the
// caller has to establish that with is_flash first, as cell and write_password_lock do. For plain
// reading use the const form, because a non-const access counts as a change to save.
uint8_t& chip_state::at(int32_t address)
{
    if (address >= layout.code_start && address - layout.code_start < layout.code_size)
        return code[static_cast<size_t>(address - layout.code_start)];
    return info[static_cast<size_t>(address - layout.info_start)];
}

uint8_t chip_state::at(int32_t address) const
{
    if (address >= layout.code_start && address - layout.code_start < layout.code_size)
        return code[static_cast<size_t>(address - layout.code_start)];
    return info[static_cast<size_t>(address - layout.info_start)];
}

bool chip_state::is_ram(int64_t address) const
{
    if (!has_chip)
        return false;
    for (int i = 0; i < layout.ram_count; ++i)
        if (layout.ram_ranges[size_t(i)].contains(address))
            return true;
    return false;
}

// Takes the database entry whose version matches the layout's id_version. If no entry matches, the
// part's first one is used, so the code still belongs to the right part.
DeviceDbId chip_state::id_code() const
{
    if (const DeviceDbPart* part = FindDeviceDbPart(layout.model); part != nullptr && part->nIds > 0)
    {
        for (int i = 0; i < part->nIds; ++i)
            if (part->ids[i].nVersion == layout.id_version)
                return part->ids[i];
        return part->ids[0];
    }
    // A chip the database does not know carries the table's word, or one
    // made from its name.
    DeviceDbId code{};
    const uint16_t id = fallback_device_id();
    // nVersion is kept as the word read from memory, low byte at the lower address. For the first
    // families the id is therefore swapped: 0xF149 becomes 0x49F1, and identification() then lays
    // down 0xF1 before 0x49.
    code.nVersion = layout.descriptor ? id : static_cast<uint16_t>(id << 8 | id >> 8);
    if (layout.descriptor)
    {
        code.nRevision = 0x10;
        code.nConfig = 0x10;
        code.nFab = 0x55;
        code.nSelf = 0x5555;
        code.nFuses = 0x55;
    }
    else
    {
        // These read back as blank bytes. The config has only seven bits here; identification()
        // sets the eighth, so 0x7F shows up as 0xFF.
        code.nRevision = 0xFF;
        code.nFab = 0xFF;
        code.nSelf = 0xFFFF;
        code.nConfig = 0x7F;
    }
    return code;
}

// Gives the id in the order a person reads it, 0xF149 for an MSP430F149. The word of a
// first-family part is swapped back from its memory order, while a descriptor part's word is used
// as it is.
uint16_t chip_state::device_id() const
{
    if (const DeviceDbPart* part = FindDeviceDbPart(layout.model); part != nullptr && part->nIds > 0)
    {
        const uint16_t version = id_code().nVersion;
        return layout.descriptor ? version : static_cast<uint16_t>(version << 8 | version >> 8);
    }
    return fallback_device_id();
}

uint16_t chip_state::fallback_device_id() const
{
    // A negative id_word means the table has none. The number made from the model name is already
    // in reading order, so it skips the swap below.
    if (layout.id_word < 0)
        return model_device_id(layout.model);
    // The table gives the word as read at the id's place; the first families
    // write their id high byte first (0x0FF0 0xF1, 0x0FF1 0x49: MSP430F149).
    const uint16_t word = static_cast<uint16_t>(layout.id_word);
    // With the bytes of the example, the word read is 0x49F1 and the result 0xF149.
    return layout.descriptor ? word : static_cast<uint16_t>(word << 8 | word >> 8);
}

id_block chip_state::identification() const
{
    // When there is no chip, or code, information memory or RAM covers the place, the block keeps
    // its start but has no bytes. areas_of then leaves the area out, and a read there meets the
    // memory that covers it.
    const id_place place = identification_place(layout);
    id_block block{place.start, {}};
    if (!has_chip || overlaps(place.start, place.size, layout.code_start, layout.code_size) ||
        overlaps(place.start, place.size, layout.info_start, layout.info_size))
        return block;
    for (int i = 0; i < layout.ram_count; ++i)
        if (overlaps(place.start, place.size, layout.ram_ranges[size_t(i)].start,
                     layout.ram_ranges[size_t(i)].size))
            return block;
    const DeviceDbId code = id_code();
    const auto low = [](uint16_t word) { return static_cast<uint8_t>(word & 0xFF); };
    const auto high = [](uint16_t word) { return static_cast<uint8_t>(word >> 8); };
    if (place.start == MSP430_DESCRIPTOR)
    {
        // Descriptor: info length, CRC length, CRC, id (low byte first),
        // hardware revision, firmware revision (the library's config); a
        // subversion follows as the first tag (0x14) after the header.
        block.bytes = {0x06, 0x06, 0x00, 0x00, low(code.nVersion), high(code.nVersion), code.nRevision, code.nConfig};
        if (code.nSubversion != 0)
            block.bytes.insert(block.bytes.end(), {0x14, 0x02, low(code.nSubversion), high(code.nSubversion)});
        // The check value is worked out over the id and revision bytes at offsets 4 to 7, so it
        // can only be filled in once they are in place. Its two bytes start as zero and go in low
        // byte first.
        const uint16_t crc = crc_ccitt(block.bytes.data() + 4, 4);
        block.bytes[2] = static_cast<uint8_t>(crc & 0xFF);
        block.bytes[3] = static_cast<uint8_t>(crc >> 8);
    }
    else
    {
        // The library's id code, read as 8 words: version (low byte
        // first), revision, fab, self, and the config byte at 0x0FFD.
        block.bytes.assign(static_cast<size_t>(place.size), 0xFF);
        block.bytes[0] = low(code.nVersion);
        block.bytes[1] = high(code.nVersion);
        block.bytes[2] = code.nRevision;
        block.bytes[3] = code.nFab;
        block.bytes[4] = low(code.nSelf);
        block.bytes[5] = high(code.nSelf);
        block.bytes[13] = static_cast<uint8_t>(code.nConfig | 0x80);  // the library keeps 7 bits
        // The boot ROM's version sits beside the id; TX version sends all 16 bytes.
        const uint16_t version = boot_loader_model(layout).rom_version;
        // The major number comes first, unlike the low-byte-first words above: 0x0161 gives 0x01
        // at offset 10 and 0x61 at offset 11.
        block.bytes[10] = static_cast<uint8_t>(version >> 8);
        block.bytes[11] = static_cast<uint8_t>(version & 0xFF);
    }
    return block;
}

namespace {

// The value none marks a gap between areas. It is made up by walk for a piece that no area holds
// and is not put into an area_list.
enum class region
{
    none,
    code,
    info,
    ram,
    id,
    bsl,
    peripherals
};

struct area
{
    region where;
    int64_t start;
    int64_t size;
    int64_t offset;  // of the area's first byte in its memory block (RAM ranges)
};

// The chip's memory areas, in the order they win where they overlap.
struct area_list
{
    // Code, information memory, identification, boot loader and peripherals take five places,
    // which leaves three for RAM ranges. Enlarge the array before adding another kind of area or
    // allowing more ranges.
    std::array<area, 8> items{};
    size_t count = 0;
    id_block id;

    // An area without bytes is left out, such as the information memory of a chip that has none or
    // an empty identification block.
    void add(region where, int64_t start, int64_t size, int64_t offset = 0)
    {
        if (size > 0)
            items[count++] = {where, start, size, offset};
    }
};

// The order of the calls is the order of precedence, since walk takes the first area that holds an
// address. Without withId the identification addresses fall to a later area that covers them, or
// to none.
area_list areas_of(const chip_state& chip, bool withId)
{
    area_list list;
    if (!chip.has_chip)
        return list;
    const chip_layout& l = chip.layout;
    list.add(region::code, l.code_start, l.code_size);
    list.add(region::info, l.info_start, l.info_size);
    // All RAM ranges share one memory block and lie end to end in it, whatever gaps their
    // addresses have. With ranges of 0x800 and 0x200 bytes, the second one starts at offset 0x800.
    int64_t offset = 0;
    for (int i = 0; i < l.ram_count; ++i)
    {
        const address_range& r = l.ram_ranges[size_t(i)];
        list.add(region::ram, r.start, r.size, offset);
        offset += r.size;
    }
    if (withId)
    {
        list.id = chip.identification();
        list.add(region::id, list.id.start, static_cast<int64_t>(list.id.bytes.size()));
    }
    list.add(region::bsl, l.bsl.start, l.bsl.size);
    list.add(region::peripherals, l.peripherals.start, l.peripherals.size);
    return list;
}

// What the boot loader holds: some code, none of it erased.
uint8_t boot_loader_byte(int64_t address)
{
    // The value depends on the address alone, so repeated reads agree: 0x1000 gives 0x3C and
    // 0x1001 gives 0x59. Turning 0xFF into 0x00 makes an erase check fail on every byte of the
    // area.
    const uint8_t value = static_cast<uint8_t>(0x3C + 29 * address);
    return value == 0xFF ? 0x00 : value;
}

// Walks [address, address + length) in pieces that each lie in one area (or
// in none), calling visit(area, offset in the area's block, offset in the
// range, bytes) until it returns false; returns whether every piece was
// visited. The identification bytes are worked out only when withId.
template <typename Visit>
bool walk(const chip_state& chip, int64_t address, int64_t length, bool withId, Visit&& visit)
{
    const area_list list = areas_of(chip, withId);
    const int64_t end = address + length;
    // An empty range visits nothing and returns true. Without a chip the list is empty, and the
    // whole range becomes one piece of none.
    for (int64_t a = address; a < end;)
    {
        const area* found = nullptr;
        int64_t next = end;  // where the next area starts, for a piece of none
        for (size_t i = 0; i < list.count && found == nullptr; ++i)
        {
            const area& candidate = list.items[i];
            if (a >= candidate.start && a < candidate.start + candidate.size)
                found = &candidate;
            else if (candidate.start > a)
                next = std::min(next, candidate.start);
        }
        // A gap becomes a piece of its own that ends where the next area starts. With RAM ending
        // at 0x09FF and the boot loader at 0x0C00, a walk that reaches 0x0A00 gets a none piece of
        // 0x200 bytes and goes on at 0x0C00.
        const area none{region::none, a, next - a, 0};
        const area& piece = found != nullptr ? *found : none;
        const int64_t n = std::min(end, piece.start + piece.size) - a;
        if (!visit(piece, piece.offset + (a - piece.start), a - address, n, list.id))
            return false;
        a += n;
    }
    return true;
}

}  // namespace

// Leaves value as it was and returns false when there is no chip or no area holds the address, so
// the result has to be looked at before the value is used.
bool chip_state::read(int64_t address, uint8_t& value) const
{
    if (!has_chip)
        return false;
    bool found = false;
    walk(*this, address, 1, true, [&](const area& piece, int64_t from, int64_t, int64_t, const id_block& id) {
        found = piece.where != region::none;
        switch (piece.where)
        {
        case region::code: value = code[size_t(from)]; break;
        case region::info: value = info[size_t(from)]; break;
        case region::ram: value = ram[size_t(from)]; break;
        case region::id: value = id.bytes[size_t(from)]; break;
        case region::bsl: value = boot_loader_byte(address); break;
        case region::peripherals: value = 0x00; break;
        case region::none: break;
        }
        return true;
    });
    return found;
}

// Gives a pointer to the stored byte, or null for identification bytes, boot loader, peripherals
// and gaps, which have no storage to change. A write through the pointer is a plain store: it
// follows neither the rule that flash only clears bits nor the lock on a segment.
uint8_t* chip_state::cell(int64_t address)
{
    if (is_flash(address, 1))
        return &at(static_cast<int32_t>(address));
    uint8_t* found = nullptr;
    walk(*this, address, 1, false, [&](const area& piece, int64_t from, int64_t, int64_t, const id_block&) {
        if (piece.where == region::ram)
            found = &ram[size_t(from)];
        return true;
    });
    return found;
}

// Stops at the first gap. Identification, boot loader and peripheral addresses count as readable,
// although their bytes are computed.
bool chip_state::readable(int64_t address, int64_t length) const
{
    return walk(*this, address, length, true,
                [](const area& piece, int64_t, int64_t, int64_t, const id_block&) {
                    return piece.where != region::none;
                });
}

// A locked segment counts as writable here, because the lock is a matter for program and the erase
// methods. Addresses whose bytes are computed do not count.
bool chip_state::writable(int64_t address, int64_t length) const
{
    return walk(
        *this, address, length, false, [](const area& piece, int64_t, int64_t, int64_t, const id_block&) {
            return piece.where == region::code || piece.where == region::info || piece.where == region::ram;
        });
}

// Fills out over the full length in any case: gaps are set to 0xFF and turn the result to false,
// but the walk goes on. Unlike the single-byte form, this one also writes to out when there is no
// chip.
bool chip_state::read(int64_t address, uint8_t* out, int64_t length) const
{
    bool whole = true;
    walk(*this, address, length, true,
         [&](const area& piece, int64_t from, int64_t to, int64_t n, const id_block& id) {
             uint8_t* target = out + to;
             const size_t count = static_cast<size_t>(n);
             switch (piece.where)
             {
             case region::code: std::memcpy(target, code.data() + from, count); break;
             case region::info: std::memcpy(target, info.data() + from, count); break;
             case region::ram: std::memcpy(target, ram.data() + from, count); break;
             case region::id: std::memcpy(target, id.bytes.data() + from, count); break;
             case region::bsl:
                 // address + to is the first address of this piece, and the byte pattern follows
                 // the address, not the offset in the piece.
                 for (int64_t i = 0; i < n; ++i)
                     target[i] = boot_loader_byte(address + to + i);
                 break;
             case region::peripherals: std::memset(target, 0x00, count); break;
             case region::none:
                 std::memset(target, 0xFF, count);
                 whole = false;
                 break;
             }
             return true;
         });
    return whole;
}

// Compares the range with expected, or with erased bytes when expected is null, and stops at the
// first difference. It is not const only because it adds to the traffic count.
bool chip_state::verify(int64_t address, const uint8_t* expected, int64_t length)
{
    // Long ranges are compared in steps of at most 4096 bytes, so this one block of 0xFF serves an
    // erase check of any length.
    static const std::vector<uint8_t> erased(4096, 0xFF);
    // Read through a const view: the memory blocks count a non-const
    // access as a change to save, and a comparison changes nothing.
    const chip_state& self = *this;
    std::vector<uint8_t> piece;
    return walk(self, address, length, true,
                [&](const area& where, int64_t from, int64_t to, int64_t n, const id_block& id) {
                    const uint8_t* source = nullptr;
                    switch (where.where)
                    {
                    // Addresses that no area holds are passed over and count as equal; only the
                    // areas in the range decide the result.
                    case region::none: return true;
                    case region::code: source = self.code.data() + from; break;
                    case region::info: source = self.info.data() + from; break;
                    case region::ram: source = self.ram.data() + from; break;
                    case region::id: source = id.bytes.data() + from; break;
                    case region::bsl:
                    case region::peripherals:
                        piece.resize(static_cast<size_t>(n));
                        self.read(address + to, piece.data(), n);
                        source = piece.data();
                        break;
                    }
                    if (trace_traffic)
                    {
                        // Per memory area the probe sends one signature word
                        // for the even-aligned words; a byte at an odd start
                        // or end is read on its own.
                        const bool odd_start = ((address + to) & 1) != 0;
                        const int64_t words = n - (odd_start ? 1 : 0);
                        // Five bytes from an odd address count 1 + 2 + 0 = 3, four bytes from
                        // there 1 + 2 + 1 = 4, and a single byte counts 1. The count is taken
                        // before the comparison, so a piece that differs is included.
                        traffic_read +=
                            uint64_t(odd_start ? 1 : 0) + uint64_t(words > 1 ? 2 : 0) + uint64_t(words & 1);
                    }
                    for (int64_t done = 0; done < n;)
                    {
                        const size_t count = static_cast<size_t>(std::min<int64_t>(n - done, 4096));
                        // The offset in the range, not the bytes compared so far, finds the
                        // expected data, so it stays in step with the address after a gap.
                        const uint8_t* against = expected != nullptr ? expected + to + done : erased.data();
                        if (std::memcmp(source + done, against, count) != 0)
                            return false;
                        done += static_cast<int64_t>(count);
                    }
                    return true;
                });
}

// Writes the range as the memory itself would take it. Addresses without storage are dropped
// without any sign, so a caller that needs to know has to read the bytes back.
void chip_state::program(int64_t address, const uint8_t* bytes, int64_t length, bool spare_locked)
{
    const address_range& locked = layout.locked;
    // Writes the parts before and behind the locked segment by calling itself; neither part
    // touches the segment, so it goes only one level deep. With 0x10C0-0x10FF locked, 0x100 bytes
    // at 0x1080 become 0x40 bytes at 0x1080 and 0x80 bytes at 0x1100, the latter taken from bytes
    // + 0x80.
    if (spare_locked && locked.size > 0 && address < locked.end() && locked.start < address + length)
    {
        // The flash controller ignores writes into a locked segment.
        if (address < locked.start)
            program(address, bytes, locked.start - address);
        if (address + length > locked.end())
            program(locked.end(), bytes + (locked.end() - address), address + length - locked.end());
        return;
    }
    walk(*this, address, length, false,
         [&](const area& piece, int64_t from, int64_t to, int64_t n, const id_block&) {
             const size_t at = static_cast<size_t>(from), count = static_cast<size_t>(n);
             memory_block* block = piece.where == region::code   ? &code
                                   : piece.where == region::info ? &info
                                   : piece.where == region::ram  ? &ram
                                                                 : nullptr;
             // RAM and FRAM take the new value outright. Flash programming can only turn ones into
             // zeros: 0x0F written over an erased 0xFF leaves 0x0F, but over 0xF0 it leaves 0x00.
             if (block == &ram || (block != nullptr && layout.fram))
                 block->store(at, bytes + to, count);
             else if (block != nullptr)
                 block->store_and(at, bytes + to, count);
             return true;
         });
}

// Sets the bytes outright and pays no heed to the locked segment; sparing it is up to the caller.
// RAM inside the range stays as it is.
void chip_state::fill_flash(int64_t address, int64_t length, uint8_t value)
{
    walk(*this, address, length, false,
         [&](const area& piece, int64_t from, int64_t, int64_t n, const id_block&) {
             if (piece.where == region::code)
                 code.fill(static_cast<size_t>(from), static_cast<size_t>(n), value);
             else if (piece.where == region::info)
                 info.fill(static_cast<size_t>(from), static_cast<size_t>(n), value);
             return true;
         });
}

namespace {

// Erases the segments of one flash memory that [first, last] touches. The
// segments lie on boundaries of their size, so a memory that starts off one
// begins with a shorter segment.
void erase_flash_segments(chip_state& chip, int64_t start, int64_t size, int64_t segment, int64_t first,
                          int64_t last, bool spare_locked)
{
    // Also guards the division by the segment size below.
    if (size <= 0 || segment <= 0)
        return;
    // Cutting the range to this memory lets erase_segments hand the same addresses to both
    // memories: the one that is not touched ends up with first above last and is left alone.
    first = std::max(first, start);
    last = std::min(last, start + size - 1);
    if (first > last)
        return;
    const address_range& locked = chip.layout.locked;
    // Starts at the segment boundary at or below first. With 512-byte segments and code from
    // 0x1100, an erase at 0x1150 has its base at 0x1000, which the limits below cut to
    // 0x1100-0x11FF.
    for (int64_t base = first / segment * segment; base <= last; base += segment)
    {
        const int64_t from = std::max(base, start);
        const int64_t to = std::min(base + segment, start + size);
        if (spare_locked && locked.size > 0 && from < locked.end() && locked.start < to)
            continue;  // the flash controller leaves a locked segment alone
        chip.fill_flash(from, to - from, 0xFF);
    }
}

}  // namespace

// Whole segments go, even if the range touches only one byte of them, and a range may reach into
// both memories. An empty range erases nothing.
void chip_state::erase_segments(int64_t address, int64_t length, bool spare_locked)
{
    if (length <= 0)
        return;
    const int64_t last = address + length - 1;
    // FRAM has no segments, so exactly the bytes asked for are set to 0xFF, and spare_locked makes
    // no difference.
    if (layout.fram)
    {
        fill_flash(address, length, 0xFF);
        return;
    }
    erase_flash_segments(*this, layout.code_start, layout.code_size, layout.main_segment, address, last,
                         spare_locked);
    erase_flash_segments(*this, layout.info_start, layout.info_size, layout.info_segment, address, last,
                         spare_locked);
}

// On FRAM the signatures and vectors are cleared even if neither memory is asked for, and with
// them a JTAG lock or password kept there.
void chip_state::erase_memories(bool code_memory, bool info_memory, bool spare_locked)
{
    if (layout.fram)
        fill_flash(kSignatureArea, kSignatureAreaSize, 0xFF);
    if (code_memory)
        erase_segments(layout.code_start, layout.code_size, spare_locked);
    if (info_memory)
        erase_segments(layout.info_start, layout.info_size, spare_locked);
}

// Does nothing on a flash chip or where the layout has no signature address. On FRAM the four
// bytes replace whatever was there, and holds_jtag_lock looks for the same four.
void chip_state::write_jtag_lock()
{
    if (!layout.fram || layout.jtag_signature < 0)
        return;
    const uint8_t key[4] = {0x55, 0x55, 0x55, 0x55};
    program(layout.jtag_signature, key, sizeof key);
}

bool chip_state::holds_jtag_lock() const
{
    if (!layout.fram || layout.jtag_signature < 0)
        return false;
    // The buffer starts as zeros and a signature that cannot be read in full counts as no lock.
    uint8_t words[4] = {};
    return read(layout.jtag_signature, words, sizeof words) &&
           std::all_of(std::begin(words), std::end(words), [](uint8_t b) { return b == 0x55; });
}

namespace {

constexpr uint16_t kPasswordSignature = 0xAAAA;
constexpr int32_t kPasswordOffset = 8;  // from the JTAG signature

}  // namespace

// Takes the password as hex text, four digits to a word. "12345678" makes two words: the signature
// becomes AA AA, the length 02 00, and from offset 8 follow 34 12 78 56, while offsets 4 to 7 stay
// untouched. When the result is false, nothing has been written.
bool chip_state::write_password_lock(const std::string& password_words)
{
    if (!layout.fram || layout.jtag_signature < 0)
        return false;
    const size_t words = password_words.size() / 4;
    if (password_words.size() % 4 != 0 ||
        !std::all_of(password_words.begin(), password_words.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }))
        return false;
    const int64_t last = int64_t(layout.jtag_signature) + kPasswordOffset + int64_t(words) * 2;
    // An empty text takes the lock away by blanking the signature and the length. The old password
    // words stay in memory.
    if (words == 0)
    {
        fill_flash(layout.jtag_signature, 4, MSP430_ERASED_BYTE);
        return true;
    }
    // last is the first address behind the password, so the words may reach up to the reset vector
    // but not over it: with the signature at 0xFF80 there is room for 59 words. The flash test
    // also makes at() valid for the addresses written below.
    if (last > MSP430_RESET_VECTOR || !is_flash(layout.jtag_signature, last - layout.jtag_signature))
        return false;
    std::vector<uint8_t> bytes = {uint8_t(kPasswordSignature & 0xFF), uint8_t(kPasswordSignature >> 8),
                                  uint8_t(words & 0xFF), uint8_t(words >> 8)};
    for (size_t i = 0; i < 4; ++i)
        at(layout.jtag_signature + int32_t(i)) = bytes[i];
    for (size_t w = 0; w < words; ++w)
    {
        const auto word = static_cast<uint16_t>(std::stoul(password_words.substr(w * 4, 4), nullptr, 16));
        const int32_t address = layout.jtag_signature + kPasswordOffset + int32_t(w) * 2;
        at(address) = static_cast<uint8_t>(word & 0xFF);
        at(address + 1) = static_cast<uint8_t>(word >> 8);
    }
    return true;
}

// Returns the password as upper-case hex in the form write_password_lock takes, or an empty text
// when none is set.
std::string chip_state::password_lock() const
{
    if (!layout.fram || layout.jtag_signature < 0)
        return {};
    uint8_t head[4] = {};
    if (!read(layout.jtag_signature, head, sizeof head) || (head[0] | head[1] << 8) != kPasswordSignature)
        return {};
    // The length comes from the chip's memory and can be any 16-bit number, so the loop stops
    // behind the reset vector or at the first word it cannot read. If no word was read, as with a
    // length of zero, the result is "0000".
    const int32_t words = head[2] | head[3] << 8;
    std::string password;
    for (int32_t w = 0; w < words; ++w)
    {
        uint8_t word[2] = {};
        const int64_t address = int64_t(layout.jtag_signature) + kPasswordOffset + int64_t(w) * 2;
        if (address + 2 > MSP430_RESET_VECTOR + 2 || !read(address, word, 2))
            break;
        char digits[5];
        std::snprintf(digits, sizeof digits, "%04X", word[0] | word[1] << 8);
        password += digits;
    }
    // A length that runs past the vectors still asks for a password.
    return password.empty() ? std::string("0000") : password;
}

// Clears every register, then sets the program counter from the reset vector and the stack pointer
// from the RAM. If the vector cannot be read, the program counter stays 0.
void chip_state::reset_registers()
{
    registers.fill(0);
    uint8_t low = 0, high = 0;
    if (read(MSP430_RESET_VECTOR, low) && read(MSP430_RESET_VECTOR + 1, high))
        registers[kPc] = low | high << 8;
    // The stack starts at the top of the main RAM, the first range.
    const int64_t top =
        layout.ram_count > 0 ? layout.ram_ranges[0].end() : int64_t(layout.ram_start) + layout.ram_size;
    // The mask keeps 20 address bits and makes the value even. RAM of 0x800 bytes at 0x0200 gives
    // 0x0A00, one past its last byte, which fits a stack that counts down before it stores.
    registers[kSp] = static_cast<int32_t>(top & 0xFFFFE);
}

int32_t default_info_segment(const std::string& model, int32_t info_size)
{
    return InfoSegmentSize(model, info_size);
}

// Reads the decimal digits of the part number as hex digits and fills up with F on the left:
// MSP430F149 gives "149", then "F149", then 0xF149, and MSP430FR2433 gives 0x2433. A name without
// digits gives 0xFFFF.
uint16_t model_device_id(const std::string& model)
{
    const std::string upper = ToUpperAscii(model);
    // The family prefixes end in digits that are no part of the number.
    size_t pos = 0;
    for (const std::string family : {"MSP430", "CC430"})
        if (upper.rfind(family, 0) == 0)
            pos = family.size();
    while (pos < upper.size() && !std::isdigit(static_cast<unsigned char>(upper[pos])))
        ++pos;
    std::string digits;
    // Four digits fill the 16-bit word. A letter ends the number, so a suffix behind it has no
    // influence.
    while (pos < upper.size() && std::isdigit(static_cast<unsigned char>(upper[pos])) && digits.size() < 4)
        digits += upper[pos++];
    if (digits.empty())
        return 0xFFFF;
    while (digits.size() < 4)
        digits.insert(digits.begin(), 'F');
    return static_cast<uint16_t>(std::stoul(digits, nullptr, 16));
}

// Fills in only what the table states directly; checked_layout adds the rest. For an unknown model
// it returns false and leaves layout untouched.
bool catalog_layout(const std::string& model, chip_layout& layout)
{
    const ChipFacts* known = FindChip(model);
    if (known == nullptr)
        return false;
    layout.model = model;
    layout.code_start = known->window.nFirst;
    layout.code_size = known->window.Size();
    // Where tardev.ini puts the empty information memory of a chip without one.
    layout.info_start = known->info.Empty() ? MSP430_DESCRIPTOR_INFO_START : known->info.nFirst;
    layout.info_size = known->info.Size();
    layout.main_segment = known->nMainSegment;
    layout.info_segment = default_info_segment(model, layout.info_size);
    // A negative start asks checked_layout to work the RAM out with default_ram.
    layout.ram_start = -1;
    return true;
}

chip_layout default_ram(chip_layout layout)
{
    if (const ChipFacts* known = FindChip(layout.model); known != nullptr && known->nRamRanges > 0)
    {
        // The size is the sum over all ranges, without the gaps between them. add_model_facts
        // compares this start and sum with the table to see that the layout still has the table's
        // RAM.
        layout.ram_start = known->ram[0].nFirst;
        layout.ram_size = 0;
        for (int i = 0; i < known->nRamRanges; ++i)
            layout.ram_size += known->ram[i].Size();
        return layout;
    }
    const int64_t start = layout.info_start >= MSP430_DESCRIPTOR_INFO_START ? MSP430_DESCRIPTOR_FAMILIES_RAM
                                                                            : MSP430_FIRST_FAMILIES_RAM;
    // An unknown chip gets a thirty-second of its code size as RAM, held between 256 and 4096
    // bytes. 60 KiB of code gives 61440 / 32 = 1920, rounded up to 8 blocks or 2048 bytes.
    const int64_t blocks = (layout.code_size / 32 + 255) / 256;  // whole 256-byte blocks, rounded up
    int64_t end = start + std::clamp<int64_t>(blocks * 256, 256, 4096);
    const id_place id = identification_place(layout);
    // Cut short before whatever lies above the start.
    for (auto [areaStart, areaSize] : {std::pair<int64_t, int64_t>{layout.code_start, layout.code_size},
                                       {layout.info_start, layout.info_size},
                                       {id.start, id.size}})
    {
        // An area wholly below the start changes nothing. One that covers the start brings end
        // down to start, and the chip then has no RAM.
        if (areaSize > 0 && areaStart + areaSize > start && areaStart < end)
            end = std::max(start, areaStart);
    }
    layout.ram_start = static_cast<int32_t>(start);
    layout.ram_size = static_cast<int32_t>(end - start);
    return layout;
}

namespace {

// The facts that follow from the model: the table's for a chip it knows
// whose layout leaves them in place, else the general rules (the top
// information segment locked and holding calibration, no boot loader).
void add_model_facts(chip_layout& l)
{
    const ChipFacts* known = FindChip(l.model);
    // A chip the table does not know is simulated as flash, whatever its name suggests.
    l.fram = known != nullptr && known->IsFram();
    l.descriptor = descriptor_family(l);
    l.locked = {};
    if (known != nullptr)
    {
        // The last address is inclusive here, unlike the start and size pairs elsewhere, hence the
        // - 1 and the + 1 below.
        const LockedSegment segment =
            LockedInfoSegment(l.model, l.info_start, l.info_start + l.info_size - 1);
        if (segment.bPresent && l.info_size > 0)
            l.locked = {segment.nFirst, segment.nLast - segment.nFirst + 1};
        // Segment A of the F2xx/G2xx-type families; the 5xx/6xx and FRAM
        // parts keep their calibration in the descriptor, out of reach.
        l.calibration = !l.fram && l.locked.size == 64;
    }
    else
    {
        // With 256 bytes at 0x1000 and segments of 128, the locked part is 0x1080-0x10FF. An
        // information memory smaller than a segment is locked as a whole.
        const int32_t size = std::min(l.info_segment, l.info_size);
        if (size > 0)
            l.locked = {l.info_start + l.info_size - size, size};
        l.calibration = l.locked.size > 0;
    }

    // The table's RAM ranges where the layout has them all, else one range.
    l.ram_count = 0;
    // Start and total size must both match the table. A layout with RAM of its own gets the single
    // range below instead.
    if (known != nullptr && known->nRamRanges > 0 && known->ram[0].nFirst == l.ram_start)
    {
        int64_t total = 0;
        for (int i = 0; i < known->nRamRanges; ++i)
            total += known->ram[i].Size();
        if (total == l.ram_size)
        {
            for (int i = 0; i < known->nRamRanges; ++i)
            {
                const ChipRange& r = known->ram[i];
                // Before the first range is stored this refers to entry 0 just to be valid; the
                // test of ram_count keeps it from being used. A range of 0x1000 bytes at 0x1C00
                // followed by one at 0x2C00 is joined into one.
                address_range& last = l.ram_ranges[size_t(std::max(l.ram_count - 1, 0))];
                if (l.ram_count > 0 && last.end() == r.nFirst)
                    last.size += r.Size();  // adjacent ranges are one memory
                else
                    l.ram_ranges[size_t(l.ram_count++)] = {r.nFirst, r.Size()};
            }
        }
    }
    if (l.ram_count == 0 && l.ram_size > 0)
        l.ram_ranges[size_t(l.ram_count++)] = {l.ram_start, l.ram_size};

    l.bsl = known != nullptr && !known->bsl.Empty() ? address_range{known->bsl.nFirst, known->bsl.Size()}
                                                    : address_range{};
    l.peripherals = {0, l.descriptor ? 0x1000 : 0x200};
    // -1 stands for none in both fields: the lock methods and fallback_device_id test for a
    // negative value.
    l.jtag_signature = known != nullptr ? known->nJtagSignature : -1;
    l.id_word = known != nullptr ? known->nDeviceId : -1;
}

}  // namespace

// Returns the completed layout or throws with the reason. The memories and segment sizes are
// checked first because default_ram and add_model_facts calculate with them; the RAM can only be
// checked afterwards, when its ranges exist.
chip_layout checked_layout(const chip_layout& given)
{
    // The parameters are 64 bits wide so that the sum of a large start and size cannot wrap round
    // and pass the test.
    auto area_ok = [](int64_t start, int64_t size) {
        return start >= 0 && size > 0 && start + size <= kAddressSpace;
    };
    if (given.model.empty())
        throw std::runtime_error("The chip model has no name");
    for (char c : given.model)
        if (std::isspace(static_cast<unsigned char>(c)) || std::iscntrl(static_cast<unsigned char>(c)))
            throw std::runtime_error("A chip model name has no blanks or control characters");
    if (!area_ok(given.code_start, given.code_size))
        throw std::runtime_error("The code memory of " + given.model +
                                 " does not lie within the 1 MiB address space");
    // Some FRAM parts have no information memory at all.
    if (given.info_size != 0 && !area_ok(given.info_start, given.info_size))
        throw std::runtime_error("The information memory of " + given.model +
                                 " does not lie within the 1 MiB address space");
    if (overlaps(given.code_start, given.code_size, given.info_start, given.info_size))
        throw std::runtime_error("The code and information memories of " + given.model + " overlap");
    if (given.main_segment <= 0 || given.info_segment <= 0)
        throw std::runtime_error("Flash segments must have a positive size");
    chip_layout layout = given.ram_start < 0 ? default_ram(given) : given;
    if (layout.ram_size < 0)
        throw std::runtime_error("The RAM of " + given.model +
                                 " does not lie within the 1 MiB address space");
    add_model_facts(layout);
    // Only RAM is refused on the identification bytes. Code or information memory may cover them,
    // and identification() then reports none.
    const id_place id = identification_place(layout);
    for (int i = 0; i < layout.ram_count; ++i)
    {
        const address_range& r = layout.ram_ranges[size_t(i)];
        if (!area_ok(r.start, r.size))
            throw std::runtime_error("The RAM of " + given.model +
                                     " does not lie within the 1 MiB address space");
        if (overlaps(r.start, r.size, layout.code_start, layout.code_size) ||
            overlaps(r.start, r.size, layout.info_start, layout.info_size))
            throw std::runtime_error("The RAM of " + given.model + " overlaps its flash");
        if (overlaps(r.start, r.size, id.start, id.size))
        {
            char where[48];
            std::snprintf(where, sizeof where, "0x%04X-0x%04X", id.start, id.start + id.size - 1);
            throw std::runtime_error("The RAM of " + given.model + " overlaps its identification bytes at " +
                                     where);
        }
    }
    return layout;
}

// Throws what checked_layout throws, before any memory is made. Code and information memory start
// erased and RAM starts as zeros.
chip_state new_chip(const chip_layout& given)
{
    const chip_layout layout = checked_layout(given);
    chip_state chip;
    chip.has_chip = true;
    chip.layout = layout;
    chip.code.assign(static_cast<size_t>(layout.code_size), 0xFF);
    chip.info.assign(static_cast<size_t>(layout.info_size), 0xFF);
    // The block is as large as all RAM ranges together, which the offsets in areas_of rely on.
    chip.ram.assign(static_cast<size_t>(layout.ram_size), 0x00);
    // Factory calibration: any bytes but blank ones, the same on every
    // fresh chip so tests can compare them.
    if (layout.calibration)
    {
        // The calibration fills the whole locked segment, so its place in the information block is
        // the distance between the two starts.
        const int32_t first = layout.locked.start - layout.info_start;
        for (int32_t i = 0; i < layout.locked.size; ++i)
        {
            // The bytes run 0x5A, 0x7F, 0xA4 and so on, cut to 8 bits.
            uint8_t value = static_cast<uint8_t>(0x5A + 37 * i);
            chip.info[static_cast<size_t>(first + i)] = value == 0xFF ? 0x00 : value;
        }
    }
    // Comes last because it reads the reset vector and the RAM ranges of the finished chip. Where
    // the code memory holds the vector, it is still blank and the program counter becomes 0xFFFF.
    chip.reset_registers();
    return chip;
}

// One typical voltage for each level. Each lies in the band that supply_kind_of gives the same
// level, so turning a level into millivolts and back must keep it; mind this when changing either.
int32_t supply_voltage(supply_kind kind)
{
    switch (kind)
    {
    case supply_kind::none: return 0;
    case supply_kind::low: return 1500;
    case supply_kind::ok: return 3300;
    case supply_kind::high: return 5800;
    }
    // Reached only by a value outside the enumeration.
    return 0;
}

// A voltage set on the chip goes before the level's typical one, except that a supply of none
// reads 0 whatever was set. A supply_mv of 0 or less means that no voltage was set.
int32_t supply_voltage(const chip_state& chip)
{
    return chip.supply_mv > 0 && chip.supply != supply_kind::none ? chip.supply_mv
                                                                  : supply_voltage(chip.supply);
}

// Each limit belongs to the band above it: 999 is none, 1000 and 1699 are low, 1700 and 5599 are
// ok, and 5600 is high.
supply_kind supply_kind_of(int32_t millivolts)
{
    if (millivolts < 1000)
        return supply_kind::none;
    if (millivolts < 1700)
        return supply_kind::low;
    return millivolts < 5600 ? supply_kind::ok : supply_kind::high;
}

int32_t supply_state_code(int32_t millivolts)
{
    return supply_state_code(supply_kind_of(millivolts));
}

int32_t supply_state_code(supply_kind kind)
{
    switch (kind)
    {
    case supply_kind::none: return MSP430_SUPPLY_NONE;
    case supply_kind::low: return MSP430_SUPPLY_LOW;
    case supply_kind::ok: return MSP430_SUPPLY_OK;
    case supply_kind::high: return MSP430_SUPPLY_HIGH;
    }
    return MSP430_SUPPLY_NONE;
}

// The name must match exactly, in lower case. When it does not, kind keeps its value and the
// result is false.
bool parse_supply_name(const std::string& name, supply_kind& kind)
{
    // A new level has to be added to this list as well as to supply_name, or its name will be
    // printed but not accepted.
    for (supply_kind k : {supply_kind::none, supply_kind::low, supply_kind::ok, supply_kind::high})
    {
        if (name == supply_name(k))
        {
            kind = k;
            return true;
        }
    }
    return false;
}

const char* supply_name(supply_kind kind)
{
    switch (kind)
    {
    case supply_kind::none: return "none";
    case supply_kind::low: return "low";
    case supply_kind::ok: return "ok";
    case supply_kind::high: return "high";
    }
    return "none";
}

const char* probe_kind_name(probe_kind kind)
{
    return kind == probe_kind::ez_fet ? "ez-fet" : "msp-fet";
}

// Compares with the names probe_kind_name gives, so what is printed can be read back. An unknown
// name leaves kind as it was.
bool parse_probe_kind(const std::string& name, probe_kind& kind)
{
    for (probe_kind k : {probe_kind::msp_fet, probe_kind::ez_fet})
        if (name == probe_kind_name(k))
        {
            kind = k;
            return true;
        }
    return false;
}

}  // namespace msp430sim
