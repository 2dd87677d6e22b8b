// The safe-save writer: whatever mix of small and large writes a format's
// writer makes, the saved file holds exactly those bytes in their order,
// whether it replaces the file or rewrites it in place.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "safefile.h"
#include "temp_dir.h"

namespace {

// Bytes that tell every position from its neighbours and every piece from
// the others.
std::string piece(size_t size, int seed)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 131 + i / 251 + static_cast<size_t>(seed) * 17) & 0xFF);
    return s;
}

constexpr size_t kKiB = 1024;

struct write_case
{
    const char* name;
    std::vector<size_t> sizes;
};

// The writer's buffer is a few hundred KiB; pieces around it in each order.
const write_case cases[] = {
    {"small then large", {100, 1024 * kKiB}},
    {"large then small", {1024 * kKiB, 100}},
    {"small, large, small", {3, 600 * kKiB, 7}},
    {"small pieces past the buffer", std::vector<size_t>(700, 1000)},
    {"buffer sized pieces", {256 * kKiB, 256 * kKiB, 1, 256 * kKiB - 1}},
    {"nothing", {}},
    {"an empty piece among others", {10, 0, 10}},
};

std::string save(const std::string& path, const write_case& c)
{
    std::string expected;
    CSafeFile file;
    EXPECT_TRUE(file.Create(path)) << file.ErrorText();
    int seed = 0;
    for (size_t size : c.sizes)
    {
        const std::string p = piece(size, ++seed);
        file.Write(p);
        expected += p;
    }
    EXPECT_TRUE(file.Commit()) << file.ErrorText();
    return expected;
}

// Where the saved bytes first differ, rather than megabytes of both.
testing::AssertionResult SameBytes(const std::string& saved, const std::string& expected)
{
    const auto diff = std::mismatch(saved.begin(), saved.end(), expected.begin(), expected.end());
    if (diff.first == saved.end() && diff.second == expected.end())
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "the saved file has " << saved.size() << " bytes, " << expected.size()
           << " expected; the first difference is at byte " << (diff.first - saved.begin());
}

}  // namespace

TEST(SafeFile, SavesEveryByteInOrder)
{
    temp_dir dir;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new file, and one that replaces an older, longer file.
        std::string expected = save(dir.file("new.bin"), c);
        EXPECT_TRUE(SameBytes(dir.read("new.bin"), expected));
        dir.write("old.bin", std::string(3000 * kKiB, 'x'));
        expected = save(dir.file("old.bin"), c);
        EXPECT_TRUE(SameBytes(dir.read("old.bin"), expected));
        std::filesystem::remove(dir.file("new.bin"));
    }
}

TEST(SafeFile, RewritesAFileWithSeveralLinksInPlaceWithEveryByte)
{
    temp_dir dir;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        dir.write("linked.bin", std::string(3000 * kKiB, 'x'));
        ASSERT_EQ(link(dir.file("linked.bin").c_str(), dir.file("other-name.bin").c_str()), 0);
        const std::string expected = save(dir.file("linked.bin"), c);
        EXPECT_TRUE(SameBytes(dir.read("linked.bin"), expected));
        EXPECT_TRUE(SameBytes(dir.read("other-name.bin"), expected)) << "the links still share the file";
        std::filesystem::remove(dir.file("other-name.bin"));
    }
}
