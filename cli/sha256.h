#pragma once
// SHA-256 (FIPS 180-4), for the file digest in the production log.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

class sha256
{
public:
    sha256();
    void update(const void* data, size_t size);
    // The digest as 64 lower-case hex digits; the object is spent afterwards.
    std::string hex_digest();

private:
    std::array<uint32_t, 8> state;
    std::array<unsigned char, 64> block{};
    size_t used = 0;
    uint64_t total = 0;

    void compress(const unsigned char* p);
};

// The digest of a file's contents; nullopt when it cannot be read.
std::optional<std::string> sha256_of_file(const std::string& path);
