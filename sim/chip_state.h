#pragma once
// The simulated probe and chip as they persist between runs: the chip's
// flash and RAM, its CPU, its board supply, the probe's firmware and supply,
// the fuse, the last reset, pending injected failures and the trace switch.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "devicedb.h"
#include "memory_block.h"

namespace msp430sim {

// A range of addresses: [start, start + size).
struct address_range
{
    int32_t start = 0;
    int32_t size = 0;  // 0: there is none

    int64_t end() const { return int64_t(start) + size; }
    bool contains(int64_t address) const { return address >= start && address < end(); }
};

constexpr int kMaxRamRanges = 3;

// Where the chip's memories lie. The first part is what the state file
// keeps; the facts after it follow from the model and are not stored:
// checked_layout sets them from the table of parts (chipcatalog.h) for a
// chip it knows, else by the general rules.
struct chip_layout
{
    std::string model;  // as the user named it, e.g. "MSP430F1211"
    int32_t code_start = 0;
    int32_t code_size = 0;
    int32_t info_start = 0;
    int32_t info_size = 0;  // 0: the chip has no information memory
    int32_t main_segment = 512;
    int32_t info_segment = 64;
    int32_t ram_start = -1;  // -1: the default RAM of the layout (see default_ram)
    int32_t ram_size = 0;    // the bytes of all RAM ranges together

    bool fram = false;         // written byte by byte, erased exactly as asked
    bool descriptor = false;   // identified by a device descriptor at 0x1A00 (5xx, 6xx, FRAM)
    address_range locked;      // the protectable information segment; size 0: none
    bool calibration = false;  // the factory keeps clock calibration in it
    std::array<address_range, kMaxRamRanges> ram_ranges{};  // in address order, ram_size bytes
    int ram_count = 0;
    address_range bsl;            // boot-loader memory: read-only
    address_range peripherals;    // read as 0x00; writes have no effect
    int32_t jtag_signature = -1;  // FRAM: where 0x55 0x55 0x55 0x55 locks JTAG; -1: none
    int32_t id_word = -1;         // the word the table gives at the id's place; -1: from the name
    // The id word (the library's version) a chip carries where its part is
    // made with more than one (MSP430F169: 0x69F1 or 0x6CF1); -1: the part's
    // first, as the device database lists them.
    int32_t id_version = -1;
};

// The board's own supply as the probe measures it.
enum class supply_kind
{
    none,
    low,
    ok,
    high
};

struct reset_record
{
    bool done = false;
    int32_t method = 0;
    int32_t execute = 0;
    int32_t release = 0;
};

// The kind of probe: an MSP-FET (or the older USB FET) can blow the JTAG
// fuse of every family; an eZ-FET, the probe of the LaunchPads, cannot
// blow it on the 1xx/2xx/4xx families.
enum class probe_kind
{
    msp_fet,
    ez_fet
};

// Interface value of a connection that has not chosen one.
constexpr int32_t kNoInterface = -1;

// The settings of the last program's connection, as it left them; kept only
// to be shown (each process opens its own connection).
struct connection_record
{
    bool open = false;
    int32_t interface = kNoInterface;  // else the value of Configure(8, value)
    bool locked_writable = false;
    bool device_open = false;

    bool operator==(const connection_record&) const = default;
};

// A block of read-only identification bytes: the device id in the boot ROM
// of the first families (0x0FF0 high byte, 0x0FF1 low byte), the device
// descriptor of chips whose information memory starts at 0x1800 (0x1A04 low,
// 0x1A05 high).
struct id_block
{
    int32_t start = 0;
    std::vector<uint8_t> bytes;  // empty: the chip has none (its place is taken)
};

constexpr int kRegisterCount = 16;
enum : int
{
    kPc = 0,
    kSp = 1,
    kSr = 2
};

struct chip_state
{
    bool has_chip = false;
    chip_layout layout;
    memory_block code;  // code_size bytes
    memory_block info;  // info_size bytes
    memory_block ram;   // ram_size bytes

    // The CPU: halted by every debugger access, running after Run or a reset
    // that lets it go. It executes no instructions, so registers only change
    // when a reset or a client sets them.
    bool cpu_running = false;
    std::array<int32_t, kRegisterCount> registers{};

