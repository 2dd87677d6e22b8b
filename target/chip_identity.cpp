#include "chip_identity.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "chipcatalog.h"
#include "target_error.h"
#include "targetloader.h"

namespace {

// The id as the vendor writes it: the first families keep it high byte
// first, so the word read there has its bytes swapped.
uint16_t IdOfWord(const ChipFacts& chip, uint16_t nWord)
{
    return chip.HasDescriptor() ? nWord : static_cast<uint16_t>(nWord << 8 | nWord >> 8);
}

std::string Hex(uint16_t nValue)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", nValue);
    return text;
}

// "MSP430F5529", "MSP430F5524 or MSP430F5529", "A, B, C or one of 4 more parts".
std::string PartsWithWord(const ChipFacts& chosen, uint16_t nWord)
{
    std::vector<const char*> names;
    for (const ChipFacts* p = ChipCatalogBegin(); p != ChipCatalogEnd(); ++p)
        if (p->nDeviceId == nWord && p->HasDescriptor() == chosen.HasDescriptor())
            names.push_back(p->szName);
    if (names.empty())
        return {};
    constexpr size_t kShown = 3;
    std::string text;
    const size_t shown = std::min(names.size(), kShown);
    for (size_t i = 0; i < shown; ++i)
    {
        if (i > 0)
            text += i + 1 == shown && names.size() <= kShown ? " or " : ", ";
        text += names[i];
    }
    if (names.size() > kShown)
        text += " or one of " + std::to_string(names.size() - kShown) + " more parts";
    return text;
}

}  // namespace

bool CanCheckChipIdentity(const std::string& strModel)
{
    const ChipFacts* chosen = FindChip(strModel);
    return chosen != nullptr && chosen->nDeviceId >= 0;
}

ChipIdentity CheckChipIdentity(const TargetOps& ops, const std::string& strModel)
{
    ChipIdentity identity;
    TellTargetChosenPart(strModel);
    const ChipFacts* chosen = FindChip(strModel);
    if (chosen == nullptr || chosen->nDeviceId < 0)
        return identity;
    unsigned char bytes[2] = {0xFF, 0xFF};
    if (ops.Memory(chosen->DeviceIdAddress(), reinterpret_cast<char*>(bytes), 2, MSP430_MEMORY_READ) != 0)
    {
        TakeTargetError(ops);
        return identity;
    }
    const uint16_t nWord = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
    identity.nFound = IdOfWord(*chosen, nWord);
    if (IsUnreadableDeviceId(nWord) || nWord == static_cast<uint16_t>(chosen->nDeviceId))
        return identity;
    identity.bMismatch = true;
    const std::string strParts = PartsWithWord(*chosen, nWord);
    // "an MSP430...", "an RF430...", "a CC430...".
    const char* pszArticle = chosen->szName[0] == 'C' ? "a " : "an ";
    identity.strText = std::string("The chip on the probe is not ") + pszArticle + chosen->szName + ": its device id " +
                       Hex(identity.nFound) +
                       (strParts.empty() ? " is no known part's" : " is that of " + strParts) + " (" +
                       chosen->szName + ": " + Hex(IdOfWord(*chosen, static_cast<uint16_t>(chosen->nDeviceId))) +
                       ").";
    return identity;
}
