/*
 * Opens the path first and checks the type on the descriptor, so the file examined is the very one
 * the stream reads.
 */
#include "regularfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::FILE* OpenRegularFile(const std::string& path)
{
    // Without O_NONBLOCK the open of a named pipe would wait for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    int error = 0;
    if (fstat(fd, &st) != 0)
        error = errno;
    else if (!S_ISREG(st.st_mode))
        error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        error = errno;
    // The stream takes over the descriptor, so only the failure path below closes it here.
    std::FILE* file = error == 0 ? fdopen(fd, "rb") : nullptr;
    if (file == nullptr)
    {
        if (error == 0)
            error = errno;
        // close may change errno, so the first reason is kept in error and restored afterwards.
        close(fd);
        errno = error;
    }
    return file;
}

std::string FileErrorText(int error)
{
    if (error == EINVAL)
        return "not a regular file";
    return std::strerror(error);
}
