#include "close_device_names.h"

#include <algorithm>
#include <utility>

#include "asciicase.h"

namespace {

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
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::vector<std::string> close_device_names(const device_map& devdb, const std::string& name)
{
    const std::string wanted = ToLowerAscii(name);
    std::vector<std::pair<size_t, std::string>> ranked;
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
    if (names.empty())
        return {};
    std::string text = "\nDid you mean " + names[0];
    for (size_t i = 1; i < names.size(); ++i)
        text += (i + 1 == names.size() ? " or " : ", ") + names[i];
    return text + "?";
}
