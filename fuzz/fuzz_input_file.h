#pragma once
// The readers take a path, so each input is written to a file of this
// process first; in memory where possible, since the writers sync each save.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

inline std::string WriteFuzzInput(const uint8_t* data, size_t size, const char* extension)
{
    static const std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    static const std::string path = dir + "/zelkon_fuzz_" + std::to_string(getpid()) + extension;
    // Removes this process's files (the input and a harness's copy of it) on exit.
    static const struct Cleanup
    {
        ~Cleanup()
        {
            std::remove(path.c_str());
            std::remove((path + ".out" + ext).c_str());
        }
        std::string ext;
    } cleanup{extension};
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
        std::abort();
    return path;
}
