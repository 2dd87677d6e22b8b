#pragma once
// The vendor debug library's device database as our own table
// (devicedb_data.inc, written by data/gen_devicedb.py from the library's
// release): every entry the library can identify a chip as, in the library's
// order, and for every flash and FRAM part of the chip catalogue the entries
// a chip of it is identified as and the id bytes a genuine chip carries.
//
// The library reads an id code from the chip (the first families: the words
// at 0x0FF0 and the fuses; the later ones: the device descriptor) and takes
// the first entry, in key order, whose masked compare matches. The entry's
// position is the id its device record reports; the record's facts are the
// entry's.

#include <cstdint>
#include <string_view>

// The fields of an id code, and of the masks applied to it, as the library
// compares them.
struct DeviceDbId
{
    uint16_t nVersion;
    uint16_t nSubversion;
    uint8_t nRevision;
    uint8_t nMaxRevision;  // in a mask: compares revision as a range up to the code's maxRevision
    uint8_t nFab;
    uint16_t nSelf;
    uint8_t nConfig;
    uint8_t nFuses;
    uint32_t nActivationKey;
};

// An address range, both ends included; nLast < nFirst: there is none.
struct DeviceDbArea
{
    int32_t nFirst;
    int32_t nLast;

    bool Empty() const { return nLast < nFirst; }
    bool Contains(int64_t nFirstAddress, int64_t nLastAddress) const
    {
        return !Empty() && nFirstAddress >= nFirst && nLastAddress <= nLast;
    }
};

enum class DeviceDbCpu : uint8_t
{
    Cpu,
    CpuX,
    CpuXv2,
    ArmCpu
};

struct DeviceDbEntry
{
    char szDescription[32];  // the record's name
    DeviceDbId code;
    DeviceDbId mask;
    uint8_t nEmulation;     // EMEX_* level
    uint8_t nClockControl;  // GCC_*, as the database gives it (the record reports 3 as 1)
    uint16_t nVccMin;       // mV
    uint16_t nVccMax;
    uint16_t nVccFlashMin;  // the least supply flash is written at
    bool bTestVpp;          // a TEST/VPP pin of its own
    bool bFram;
    bool bLegacy;  // an entry the library refuses to open ("Legacy")
    DeviceDbCpu cpu;
    uint8_t nBits;             // 16 or 20
    uint32_t nMainSegment;     // bytes per main memory segment
    DeviceDbArea main;         // the last main area
    DeviceDbArea info;         // the first information area
    DeviceDbArea bsl;          // the last boot-loader area
    DeviceDbArea ram;          // the first RAM area
    DeviceDbArea ram2;         // the second RAM area
    DeviceDbArea usbRam;       // USB RAM, which the record counts as RAM
    DeviceDbArea lcd;
};

constexpr int kDeviceDbMaxPartEntries = 4;

struct DeviceDbPart
{
    char szName[16];  // as in the chip catalogue
    int32_t nEntries;  // 0: the library identifies no chip as this part
    int16_t entries[kDeviceDbMaxPartEntries];  // the part's own entries or its family's
    int32_t nIds;      // the distinct id words a genuine chip carries
    DeviceDbId ids[kDeviceDbMaxPartEntries];    // the first is a fresh chip's
    int16_t idEntries[kDeviceDbMaxPartEntries];  // the entry each id is identified as
};

// The library's compare of a chip's id code with an entry.
bool DeviceDbMatches(const DeviceDbEntry& entry, const DeviceDbId& chip);

// The position of the entry the library identifies the id code as; -1: none.
int DeviceDbFind(const DeviceDbId& chip);

// The entry at that position; nullptr when there is none.
const DeviceDbEntry* DeviceDbAt(int nIndex);
int DeviceDbSize();

// The part of that name (letter case ignored); nullptr when it is not a
// flash or FRAM part of the catalogue.
const DeviceDbPart* FindDeviceDbPart(std::string_view strName);

// Whether the entry at that position is one of the part's.
bool DeviceDbPartHasEntry(const DeviceDbPart& part, int nIndex);
