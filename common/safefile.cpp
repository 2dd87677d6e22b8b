#include "safefile.h"

#include "regularfile.h"

#include <cerrno>
#include <cstdio>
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

// A short name beside the target, so that it is a valid name whatever the
// length of the target's own.
std::string TempNameBeside(const fs::path& target)
{
    static std::minstd_rand generator(static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(time(nullptr)));
    char name[32];
    std::snprintf(name, sizeof name, ".%08x.zelkon-tmp", static_cast<unsigned>(generator()));
    fs::path dir = target.parent_path();
    return (dir.empty() ? fs::path(name) : dir / name).string();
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
    fs::path target(fileName);
    std::error_code ec;
    // Saving through a link updates the file it points to, as writing in
    // place would, instead of replacing the link.
    if (fs::is_symlink(target, ec))
    {
        fs::path real = fs::canonical(target, ec);
        if (!ec)
            target = real;
    }
    m_strTarget = target.string();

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
    else
    {
        // An unnamed file in the target's folder: a save that is killed
        // leaves nothing behind. Where the file system has none, a short
        // hidden name stands in.
        const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
        m_fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        m_bUnnamed = m_fd >= 0;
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
            (void)fchmod(m_fd, st.st_mode & 07777);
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
            if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0)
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
