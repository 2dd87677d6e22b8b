#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <ostream>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "close_fault.h"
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

// A file with a second name (a release folder's copy, say) is rewritten, not
// replaced: both names see the new image.
TEST_P(SaveFailure, FileWithSeveralLinksIsRewrittenForAllOfThem)
{
    std::string path = WriteFile("image", "the previous image");
    std::filesystem::create_hard_link(path, PathOf("second name"));
    EXPECT_EQ(Save(path), 1);
    EXPECT_TRUE(m_box.shown.empty());
    EXPECT_NE(ReadFile(path), "the previous image");
    EXPECT_EQ(ReadFile(PathOf("second name")), ReadFile(path));
    EXPECT_EQ(std::filesystem::hard_link_count(path), 2u);
    ExpectNoLeftovers(2);
}

// Root saving over another user's file leaves it that user's, and a saved
// file never carries set-user-id or set-group-id bits.
TEST_P(SaveFailure, ForeignFileKeepsItsOwnerAndLosesSetIdBits)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    std::string path = WriteFile("image", "someone else's image");
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(path.c_str(), 06664), 0);
    EXPECT_EQ(Save(path), 1);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    EXPECT_NE(ReadFile(path), "someone else's image");
    ExpectNoLeftovers(1);
}

TEST_P(SaveFailure, OwnFileLosesSetIdBits)
{
    std::string path = WriteFile("image", "old");
    ASSERT_EQ(chmod(path.c_str(), 04755), 0);
    EXPECT_EQ(Save(path), 1);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

// A writable file in a folder the user cannot write takes no new name
// beside it, but can be rewritten.
TEST_P(SaveFailure, WritableFileInAReadOnlyFolderIsRewritten)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "folder permissions do not bind root";
    std::filesystem::create_directory(PathOf("locked"));
    std::string path = WriteFile("locked/image", "old");
    std::filesystem::permissions(PathOf("locked"),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const int result = Save(path);
    std::filesystem::permissions(PathOf("locked"), std::filesystem::perms::owner_all);
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(m_box.shown.empty());
    EXPECT_NE(ReadFile(path), "old");
}

TEST_P(SaveFailure, DanglingLinkIsWrittenThroughToTheFileItNames)
{
    std::filesystem::create_symlink("new image", PathOf("link"));
    EXPECT_EQ(Save(PathOf("link")), 1);
    EXPECT_TRUE(std::filesystem::is_symlink(PathOf("link")));
    EXPECT_TRUE(std::filesystem::is_regular_file(PathOf("new image")));
    EXPECT_EQ(ReadFile(PathOf("link")), ReadFile(PathOf("new image")));
    ExpectNoLeftovers(2);
}

// A save killed while it wrote a named temporary leaves it behind; the next
// save in that folder removes it, but not one of a save still running.
TEST_P(SaveFailure, TemporaryOfAKilledSaveIsRemovedByTheNext)
{
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    ASSERT_GT(gone, 0);
    waitpid(gone, nullptr, 0);
    const std::string stale = ".zelkon-tmp-" + std::to_string(gone) + "-0badf00d";
    const std::string running = ".zelkon-tmp-" + std::to_string(getppid()) + "-0badf00d";
    WriteFile(stale, std::string(4096, 'x'));
    WriteFile(running, "in use");
    EXPECT_EQ(Save(PathOf("image")), 1);
    EXPECT_FALSE(std::filesystem::exists(PathOf(stale)));
    EXPECT_TRUE(std::filesystem::exists(PathOf(running)));
    ExpectNoLeftovers(2);
}

// A file system may report at close that it could not keep the data (a
// network share, a full quota): the save fails with that reason, and a file
// that is replaced keeps its old contents with nothing left beside it.
TEST_P(SaveFailure, CloseThatFailsFailsTheSave)
{
    std::string path = WriteFile("image", "the previous image");
    FailNextClose();
    EXPECT_EQ(Save(path), 0);
    EXPECT_TRUE(CloseFailureUsed());
    ExpectOneSaveMessage("Input/output error");
    EXPECT_EQ(ReadFile(path), "the previous image");
    ExpectNoLeftovers(1);
}

// A file rewritten in place has its new bytes by then, but the failure is
// still the save's.
TEST_P(SaveFailure, CloseThatFailsAfterARewriteInPlaceFailsTheSave)
{
    std::string path = WriteFile("image", "the previous image");
    std::filesystem::create_hard_link(path, PathOf("second name"));
    FailNextClose();
    EXPECT_EQ(Save(path), 0);
    EXPECT_TRUE(CloseFailureUsed());
    ExpectOneSaveMessage("Input/output error");
    ExpectNoLeftovers(2);
}

INSTANTIATE_TEST_SUITE_P(Writers, SaveFailure,
                         testing::Values(Writer{"IntelHex", &CHexFile::WriteIntelHex, "Cannot save file!"},
                                         Writer{"TiTxt", &CHexFile::WriteTiTxt, "Cannot save file!"},
                                         Writer{"Binary", &CHexFile::WriteBinary,
                                                "Error storing data to file"}),
                         [](const testing::TestParamInfo<Writer>& info) { return info.param.name; });

}  // namespace
