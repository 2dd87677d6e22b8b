#include "safefile.h"

#include <cerrno>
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

std::string TempNameBeside(const fs::path& target, unsigned attempt)
{
    static std::minstd_rand generator(static_cast<unsigned>(getpid()) ^
                                      static_cast<unsigned>(time(nullptr)));
    fs::path dir = target.parent_path();
    std::string name = "." + target.filename().string() + ".tmp" +
                       std::to_string(getpid()) + "_" + std::to_string(generator()) + "_" +
                       std::to_string(attempt);
    return (dir.empty() ? fs::path(name) : dir / name).string();
}

}  // namespace

CSafeFile::~CSafeFile()
{
    Discard();
}

void CSafeFile::Discard()
{
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    if (!m_strTemp.empty()) {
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
    if (fs::is_symlink(target, ec)) {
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
        return false;
    if (bExists && !S_ISREG(st.st_mode)) {
        // Only a device is written in place; a folder, a named pipe (whose
        // open would wait for a reader) or a socket is no place for a file.
        if (!S_ISCHR(st.st_mode) && !S_ISBLK(st.st_mode))
            return false;
        m_fd = open(m_strTarget.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    } else {
        for (unsigned attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
            std::string temp = TempNameBeside(target, attempt);
            m_fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (m_fd >= 0)
                m_strTemp = temp;
            else if (errno != EEXIST)
                break;
        }
        if (m_fd >= 0 && bExists)
            (void)fchmod(m_fd, st.st_mode & 07777);
    }
    if (m_fd < 0)
        return false;
    m_buffer.resize(kBufferSize);
    return true;
}

bool CSafeFile::Flush()
{
    size_t done = 0;
    while (done < m_nUsed) {
        ssize_t n = write(m_fd, m_buffer.data() + done, m_nUsed - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_bFailed = true;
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
    if (n >= m_buffer.size()) {
        if (!Flush())
            return;
        while (n > 0) {
            ssize_t done = write(m_fd, p, n);
            if (done < 0) {
                if (errno == EINTR)
                    continue;
                m_bFailed = true;
                return;
            }
            p += done;
            n -= static_cast<size_t>(done);
        }
        return;
    }
    while (n > 0) {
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
    // Without the sync a crash right after the rename could leave an empty
    // file where the old one was.
    if (bOk && !m_strTemp.empty() && fsync(m_fd) != 0)
        bOk = false;
    if (close(m_fd) != 0)
        bOk = false;
    m_fd = -1;
    if (bOk && !m_strTemp.empty()) {
        if (rename(m_strTemp.c_str(), m_strTarget.c_str()) != 0)
            bOk = false;
        else
            m_strTemp.clear();
    }
    Discard();
    return bOk;
}