    supply_kind supply = supply_kind::none;
    int32_t supply_mv = 0;  // the board's supply in mV where set as a level; 0: the kind's
    int32_t probe_vcc = 0;  // mV the probe drives onto the target, 0 = off
    probe_kind probe = probe_kind::msp_fet;
    bool firmware_current = true;  // false: the open call reports version -1
    bool fuse_blown = false;
    reset_record last_reset;
    connection_record last_connection;
    // Operation name (with the MSP430_ prefix) -> the call, counted from
    // now, that fails.
    std::map<std::string, int32_t> pending_failures;
    bool trace = false;
    // trace=traffic: the bytes that cross the probe are counted (those moved
    // by MSP430_Memory, the signatures of MSP430_VerifyMem and
    // MSP430_EraseCheck), and the trace lines of calls that moved bytes say
    // how many. Over the boot loader: the data of its read and write
    // commands and the CRC words it sends.
    bool trace_traffic = false;
    // Bytes that crossed the probe since the chip was made, while
    // trace_traffic was on.
    uint64_t traffic_written = 0;
    uint64_t traffic_read = 0;
    // The boot loader's serial line, while trace_traffic was on: the bytes
    // the host sent and those the loader answered with, and the time they
    // took on the wire at the rate of each (11 bits a byte, 8E1), in µs.
    uint64_t line_to_loader = 0;
    uint64_t line_from_loader = 0;
    uint64_t line_micros = 0;

    // The locked information segment: [first, first + size); size 0: none.
    int32_t locked_first() const { return layout.locked.start; }
    int32_t locked_size() const { return layout.locked.size; }

    // True when every byte of [address, address + length) is flash (or FRAM).
    bool is_flash(int64_t address, int64_t length) const;
    // The byte at a flash address; only valid where is_flash holds.
    uint8_t& at(int32_t address);
    uint8_t at(int32_t address) const;

    // The device id the chip reports, and where it can be read.
    uint16_t device_id() const;
    // The id code the debug library reads from the chip: the words at 0x0FF0
    // and the fuses on the first families, the device descriptor on the
    // later ones (fab, self and fuses are then the library's own 0x55).
    DeviceDbId id_code() const;
    uint16_t fallback_device_id() const;
    id_block identification() const;

    // The memory areas are flash, RAM, the identification bytes, the boot
    // loader and the peripherals; every other address holds nothing.
    // read(address, value) gives an area's byte (false elsewhere); cell is
    // a flash or RAM byte that can be set directly (nullptr elsewhere).
    bool read(int64_t address, uint8_t& value) const;
    uint8_t* cell(int64_t address);
    bool is_ram(int64_t address) const;

    // The same for whole ranges, at the cost of the bytes they span.
    // readable: every byte lies in a memory area; writable: every byte is
    // flash or RAM.
    bool readable(int64_t address, int64_t length) const;
    bool writable(int64_t address, int64_t length) const;
    // Reads the range as the debug interface does: addresses that hold
    // nothing read 0xFF. Returns whether every byte lay in a memory area.
    bool read(int64_t address, uint8_t* out, int64_t length) const;
    // Whether every byte of the range's memory areas equals expected's byte
    // at the same offset (0xFF everywhere for nullptr: the blank check), as
    // the probe compares them: by a signature per memory area, stopping at
    // the first area that differs. Addresses that hold nothing do not
    // count. Counts what crossed the probe while trace_traffic is on.
    bool verify(int64_t address, const uint8_t* expected, int64_t length);
    // Writes the range as the CPU and the memory controllers do: RAM and
    // FRAM take the bytes, flash cells keep old AND new, the locked segment
    // is left alone while spare_locked holds, and everything else ignores
    // the write.
    void program(int64_t address, const uint8_t* bytes, int64_t length, bool spare_locked = false);
    // Sets the flash (or FRAM) bytes of a range, e.g. erased to 0xFF.
    void fill_flash(int64_t address, int64_t length, uint8_t value);

