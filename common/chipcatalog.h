#pragma once
// What is known of every flash and FRAM part beyond its two windows in
// tardev.ini: the memory kind, the flash segments, the protected information
// segment, RAM, boot loader, signatures and device id. Compiled in from the
// table of parts (chipcatalog_data.inc, written by data/gen_chipcatalog.py),
// so a lookup costs no file access. Users may add chips of their own to
// tardev.ini: a name that is not here is "unknown", and callers fall back to
// their general rules.

#include <cstdint>
#include <string_view>

enum class ChipMemory
{
    Flash,
    Fram
};

// An address range, both ends included; nLast < nFirst: there is none.
struct ChipRange
{
    int32_t nFirst;
    int32_t nLast;

    bool Empty() const { return nLast < nFirst; }
    int32_t Size() const { return Empty() ? 0 : nLast - nFirst + 1; }
    bool Contains(int64_t nAddress) const { return nAddress >= nFirst && nAddress <= nLast; }
};

struct ChipFacts
{
    // Upper case, as the vendor writes it. Held in place rather than pointed
    // to: a table without pointers needs no relocation when a program or the
    // simulator library is loaded, and stays in shared read-only pages.
    char szName[16];
    ChipMemory memory;
    int32_t nCodeRanges;
    ChipRange code[2];  // the code ranges, without vectors and signatures
    ChipRange window;   // first code address to the end of the vectors or of the last code range
    ChipRange info;     // empty: no information memory
    int32_t nInfoSegments;
    int32_t nInfoSegmentSize;  // FRAM: 1 (written and erased byte by byte)
    ChipRange locked;          // the protected information segment; empty: none
    int32_t nMainSegment;      // bytes per main flash segment; FRAM: 1
    int32_t nRamRanges;
    ChipRange ram[3];  // in address order
    ChipRange bsl;     // boot-loader memory; empty: none listed
    ChipRange vectors;
    int32_t nJtagSignature;  // FRAM: where 0x5555 0x5555 locks JTAG; -1: none
    int32_t nDeviceId;       // the word read at the device id's place; -1: not known

    bool IsFram() const { return memory == ChipMemory::Fram; }
    // The flash parts with a 64-byte protected segment (segment A of the
    // F2xx/G2xx families and their kin) leave the factory with their clock
    // calibration in it; no file holds a copy.
    bool HasFactoryCalibration() const { return !IsFram() && locked.Size() == 64; }
    // The later families (5xx/6xx, FRAM) carry a device descriptor whose id
    // word lies at 0x1A04; the first ones keep theirs at the top of the boot
    // ROM, 0x0FF0, high byte first.
    bool HasDescriptor() const { return IsFram() || info.nFirst >= 0x1800; }
    int32_t DeviceIdAddress() const { return HasDescriptor() ? 0x1A04 : 0x0FF0; }
};

// The part of that name (letter case ignored); nullptr when it is unknown.
const ChipFacts* FindChip(std::string_view strName);

// Every part, sorted by name.
const ChipFacts* ChipCatalogBegin();
const ChipFacts* ChipCatalogEnd();
