#pragma once
// Reads a text file line by line in large blocks. A line ends at a line
// feed, and a carriage return just before it (or at the very end of the
// file) is not part of the line. A line of more than kMaxLineLength
// characters (1 MiB, its carriage return and line feed not counted) ends the
// reading (see TooLong): no file of these formats has one, and memory stays
// bounded whatever the input.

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

    static constexpr size_t kMaxLineLength = 1024 * 1024;

    // False when the file cannot be opened or is not a regular file.
    bool Open(const std::string& fileName);

    // The next line, valid until the next call; false at the end of the file
    // or after a read error (see Failed).
    bool Next(std::string_view& line);

    // After Next returned false: a read error, or a line beyond the limit.
    bool Failed() const { return m_bFailed; }
    bool TooLong() const { return m_bTooLong; }

private:
    FILE* m_pFile = nullptr;
    std::vector<char> m_buffer;
    size_t m_nPos = 0;
    size_t m_nEnd = 0;
    bool m_bEof = false;
    bool m_bFailed = false;
    bool m_bTooLong = false;

    bool Fill();
    // False, noting it, when the line is beyond the limit.
    bool Within(std::string_view line);
};
