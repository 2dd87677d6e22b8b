#pragma once
// Saves a file so that a failure at any step leaves an existing file as it
// was: the data goes to a temporary file beside the target, which replaces
// the target only after every write, the flush and the close succeeded.
// A target that exists and is not a regular file (a device, a pipe) is
// written in place, since renaming over it would replace the node itself.

#include <string>
#include <vector>

class CSafeFile
{
public:
    CSafeFile() = default;
    CSafeFile(const CSafeFile&) = delete;
    CSafeFile& operator=(const CSafeFile&) = delete;
    ~CSafeFile();  // removes the temporary file unless committed

    bool Create(const std::string& fileName);

    // Buffered; a failure is remembered and reported by Commit.
    void Write(const char* p, size_t n);
    void Write(const std::string& text) { Write(text.data(), text.size()); }

    // Flushes, syncs, closes and renames over the target; false on any
    // failure of these or of an earlier write.
    bool Commit();

private:
    int m_fd = -1;
    std::string m_strTarget;
    std::string m_strTemp;  // empty when writing in place
    std::vector<char> m_buffer;
    size_t m_nUsed = 0;
    bool m_bFailed = false;

    bool Flush();
    void Discard();
};
