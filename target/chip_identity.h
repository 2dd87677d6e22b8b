#pragma once
// Is the chip on the probe the part the user chose? Every part carries a
// device id word at a fixed place (the top of the boot ROM on the first
// families, the device descriptor on the later ones), and the catalog knows
// each part's. A session that went on with another chip would erase and
// write that chip by the wrong part's memory map.

#include <cstdint>
#include <string>

#include "targetops.h"

struct ChipIdentity
{
    // Set only when the id was read and is not the chosen part's; parts
    // whose id is not known, and ids that cannot be read, pass.
    bool bMismatch = false;
    uint16_t nFound = 0;
    // On a mismatch: "The chip on the probe is not an MSP430F6779: its device
    // id 0x8139 is that of MSP430F5529."
    std::string strText;
};

// Whether the catalog knows the part's id: only then is there anything to
// read and compare.
bool CanCheckChipIdentity(const std::string& strModel);

// Reads the id through the open connection (one read of two bytes). A read
// that fails is no mismatch; its error is taken so that it is not mistaken
// for a later call's.
ChipIdentity CheckChipIdentity(const TargetOps& ops, const std::string& strModel);

// The words on the catalog's id place that say nothing: blank or unreadable.
inline bool IsUnreadableDeviceId(uint16_t nWord)
{
    return nWord == 0xFFFF || nWord == 0x0000;
}
