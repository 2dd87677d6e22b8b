#pragma once
// Reads a text file line by line in large blocks. Lines may be of any length;
// a line ends at a line feed, and a carriage return just before it (or at the
// very end of the file) is not part of the line.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

class CLineReader
{
public:
    CLineReader() = default;
    CLineReader(const CLineReader&) = delete;
    CLineReader& operator=(const CLineReader&) = delete;
    ~CLineReader();

    // False when the file cannot be opened or is a directory.
    bool Open(const std::string& fileName);

    // The next line, valid until the next call; false at the end of the file
    // or after a read error (see Failed).
    bool Next(std::string_view& line);

    bool Failed() const { return m_bFailed; }

private:
    FILE* m_pFile = nullptr;
    std::vector<char> m_buffer;
    size_t m_nPos = 0;
    size_t m_nEnd = 0;
    bool m_bEof = false;
    bool m_bFailed = false;

    bool Fill();
};
