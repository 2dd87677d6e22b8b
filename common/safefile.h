#pragma once
// Saves a file so that a failure at any step leaves an existing file as it
// was: the data goes to an unnamed temporary file in the target's folder,
// which replaces the target only after every write, the sync and the close
// succeeded. A file that replacing would change otherwise (one with several
// links, another user's, one in a folder we cannot write) is rewritten in
// place once the new contents are complete in memory. A target that is a
// device is written in place, since renaming over it would replace the node
// itself; a folder, a named pipe or a socket is refused. Links are followed
// to the file they name, which is made when it does not exist.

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

    // The system's reason for the first failure, empty when there was none.
    std::string ErrorText() const;

private:
    int m_fd = -1;
    std::string m_strTarget;
    std::string m_strTemp;    // the temporary file's name, while it has one
    bool m_bUnnamed = false;  // writing an unnamed temporary file
    bool m_bInPlace = false;  // rewriting the target itself from m_whole
    std::vector<char> m_whole;
    int m_nErrno = 0;
    std::vector<char> m_buffer;
    size_t m_nUsed = 0;
    bool m_bFailed = false;

    bool Flush();
    bool CommitInPlace();
    void Discard();
    // Records errno as the reason (the first one only); returns false.
    bool Fail();
};
