/*
 * Walks one line from left to right and hands out its fields as characters, words or hexadecimal
 * numbers. Each read skips white space and then moves the shared position past what it took, so
 * calls must follow the order of the fields. The line is only viewed, so its text must outlive the
 * reader.
 */
#include "fieldreader.h"

#include "hexdigits.h"

namespace {

bool IsSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

bool CFieldReader::SkipSpace()
{
    while (m_nPos < m_line.size() && IsSpace(m_line[m_nPos]))
        ++m_nPos;
    return m_nPos < m_line.size();
}

bool CFieldReader::NextChar(char& c)
{
    if (!SkipSpace())
        return false;
    c = m_line[m_nPos++];
    return true;
}

bool CFieldReader::NextWord(std::string& word)
{
    if (!SkipSpace())
        return false;
    const size_t first = m_nPos;
    while (m_nPos < m_line.size() && !IsSpace(m_line[m_nPos]))
        ++m_nPos;
    word.assign(m_line.substr(first, m_nPos - first));
    return true;
}

std::string CFieldReader::NextWord()
{
    std::string word;
    // At the end of the line the call leaves word untouched, hence empty.
    NextWord(word);
    return word;
}

bool CFieldReader::NextHex(int32_t& value)
{
    if (!SkipSpace())
        return false;
    bool negative = false;
    if (m_line[m_nPos] == '+' || m_line[m_nPos] == '-')
        negative = m_line[m_nPos++] == '-';
    bool digits = false;
    if (m_nPos < m_line.size() && m_line[m_nPos] == '0')
    {
        // The zero is a number by itself until an x follows: "0" gives 0, "0x" fails.
        digits = true;
        ++m_nPos;
        if (m_nPos < m_line.size() && (m_line[m_nPos] == 'x' || m_line[m_nPos] == 'X'))
        {
            digits = false;
            ++m_nPos;
        }
    }
    // The negative side reaches one further: -80000000 fits, 80000000 does not.
    const uint64_t limit = negative ? uint64_t(INT32_MAX) + 1 : uint64_t(INT32_MAX);
    uint64_t magnitude = 0;
    for (int digit; m_nPos < m_line.size() && (digit = hexdigits::Value(m_line[m_nPos])) >= 0; ++m_nPos)
    {
        digits = true;
        // Once past the limit it stays there, never wraps.
        magnitude = magnitude > limit ? magnitude : magnitude * 16 + uint64_t(digit);
    }
    // On failure value keeps its old content, but the position has already moved past the
    // characters read.
    if (!digits || magnitude > limit)
        return false;
    value = negative ? int32_t(-int64_t(magnitude)) : int32_t(magnitude);
    return true;
}
