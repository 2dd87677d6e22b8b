/*
 * Looks parts up by name with a binary search over a constant table compiled into the program, and
 * hands out pointers into it that callers never free.
 */
#include "chipcatalog.h"

#include <algorithm>

#include "asciicase.h"

namespace {

// A row out of CompareNoCase order can make FindChip miss parts that are present.
const ChipFacts kChips[] = {
#include "chipcatalog_data.inc"
};

// Byte-wise order of the upper-cased names, as the table is sorted.
int CompareNoCase(std::string_view a, std::string_view b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
    {
        const unsigned char ca = static_cast<unsigned char>(ToUpperAscii(a[i]));
        const unsigned char cb = static_cast<unsigned char>(ToUpperAscii(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    // On a shared prefix the shorter name sorts first: "ab" against "ABC" gives -1.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

const ChipFacts* FindChip(std::string_view strName)
{
    const ChipFacts* pEnd = std::end(kChips);
    const ChipFacts* pFound =
        std::lower_bound(std::begin(kChips), pEnd, strName, [](const ChipFacts& chip, std::string_view name) {
            return CompareNoCase(chip.szName, name) < 0;
        });
    // The search stops at the first name not below strName, possibly just the next larger one, so
    // equality is checked here.
    return pFound != pEnd && CompareNoCase(pFound->szName, strName) == 0 ? pFound : nullptr;
}

const ChipFacts* ChipCatalogBegin()
{
    return std::begin(kChips);
}

const ChipFacts* ChipCatalogEnd()
{
    return std::end(kChips);
}
