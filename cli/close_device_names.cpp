/*
 * Ranks the database's names by their distance from a name it lacks and phrases the best of them
 * as a question. close_device_names() tries three tests, from strict to loose, and a later one
 * runs only if the earlier ones found nothing. did_you_mean() keeps the resulting order, nearest
 * name first.
 */
#include "close_device_names.h"

#include <algorithm>
#include <utility>

#include "asciicase.h"

namespace {

// Counts the single-character insertions, deletions and replacements that turn a into b, keeping
// one row only: after round i, row[j] is the distance from a's first i characters to b's first j.
// Two swapped neighbours count as two.
size_t edit_distance(const std::string& a, const std::string& b)
{
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
    {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j)
        {
            // The old row[j] is the next column's diagonal, so it is saved before it is
            // overwritten.
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The part number without its maker's prefix: "msp430g2553" -> "g2553".
std::string part_number(const std::string& key)
{
    for (const char* prefix : {"msp430", "cc430", "rf430"})
        if (key.rfind(prefix, 0) == 0)
            return key.substr(std::char_traits<char>::length(prefix));
    return key;
}

bool ends_with(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::vector<std::string> close_device_names(const device_map& devdb, const std::string& name)
{
    const std::string wanted = ToLowerAscii(name);
    std::vector<std::pair<size_t, std::string>> ranked;
    // Every key contains the empty string, so an empty name must skip this test or it would match
    // the whole database.
    if (!wanted.empty())
        for (const auto& [key, dev] : devdb)
            if (key.find(wanted) != std::string::npos)
                ranked.emplace_back(key.size() - wanted.size(), key);
    if (ranked.empty())
    {
        // A slip or two for every few characters, so that short names do
        // not match everything.
        const size_t most = std::max<size_t>(1, wanted.size() / 4);
        for (const auto& [key, dev] : devdb)
            if (const size_t d = edit_distance(wanted, key); d <= most)
                ranked.emplace_back(d, key);
    }
    // "mspg2553" is three edits from "msp430g2553" but 8 / 4 = 2 are allowed; here its ending
    // "g2553" matches with rank 8 - 5 = 3.
    if (ranked.empty())
    {
        // A missing or misspelled prefix ("MSPG2553", "MSP340F149"): the
        // part number at the end of the name still says which part.
        for (const auto& [key, dev] : devdb)
            if (const std::string number = part_number(key); number.size() >= 3 && ends_with(wanted, number))
                ranked.emplace_back(wanted.size() - number.size(), key);
    }
    // Equal ranks keep the map's byte-wise name order.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> names;
    for (size_t i = 0; i < ranked.size() && i < 3; ++i)
        names.push_back(ToUpperAscii(ranked[i].second));
    return names;
}

std::string did_you_mean(const device_map& devdb, const std::string& name)
{
    const std::vector<std::string> names = close_device_names(devdb, name);
    std::string text;
    if (!names.empty())
    {
        text = "\nDid you mean " + names[0];
        for (size_t i = 1; i < names.size(); ++i)
            text += (i + 1 == names.size() ? " or " : ", ") + names[i];
        text += "?";
    }
    // This hint ends the text even when no name is close.
    return text + "\n\"zelkon-cli /l\" lists every device of the database.";
}
