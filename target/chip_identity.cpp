/*
 * Compares the chip on the probe with the part the user chose, either from the device record the
 * library filled or from an id code a loader read itself. Both ways look up an entry of the device
 * database, require its description to be among the chosen part's entries, and require its main
 * memory to hold the whole code window. The answer comes back as a ChipIdentity. With neither
 * bFailed nor bMismatch set, the chip either passed or could not be compared, as with a part that
 * has no entries.
 */
#include "chip_identity.h"

#include <cstdio>
#include <cstring>

#include "chipcatalog.h"
#include "devicedb.h"
#include "msp430_values.h"
#include "targetloader.h"

namespace {

// Reads a little-endian number of up to four bytes: 34 12 gives 0x1234. The cast to unsigned char
// keeps a byte of 0x80 or more from being sign-extended over the higher bits. There is no bounds
// check, so the caller must first make sure the record is long enough.
uint32_t Field(const char* pRecord, int32_t nOffset, int32_t nWidth)
{
    uint32_t nValue = 0;
    for (int32_t i = 0; i < nWidth; ++i)
        nValue |= uint32_t(static_cast<unsigned char>(pRecord[nOffset + i])) << (8 * i);
    return nValue;
}

// Pads to at least four digits and grows beyond that: 512 gives 0x0200 and 65536 gives 0x10000.
std::string Hex(int64_t nValue)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%04llX", static_cast<long long>(nValue));
    return text;
}

// "an MSP430...", "an RF430...", "a CC430...".
std::string WithArticle(const std::string& strName)
{
    return (strName.starts_with("C") || strName.starts_with("c") ? "a " : "an ") + strName;
}

// The entry the record names: the one at its position when the description
// agrees (a library of another release may order its entries otherwise),
// else the first of that description; -1: none.
int EntryOfRecord(int nId, const std::string& strDescription)
{
    if (const DeviceDbEntry* entry = DeviceDbAt(nId); entry != nullptr && strDescription == entry->szDescription)
        return nId;
    for (int i = 0; i < DeviceDbSize(); ++i)
        if (strDescription == DeviceDbAt(i)->szDescription)
            return i;
    return -1;
}

// Compares descriptions and not positions, so entries that share one description count as the
// same.
bool IsPartsEntry(const DeviceDbPart& part, const std::string& strDescription)
{
    for (int i = 0; i < part.nEntries; ++i)
        if (strDescription == DeviceDbAt(part.entries[i])->szDescription)
            return true;
    return false;
}

// The first part of the catalogue whose entries hold that one.
std::string PartOfEntry(int nIndex)
{
    for (const ChipFacts* p = ChipCatalogBegin(); p != ChipCatalogEnd(); ++p)
        if (const DeviceDbPart* part = FindDeviceDbPart(p->szName); part && DeviceDbPartHasEntry(*part, nIndex))
            return p->szName;
    return {};
}

}  // namespace

bool CanCheckChipIdentity(const std::string& strModel)
{
    const DeviceDbPart* part = FindDeviceDbPart(strModel);
    return part != nullptr && part->nEntries > 0;
}

