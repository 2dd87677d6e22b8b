#include "input_snapshot.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "regularfile.h"
#include "sha256.h"

namespace {

struct file_closer
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};

bool write_all(int fd, const char* p, size_t count)
{
    while (count > 0)
    {
        const ssize_t n = write(fd, p, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

input_snapshot::~input_snapshot()
{
    if (fd >= 0)
        close(fd);
}

bool input_snapshot::take(const std::string& path)
{
    const std::unique_ptr<std::FILE, file_closer> in(OpenRegularFile(path));
    if (!in)
        return false;
    const int copy = memfd_create("zelkon-input", MFD_CLOEXEC);
    if (copy < 0)
        return false;
    sha256 digest;
    // Small enough that the pages it takes are few: on a virtual machine a
    // page touched for the first time costs more than a read call.
    char chunk[16 * 1024];
    bool ok = true;
    for (size_t n; ok && (n = std::fread(chunk, 1, sizeof chunk, in.get())) > 0;)
    {
        digest.update(chunk, n);
        ok = write_all(copy, chunk, n);
    }
    // The readers open the copy by a name of their own, each from its start.
    const std::string name = "/proc/self/fd/" + std::to_string(copy);
    if (!ok || std::ferror(in.get()) || access(name.c_str(), R_OK) != 0)
    {
        close(copy);
        return false;
    }
    if (fd >= 0)
        close(fd);
    fd = copy;
    copy_name = name;
    sha = digest.hex_digest();
    return true;
}
