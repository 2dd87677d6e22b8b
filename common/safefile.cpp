#include "safefile.h"

#include "regularfile.h"

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ctime>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr size_t kBufferSize = 256 * 1024;
// Named temporaries start with this, followed by the saving process's id,
// so that the next save in the folder knows a leftover of a killed one.
constexpr char kTempPrefix[] = ".zelkon-tmp-";

// A short name beside the target, so that it is a valid name whatever the
// length of the target's own.
std::string TempNameBeside(const fs::path& target)
{
    static std::minstd_rand generator(static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(time(nullptr)));
    char name[64];
    std::snprintf(name, sizeof name, "%s%d-%08x", kTempPrefix, static_cast<int>(getpid()),
                  static_cast<unsigned>(generator()));
    fs::path dir = target.parent_path();
    return (dir.empty() ? fs::path(name) : dir / name).string();
}

// Removes the named temporaries of saves that were killed: those whose
// process no longer runs. A save in progress elsewhere keeps its own.
void RemoveStaleTemporaries(const fs::path& dir)
{
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    {
        const std::string name = it->path().filename().string();
        if (name.rfind(kTempPrefix, 0) != 0)
            continue;
        char* end_of_pid = nullptr;
        const long pid = std::strtol(name.c_str() + sizeof kTempPrefix - 1, &end_of_pid, 10);
        if (pid <= 0 || *end_of_pid != '-' || pid == getpid())
            continue;
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        struct stat st;
        if (lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid())
            unlink(it->path().c_str());
    }
}

// The file a chain of symbolic links ends at, whether it exists or not: a
// save through a link, even a dangling one, writes the file it names.
fs::path FollowLinks(fs::path target)
{
    for (int depth = 0; depth < 40; ++depth)
    {
        struct stat st;
        if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return target;
        std::error_code ec;
        const fs::path next = fs::read_symlink(target, ec);
        if (ec)
            return target;
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return target;
}

// Replacing a file by another makes a new file: other links to the old one
// keep the old bytes, another user's file would become ours, and a folder
// we cannot write takes no new name. Such a file is rewritten in place.
bool MustRewriteInPlace(const struct stat& st, const fs::path& dir)
{
    return st.st_nlink > 1 || st.st_uid != geteuid() ||
           faccessat(AT_FDCWD, dir.c_str(), W_OK, AT_EACCESS) != 0;
}

}  // namespace

CSafeFile::~CSafeFile()
{
    Discard();
}

void CSafeFile::Discard()
{
    if (m_fd >= 0)
    {
        close(m_fd);
        m_fd = -1;
    }
    if (!m_strTemp.empty())
    {
        unlink(m_strTemp.c_str());
        m_strTemp.clear();
    }
}

bool CSafeFile::Create(const std::string& fileName)
{
    const fs::path target = FollowLinks(fs::path(fileName));
    m_strTarget = target.string();
    const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();

    struct stat st;
    bool bExists = stat(m_strTarget.c_str(), &st) == 0;
    // Renaming over the target needs only the folder's permission, so a
    // write-protected file would be replaced without a word; it is refused
    // as writing it in place would be.
    if (bExists && faccessat(AT_FDCWD, m_strTarget.c_str(), W_OK, AT_EACCESS) != 0)
    {
        m_nErrno = errno;
        return false;
    }
    if (bExists && !S_ISREG(st.st_mode))
    {
        // Only a device is written in place; a folder, a named pipe (whose
        // open would wait for a reader) or a socket is no place for a file.
        if (!S_ISCHR(st.st_mode) && !S_ISBLK(st.st_mode))
        {
            m_nErrno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
            return false;
        }
        m_fd = open(m_strTarget.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    }
    else if (bExists && MustRewriteInPlace(st, dir))
    {
        // Opened now, so that a refusal shows before anything is made; the
        // contents wait in memory until they are complete.
        m_fd = open(m_strTarget.c_str(), O_WRONLY | O_CLOEXEC);
        m_bInPlace = m_fd >= 0;
        if (m_bInPlace && (st.st_mode & (S_ISUID | S_ISGID)) != 0)
            (void)fchmod(m_fd, st.st_mode & 0777);
    }
    else
    {
        RemoveStaleTemporaries(dir);
        // An unnamed file in the target's folder: a save that is killed
        // leaves nothing behind. It is named at the end through /proc, so
        // without /proc (or where the file system has no unnamed files) a
        // named temporary stands in, which the next save removes if this
        // one is killed.
        if (access("/proc/self/fd", X_OK) == 0)
        {
            m_fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
            m_bUnnamed = m_fd >= 0;
        }
        for (unsigned attempt = 0; attempt < 100 && m_fd < 0; ++attempt)
        {
            std::string temp = TempNameBeside(target);
            m_fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (m_fd >= 0)
                m_strTemp = temp;
            else if (errno != EEXIST)
                break;
        }
        if (m_fd >= 0 && bExists)
        {
            // The group stays where the system lets it; set-id bits are never
            // handed on to a new file.
            (void)fchown(m_fd, static_cast<uid_t>(-1), st.st_gid);
            (void)fchmod(m_fd, st.st_mode & 0777);
        }
        else if (m_fd >= 0 && m_bUnnamed)
        {
            // An unnamed file is created without the umask applied.
            const mode_t mask = umask(0);
            umask(mask);
            (void)fchmod(m_fd, 0666 & ~mask);
        }
    }
    if (m_fd < 0)
    {
        if (m_nErrno == 0)
            m_nErrno = errno;
        return false;
    }
    m_buffer.resize(kBufferSize);
    return true;
}

bool CSafeFile::Flush()
{
    size_t done = 0;
    while (done < m_nUsed)
    {
        ssize_t n = write(m_fd, m_buffer.data() + done, m_nUsed - done);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            Fail();
            break;
        }
        done += static_cast<size_t>(n);
    }
    m_nUsed = 0;
    return !m_bFailed;
}

