#include "linereader.h"

#include <algorithm>
#include <cstring>

#include "regularfile.h"

namespace {

// Lines are short: a small block takes few pages (each touched page costs
// more than a read call), and the buffer grows for a line that fills it.
constexpr size_t kBlockSize = 16 * 1024;
// The longest line with its carriage return and line feed: the buffer never
// grows past this.
constexpr size_t kLargestBuffer = CLineReader::kMaxLineLength + 2;

std::string_view WithoutCr(const char* p, size_t n)
{
    if (n > 0 && p[n - 1] == '\r')
        --n;
    return std::string_view(p, n);
}

}  // namespace

CLineReader::~CLineReader()
{
    if (m_pFile != nullptr)
        std::fclose(m_pFile);
}

bool CLineReader::Open(const std::string& fileName)
{
    m_pFile = OpenRegularFile(fileName);
    if (m_pFile == nullptr)
        return false;
    m_buffer.resize(kBlockSize);
    return true;
}

// Moves the unread tail to the front, grows the buffer when one line fills
// it, and appends the next block.
bool CLineReader::Fill()
{
    if (m_bEof || m_pFile == nullptr)
        return false;
    size_t pending = m_nEnd - m_nPos;
    if (m_nPos > 0)
    {
        std::memmove(m_buffer.data(), m_buffer.data() + m_nPos, pending);
        m_nPos = 0;
        m_nEnd = pending;
    }
    if (m_nEnd == m_buffer.size())
        m_buffer.resize(std::min(m_buffer.size() * 2, kLargestBuffer));
    size_t got = std::fread(m_buffer.data() + m_nEnd, 1, m_buffer.size() - m_nEnd, m_pFile);
    m_nEnd += got;
    if (got == 0)
    {
        m_bEof = true;
        if (std::ferror(m_pFile))
            m_bFailed = true;
        return false;
    }
    return true;
}

bool CLineReader::Within(std::string_view line)
{
    m_bTooLong = line.size() > kMaxLineLength;
    return !m_bTooLong;
}

bool CLineReader::Next(std::string_view& line)
{
    if (m_bFailed || m_bTooLong)
        return false;
    size_t searchFrom = m_nPos;
    for (;;)
    {
        const char* base = m_buffer.data();
        const void* nl = std::memchr(base + searchFrom, '\n', m_nEnd - searchFrom);
        if (nl != nullptr)
        {
            size_t stop = static_cast<size_t>(static_cast<const char*>(nl) - base);
            line = WithoutCr(base + m_nPos, stop - m_nPos);
            m_nPos = stop + 1;
            return Within(line);
        }
        // Checked before the buffer grows: a line that cannot end within
        // the limit (its characters and a carriage return) is refused here.
        size_t scanned = m_nEnd - m_nPos;
        if (scanned > kMaxLineLength + 1)
        {
            m_bTooLong = true;
            return false;
        }
        if (!Fill())
        {
            if (m_bFailed || m_nPos == m_nEnd)
                return false;
            line = WithoutCr(m_buffer.data() + m_nPos, m_nEnd - m_nPos);
            m_nPos = m_nEnd;
            return Within(line);
        }
        searchFrom = m_nPos + scanned;
    }
}
