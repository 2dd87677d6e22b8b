#pragma once
// SHA-256 (nettle's), for the file digest in the production log.

#include <nettle/sha2.h>

#include <cstddef>
#include <optional>
#include <string>

class sha256
{
public:
    sha256();
    void update(const void* data, size_t size);
    // The digest as 64 lower-case hex digits; the object starts afresh.
    std::string hex_digest();

private:
    sha256_ctx context;
};

// The digest of a file's contents; nullopt when it cannot be read.
std::optional<std::string> sha256_of_file(const std::string& path);