ChipIdentity CheckChipIdentity(const char* pRecord, int32_t nCount, const std::string& strModel,
                               int64_t nCodeFirst, int64_t nCodeLast)
{
    ChipIdentity identity;
    // Our boot loader library names the part it was told or a loader; it
    // checks the chip's id itself before it erases or writes.
    TellTargetChosenPart(strModel);
    // Returns with both flags clear and no name found, so the caller goes on and the loader's own
    // check decides.
    if (LoadedTargetIsBootLoader())
        return identity;
    // The record has to reach through the four bytes of the main memory's end address, which is
    // read below.
    constexpr int32_t kNeeded = MSP430_DEVICE_MAIN_END + 4;
    // The order matters: the pointer and the count are tested before Field touches the first
    // bytes.
    if (pRecord == nullptr || nCount < kNeeded || Field(pRecord, 0, 2) != MSP430_DEVICE_RECORD_MAGIC)
    {
        identity.bFailed = true;
        identity.strText = "The chip on the probe could not be identified: the library's device record is not readable.";
        return identity;
    }
    // One byte longer than the field and zeroed, so the name is terminated even when it fills the
    // field completely.
    char name[MSP430_DEVICE_NAME_SIZE + 1] = {};
    std::memcpy(name, pRecord + MSP430_DEVICE_NAME, MSP430_DEVICE_NAME_SIZE);
    identity.strFound = name;
    const int nEntry = EntryOfRecord(static_cast<int>(Field(pRecord, MSP430_DEVICE_ID, 2)), identity.strFound);
    identity.strFoundPart = nEntry >= 0 ? PartOfEntry(nEntry) : std::string();

    const DeviceDbPart* part = FindDeviceDbPart(strModel);
    if (part == nullptr || part->nEntries == 0)
        return identity;
    const std::string strChosen = part->szName;
    const std::string strIs = "The chip on the probe is not " + WithArticle(strChosen) +
                              ": the library identifies it as " + identity.strFound;
    // Set in advance and cleared only at the end, so both early returns below report a mismatch.
    identity.bMismatch = true;
    if (!IsPartsEntry(*part, identity.strFound))
    {
        identity.strText = strIs + (nEntry < 0 ? ", which is no entry of the device database here." : ".");
        return identity;
    }
    const int64_t nMainFirst = Field(pRecord, MSP430_DEVICE_MAIN_START, 2);
    const int64_t nMainLast = Field(pRecord, MSP430_DEVICE_MAIN_END, 4);
    // Both ranges include their last address. A part with code 0xE000-0xFFFF fails on a chip with
    // main memory 0xF000-0xFFFF, even when the description fits.
    if (nCodeFirst < nMainFirst || nCodeLast > nMainLast)
    {
        identity.strText = strIs + ", whose main memory " + Hex(nMainFirst) + "-" + Hex(nMainLast) +
                           " does not hold the " + strChosen + "'s code " + Hex(nCodeFirst) + "-" +
                           Hex(nCodeLast) + ".";
        return identity;
    }
    identity.bMismatch = false;
    return identity;
}

ChipIdentity CheckChipIdCode(const DeviceDbId& code, bool bFusesKnown, const std::string& strModel,
                             int64_t nCodeFirst, int64_t nCodeLast)
{
    ChipIdentity identity;
    const DeviceDbPart* part = FindDeviceDbPart(strModel);
    // This first lookup uses the code as given and serves to name the chip; the decision is made
    // in the loop below.
    const int nFirst = DeviceDbFind(code);
    if (const DeviceDbEntry* entry = DeviceDbAt(nFirst))
    {
        identity.strFound = entry->szDescription;
        identity.strFoundPart = PartOfEntry(nFirst);
    }
    if (part == nullptr || part->nEntries == 0)
        return identity;
    // With known fuses the loop runs once, with the value read; otherwise it tries all 256 values
    // until one fits. The counter is an int because a uint8_t would wrap from 0xFF to 0 and never
    // end the loop.
    for (int nFuses = bFusesKnown ? code.nFuses : 0; nFuses <= (bFusesKnown ? code.nFuses : 0xFF); ++nFuses)
    {
        DeviceDbId chip = code;
        chip.nFuses = static_cast<uint8_t>(nFuses);
        const DeviceDbEntry* entry = DeviceDbAt(DeviceDbFind(chip));
        if (entry != nullptr && !entry->bLegacy && IsPartsEntry(*part, entry->szDescription) &&
            entry->main.Contains(nCodeFirst, nCodeLast))
        {
            // Replaces the name of the first lookup, which may have been made with fuses that were
            // not known, by the entry that really fits.
            identity.strFound = entry->szDescription;
            return identity;
        }
    }
    // Reached only when no fuse setting tried gave an entry of the chosen part that holds its
    // code.
    identity.bMismatch = true;
    identity.strText = "The chip on the probe is not " + WithArticle(part->szName) + ": its id code " +
                       Hex(code.nVersion) +
                       (identity.strFound.empty() ? std::string(" is no entry of the device database here.")
                                                  : " is that of " + identity.strFound + ".");
    return identity;
}
