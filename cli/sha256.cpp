/*
 * Computes SHA-256 digests as hex text, for bytes fed in piece by piece or, through the same
 * class, for a whole regular file read in chunks.
 */
#include "sha256.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

sha256::sha256()
{
    sha256_init(&context);
}

void sha256::update(const void* data, size_t size)
{
    sha256_update(&context, size, static_cast<const uint8_t*>(data));
}

std::string sha256::hex_digest()
{
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const uint8_t byte : digest)
    {
        // High half first: 0x3F gives "3f", and 0x05 gives "05", so the leading zero is kept and
        // the length never varies.
        out += digits[byte >> 4];
        out += digits[byte & 0xF];
    }
    return out;
}

std::optional<std::string> sha256_of_file(const std::string& path)
{
    // Non-blocking: a named pipe must not hold the record back.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat st;
    // Checked on the open descriptor rather than the path, so the answer holds for the very file
    // that is read.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        close(fd);
        return std::nullopt;
    }
    sha256 digest;
    char chunk[64 * 1024];
    for (;;)
    {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            close(fd);
            // The digest of a part would pass for that of the whole file, so a read error gives
            // none.
            return std::nullopt;
        }
        if (n == 0)
            break;
        digest.update(chunk, static_cast<size_t>(n));
    }
    close(fd);
    return digest.hex_digest();
}