void CSafeFile::Write(const char* p, size_t n)
{
    if (m_fd < 0 || m_bFailed)
        return;
    if (m_bInPlace)
    {
        m_whole.insert(m_whole.end(), p, p + n);
        return;
    }
    // A block at least as large as the buffer goes out without a copy.
    if (n >= m_buffer.size())
    {
        if (!Flush())
            return;
        while (n > 0)
        {
            ssize_t done = write(m_fd, p, n);
            if (done < 0)
            {
                if (errno == EINTR)
                    continue;
                Fail();
                return;
            }
            p += done;
            n -= static_cast<size_t>(done);
        }
        return;
    }
    while (n > 0)
    {
        size_t room = m_buffer.size() - m_nUsed;
        size_t take = n < room ? n : room;
        std::memcpy(m_buffer.data() + m_nUsed, p, take);
        m_nUsed += take;
        p += take;
        n -= take;
        if (m_nUsed == m_buffer.size() && !Flush())
            return;
    }
}

bool CSafeFile::Commit()
{
    if (m_fd < 0)
        return false;
    if (m_bInPlace)
        return CommitInPlace();
    bool bOk = !m_bFailed && Flush();
    const bool bReplaces = m_bUnnamed || !m_strTemp.empty();
    // Without the sync a crash right after the rename could leave an empty
    // file where the old one was.
    if (bOk && bReplaces && fsync(m_fd) != 0)
        bOk = Fail();
    if (bOk && m_bUnnamed)
    {
        // Named only now, for the moment until the rename.
        const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
        for (unsigned attempt = 0; attempt < 100 && m_strTemp.empty(); ++attempt)
        {
            std::string temp = TempNameBeside(fs::path(m_strTarget));
            // /proc gone since Create: a privileged process can still
            // name the file by its descriptor.
            if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
                (errno == ENOENT && linkat(m_fd, "", AT_FDCWD, temp.c_str(), AT_EMPTY_PATH) == 0))
                m_strTemp = temp;
            else if (errno != EEXIST)
                break;
        }
        if (m_strTemp.empty())
            bOk = Fail();
    }
    if (close(m_fd) != 0 && bOk)
        bOk = Fail();
    m_fd = -1;
    if (bOk && !m_strTemp.empty())
    {
        if (rename(m_strTemp.c_str(), m_strTarget.c_str()) != 0)
            bOk = Fail();
        else
            m_strTemp.clear();
    }
    Discard();
    return bOk;
}

bool CSafeFile::CommitInPlace()
{
    // The space is taken before the first byte is overwritten, so that a
    // full disk fails the save with the old contents still whole.
    bool bOk = !m_bFailed;
    const off_t size = static_cast<off_t>(m_whole.size());
    if (bOk && size > 0)
    {
        const int nResult = posix_fallocate(m_fd, 0, size);
        if (nResult != 0 && nResult != EOPNOTSUPP && nResult != EINVAL)
        {
            errno = nResult;
            bOk = Fail();
        }
    }
    size_t done = 0;
    while (bOk && done < m_whole.size())
    {
        const ssize_t n =
            pwrite(m_fd, m_whole.data() + done, m_whole.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            bOk = Fail();
        else
            done += static_cast<size_t>(n);
    }
    if (bOk && ftruncate(m_fd, size) != 0)
        bOk = Fail();
    if (bOk && fsync(m_fd) != 0)
        bOk = Fail();
    if (close(m_fd) != 0 && bOk)
        bOk = Fail();
    m_fd = -1;
    m_whole.clear();
    return bOk;
}

std::string CSafeFile::ErrorText() const
{
    return m_nErrno != 0 ? FileErrorText(m_nErrno) : std::string();
}

bool CSafeFile::Fail()
{
    m_bFailed = true;
    if (m_nErrno == 0)
        m_nErrno = errno;
    return false;
}