    // A segment erase of the range: on flash every segment it touches
    // (512-byte main segments on 512-byte boundaries, information segments
    // of their size), sparing the locked one while spare_locked holds; on
    // FRAM exactly the range's bytes.
    void erase_segments(int64_t address, int64_t length, bool spare_locked);
    // Erases the whole code memory and/or information memory; FRAM first
    // clears 0xFF80-0xFFFF (the JTAG and boot-loader signatures).
    void erase_memories(bool code_memory, bool info_memory, bool spare_locked);
    // What the library's JTAG lock writes on an FRAM chip: 0x55 0x55 0x55
    // 0x55 at its JTAG signature. Nothing on flash chips.
    void write_jtag_lock();
    // Whether an FRAM chip's JTAG signature holds that lock, however it got
    // there: the chip locks JTAG at its next boot.
    bool holds_jtag_lock() const;
    // An FRAM chip's JTAG password: 0xAAAA at its JTAG signature, the
    // password's length in words after it, and the password's words from
    // the signature + 8 on. password_words is the password as the library
    // takes it, hexadecimal digits of whole words, most significant first;
    // empty removes the lock. False (and nothing written) on a chip that
    // cannot hold one or for words that are no password.
    bool write_password_lock(const std::string& password_words);
    // The password an FRAM chip asks for before JTAG opens (as above); empty
    // when it asks for none.
    std::string password_lock() const;

    // What a reset leaves in the registers: PC from the reset vector at
    // 0xFFFE, SP at the top of RAM, SR and the rest cleared.
    void reset_registers();
};

// The information segment size of a model: the table's for a chip it knows
// (1 on FRAM); else 128 bytes on the first families (names beginning
// MSP430F1 or MSP430F4, case ignored) and wherever the information memory
// is 512 bytes long, else 64.
int32_t default_info_segment(const std::string& model, int32_t info_size);

// The layout of a chip of the table of parts, as a fresh chip has it: the
// code window and information memory of tardev.ini, segments and RAM;
// false for a model the table does not know.
bool catalog_layout(const std::string& model, chip_layout& layout);

// The device id of a model name: the first run of digits after the name's
// letters, read as hexadecimal and filled up to four digits with F in front
// (MSP430G2553 -> 0x2553, MSP430F149 -> 0xF149, MSP430F5529 -> 0x5529);
// 0xFFFF when the name has no digits.
uint16_t model_device_id(const std::string& model);

// The RAM of a layout that does not give one: the table's for a chip it
// knows (all its ranges). Else from 0x1C00 on chips whose information
// memory starts at 0x1800 or higher, else from 0x0200; code
// size / 32 bytes rounded up to whole 256 bytes, at least 256 and at most
// 4096, cut short before any flash or identification bytes (a chip named
// MYCHIP with the code memory of an MSP430G2553: 0x0200-0x03FF).
// ram_start/ram_size of the result are set.
chip_layout default_ram(chip_layout layout);

// The layout as a chip has it: checked for sanity (else std::runtime_error
// with the reason), with its default RAM when it gives none and with the
// facts of its model.
chip_layout checked_layout(const chip_layout& layout);

// A fresh chip of the given layout: all flash erased but for the factory
// calibration bytes in the locked segment where the chip has them, RAM
// cleared, CPU halted after a reset. Checks the layout's sanity and throws std::runtime_error with the
// reason when it does not hold.
chip_state new_chip(const chip_layout& layout);

// The measured external voltage (mV) and the supply state code of the board.
int32_t supply_voltage(supply_kind kind);
int32_t supply_state_code(supply_kind kind);
// The board's supply as the probe measures it, a level set in mV included.
int32_t supply_voltage(const chip_state& chip);
// The supply state the library reports for a measured voltage: none below
// 1000 mV, low below 1700 mV, too high from 5600 mV.
int32_t supply_state_code(int32_t millivolts);
// The kind a measured voltage falls under.
supply_kind supply_kind_of(int32_t millivolts);
const char* supply_name(supply_kind kind);
// The kind whose supply_name is name; false for any other text.
bool parse_supply_name(const std::string& name, supply_kind& kind);

// "msp-fet" or "ez-fet", and back.
const char* probe_kind_name(probe_kind kind);
bool parse_probe_kind(const std::string& name, probe_kind& kind);

}  // namespace msp430sim
