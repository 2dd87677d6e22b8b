#pragma once
// Is the chip on the probe the part the user chose? The library identifies
// the chip when it opens it (its id code against its device database) and
// reports the entry it found in the device record MSP430_Identify fills: the
// entry's position, its description and its main memory. The chosen part
// passes when that entry is one of its own (or its family's, which covers
// it) and the entry's main memory holds the chosen code window. A session
// that went on with another chip would erase and write it by the wrong
// part's memory map.

#include <cstdint>
#include <string>

#include "devicedb.h"

struct ChipIdentity
{
    // The record could not be read: nothing is known of the chip, and the
    // session must not go on (whatever /anydevice says).
    bool bFailed = false;
    // The chip is not the chosen part (or its main memory does not hold the
    // chosen code window).
    bool bMismatch = false;
    // The record's name: the library's entry ("MSP430G2xx3").
    std::string strFound;
    // A part of the catalogue the entry found is one of ("" when there is
    // none): what the chip's own facts (its JTAG signature) are looked up by.
    std::string strFoundPart;
    // On a failure or a mismatch: "The chip on the probe is not an
    // MSP430F149: the library identifies it as MSP430F133."
    std::string strText;
};

// Whether the device database has an entry to compare the part with: every
// flash and FRAM part of the catalogue but the few the library cannot
// identify, and no part of a user's own.
bool CanCheckChipIdentity(const std::string& strModel);

// Compares the device record the library filled when it identified the chip
// (nCount bytes at pRecord, as MSP430_Identify copied them) with the chosen
// part and its code window (nCodeFirst to nCodeLast).
ChipIdentity CheckChipIdentity(const char* pRecord, int32_t nCount, const std::string& strModel,
                               int64_t nCodeFirst, int64_t nCodeLast);

// For a loader that reads the chip's id code itself (the serial boot
// loader: the words at 0x0FF0 or the device descriptor): the same rule as
// the library's identification. A loader that cannot read the fuses
// (bFusesKnown false) passes a chip that any fuse setting would make the
// chosen part, as the id words alone cannot tell an F133 from an F149.
ChipIdentity CheckChipIdCode(const DeviceDbId& code, bool bFusesKnown, const std::string& strModel,
                             int64_t nCodeFirst, int64_t nCodeLast);
