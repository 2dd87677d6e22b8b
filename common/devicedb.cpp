/*
 * Identifies a chip by scanning a constant table for the first entry whose masked id code fits,
 * and finds catalogue parts by name in a second table. One include fills both tables, giving its
 * entries or its parts depending on the macro defined around it. A position in the entry table is
 * the common currency: DeviceDbFind returns it, DeviceDbAt turns it back into an entry, and a part
 * lists its entries by it.
 */
#include "devicedb.h"

#include <algorithm>
#include <iterator>

#include "asciicase.h"

namespace {

const DeviceDbEntry kEntries[] = {
#define DEVICEDB_ENTRIES
#include "devicedb_data.inc"
#undef DEVICEDB_ENTRIES
};

// Must stay sorted by name with letter case ignored, as FindDeviceDbPart does a binary search
// here.
const DeviceDbPart kParts[] = {
#define DEVICEDB_PARTS
#include "devicedb_data.inc"
#undef DEVICEDB_PARTS
};

bool LessNoCase(std::string_view a, std::string_view b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(ToUpperAscii(x)) < static_cast<unsigned char>(ToUpperAscii(y));
    });
}

}  // namespace

bool DeviceDbMatches(const DeviceDbEntry& entry, const DeviceDbId& chip)
{
    const DeviceDbId& code = entry.code;
    const DeviceDbId& mask = entry.mask;
    bool bRevision = (chip.nRevision & mask.nRevision) == code.nRevision;
    // With both revision masks 0xFF, code revision 0x10 and code maximum 0x20, revisions 0x10 to
    // 0x20 match; with a zero maximum mask only 0x10 does.
    if (mask.nMaxRevision != 0)
        bRevision = (chip.nRevision & mask.nRevision) >= code.nRevision &&
                    (chip.nRevision & mask.nMaxRevision) <= code.nMaxRevision;
    return (chip.nVersion & mask.nVersion) == code.nVersion &&
           (chip.nSubversion & mask.nSubversion) == code.nSubversion && bRevision &&
           (chip.nFab & mask.nFab) == code.nFab && (chip.nSelf & mask.nSelf) == code.nSelf &&
           (chip.nConfig & mask.nConfig) == code.nConfig && (chip.nFuses & mask.nFuses) == code.nFuses &&
           (chip.nActivationKey & mask.nActivationKey) == code.nActivationKey;
}

int DeviceDbFind(const DeviceDbId& chip)
{
    const auto it = std::find_if(std::begin(kEntries), std::end(kEntries),
                                 [&](const DeviceDbEntry& entry) { return DeviceDbMatches(entry, chip); });
    return it == std::end(kEntries) ? -1 : static_cast<int>(it - std::begin(kEntries));
}

const DeviceDbEntry* DeviceDbAt(int nIndex)
{
    return nIndex >= 0 && nIndex < DeviceDbSize() ? &kEntries[nIndex] : nullptr;
}

int DeviceDbSize()
{
    return static_cast<int>(std::size(kEntries));
}

const DeviceDbPart* FindDeviceDbPart(std::string_view strName)
{
    const auto it = std::lower_bound(std::begin(kParts), std::end(kParts), strName,
                                     [](const DeviceDbPart& part, std::string_view name) {
                                         return LessNoCase(part.szName, name);
                                     });
    // The search stops at the first part not below the name, which may be a later one; it is the
    // right one only if the name is not below it either.
    return it != std::end(kParts) && !LessNoCase(strName, it->szName) ? &*it : nullptr;
}

bool DeviceDbPartHasEntry(const DeviceDbPart& part, int nIndex)
{
    return std::find(part.entries, part.entries + part.nEntries, nIndex) != part.entries + part.nEntries;
}
