#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <ostream>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "hexfile_fixture.h"

namespace {

struct Writer
{
    const char* name;
    int (CHexFile::*write)(std::string, const unsigned char*, const unsigned char*);
    const char* message;
};

// Test names and failure reports show the case's name, not its bytes.
inline void PrintTo(const Writer& c, std::ostream* os)
{
    *os << c.name;
}

class SaveFailure : public HexFileTest, public testing::WithParamInterface<Writer>
{
protected:
    void SetUp() override
    {
        HexFileTest::SetUp();
        SetWindows(0x1000, 0x10FF, 0xC000, 0xFFFF);
        FillPattern(m_data, 1);
        FillPattern(m_prog, 2);
    }

    int Save(const std::string& path) { return (m_hex.*GetParam().write)(path, Data(), Prog()); }

    // The writer's message, followed by the system's reason where there is one.
    void ExpectOneSaveMessage(const std::string& reason = {})
    {
        ASSERT_EQ(m_box.shown.size(), 1u);
        ExpectMessage(m_box.shown[0], CHexFile::WithReason(GetParam().message, reason), "");
        EXPECT_EQ(m_hex.SystemError(), reason);
    }

    // No temporary file may be left beside the target after any save.
    void ExpectNoLeftovers(size_t expectedEntries)
    {
        size_t entries = 0;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir))
        {
            (void)entry;
            ++entries;
        }
        EXPECT_EQ(entries, expectedEntries);
    }
};

TEST_P(SaveFailure, FolderThatDoesNotExist)
{
    EXPECT_EQ(Save(PathOf("no_such_folder/image")), 0);
    ExpectOneSaveMessage("No such file or directory");
    ExpectNoLeftovers(0);
}

TEST_P(SaveFailure, TargetIsAFolderAndStaysOne)
{
    std::filesystem::create_directory(PathOf("folder"));
    WriteFile("folder/inside", "keep");
    EXPECT_EQ(Save(PathOf("folder")), 0);
    ExpectOneSaveMessage("Is a directory");
    EXPECT_EQ(ReadFile(PathOf("folder/inside")), "keep");
    ExpectNoLeftovers(1);
}

// A named pipe would block the save until some reader came along.
TEST_P(SaveFailure, NamedPipeIsRefusedAtOnce)
{
    ASSERT_EQ(mkfifo(PathOf("pipe").c_str(), 0600), 0);
    EXPECT_EQ(Save(PathOf("pipe")), 0);
    ExpectOneSaveMessage("not a regular file");
    ExpectNoLeftovers(1);
}

TEST_P(SaveFailure, DeviceThatRefusesWrites)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    EXPECT_EQ(Save("/dev/full"), 0);
    ExpectOneSaveMessage("No space left on device");
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

// A write that fails part way (here: past the file size limit) must leave the
// old file whole.
TEST_P(SaveFailure, WriteFailingMidwayKeepsExistingFile)
{
    std::string path = WriteFile("image", "the previous image");
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    limited.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    int result = Save(path);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(result, 0);
    ExpectOneSaveMessage("File too large");
    EXPECT_EQ(ReadFile(path), "the previous image");
    ExpectNoLeftovers(1);
}

// The temporary file must be a valid name wherever the target's is, up to
// the longest file name the system takes.
TEST_P(SaveFailure, LongestFileNameIsSaved)
{
    const std::string name(255, 'n');
    WriteFile(name, "old");
    EXPECT_EQ(Save(PathOf(name)), 1);
    EXPECT_TRUE(m_box.shown.empty());
    EXPECT_NE(ReadFile(PathOf(name)), "old");
    ExpectNoLeftovers(1);
}

TEST_P(SaveFailure, SuccessfulSaveReplacesFileAndKeepsItsMode)
{
    std::string path = WriteFile("image", "the previous image");
    std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read);
    EXPECT_EQ(Save(path), 1);
    EXPECT_TRUE(m_box.shown.empty());
    EXPECT_NE(ReadFile(path), "the previous image");
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);
    ExpectNoLeftovers(1);
}

// A write-protected image (a golden master, say) must not be replaced just
// because its folder is writable.
TEST_P(SaveFailure, WriteProtectedFileIsRefusedAndKept)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "write protection does not bind root";
    std::string path = WriteFile("image", "the previous image");
    std::filesystem::permissions(path,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    EXPECT_EQ(Save(path), 0);
    ExpectOneSaveMessage("Permission denied");
    EXPECT_EQ(ReadFile(path), "the previous image");
    ExpectNoLeftovers(1);
}

TEST_P(SaveFailure, SaveThroughLinkUpdatesTheLinkedFile)
{
    std::string real = WriteFile("real", "old");
    std::filesystem::create_symlink("real", PathOf("link"));
    EXPECT_EQ(Save(PathOf("link")), 1);
    EXPECT_TRUE(std::filesystem::is_symlink(PathOf("link")));
    EXPECT_NE(ReadFile(real), "old");
}

INSTANTIATE_TEST_SUITE_P(Writers, SaveFailure,
                         testing::Values(Writer{"IntelHex", &CHexFile::WriteIntelHex, "Cannot save file!"},
                                         Writer{"TiTxt", &CHexFile::WriteTiTxt, "Cannot save file!"},
                                         Writer{"Binary", &CHexFile::WriteBinary,
                                                "Error storing data to file"}),
                         [](const testing::TestParamInfo<Writer>& info) { return info.param.name; });

}  // namespace
