/*
 * Converts between bytes and the fixed-width text rows of a hex pane, and maps columns to bytes
 * and back. HexColumn is the base of the geometry: rendering, digit updates, clicks and tabs take
 * their hex positions from it, and ByteAtHexColumn is its inverse. Render splits a buffer into
 * rows and appends each through FormatRow, while ParseHex turns digits back into bytes. An object
 * holds just the row and group sizes, so calls leave no state behind.
 */
#include "hexlayout.h"

#include <algorithm>
#include <cstring>

#include "hexdigits.h"

// Stores the sizes unchecked; RowCount divides by the first and HexColumn by the second, so
// neither may be zero there.
CHexLayout::CHexLayout(int nBytesPerRow, int nGroup) : m_nBytesPerRow(nBytesPerRow), m_nGroup(nGroup)
{
}

bool CHexLayout::IsValid(int nBytesPerRow, int nGroup)
{
    if (nGroup != 1 && nGroup != 2 && nGroup != 4)
        return false;
    // The upper bound keeps a row well inside an int and a screen.
    return nBytesPerRow > 0 && nBytesPerRow <= 256 && nBytesPerRow % nGroup == 0;
}

int CHexLayout::RowCount(long long nSize) const
{
    if (nSize <= 0)
        return 0;
    // Rounds up: 17 bytes in rows of 16 give (17 + 15) / 16 = 2 rows.
    return static_cast<int>((nSize + m_nBytesPerRow - 1) / m_nBytesPerRow);
}

int CHexLayout::BytesInRow(long long nSize, int nRow) const
{
    const long long nLeft = nSize - static_cast<long long>(nRow) * m_nBytesPerRow;
    if (nRow < 0 || nLeft <= 0)
        return 0;
    return nLeft < m_nBytesPerRow ? static_cast<int>(nLeft) : m_nBytesPerRow;
}

int CHexLayout::HexColumn(int nByte) const
{
    // With groups of 2, byte 3 is the second byte of group 1: 6 * 1 + 2 * 1 = column 8.
    return 3 * m_nGroup * (nByte / m_nGroup) + 2 * (nByte % m_nGroup);
}

int CHexLayout::ByteAtHexColumn(int nColumn) const
{
    if (nColumn < 0 || nColumn >= HexWidth())
        return -1;
    const int nGroupWidth = 3 * m_nGroup;
    const int nInGroup = nColumn % nGroupWidth;
    if (nInGroup >= 2 * m_nGroup)
        return -1;
    const int nByte = m_nGroup * (nColumn / nGroupWidth) + nInGroup / 2;
    // The extra blank ending the hex area passes the group test, as if it began another group, and
    // is rejected here.
    return nByte < m_nBytesPerRow ? nByte : -1;
}

int CHexLayout::TabTarget(int nColumn, int nCount) const
{
    if (nCount <= 0)
        return nColumn;
    if (nColumn < HexWidth())
    {
        int nByte = m_nGroup * (nColumn / (3 * m_nGroup));
        if (nByte >= nCount)
            nByte = nCount - 1;
        return CharColumn(nByte);
    }
    int nByte = nColumn - HexWidth();
    if (nByte >= nCount)
        nByte = nCount - 1;
    return HexColumn(m_nGroup * (nByte / m_nGroup));
}

void CHexLayout::FormatRow(const unsigned char* pBytes, int nCount, std::string& out) const
{
    const std::size_t nHexStart = out.size();
    // Blanks go in first, so a short row's characters still start at HexWidth().
    out.append(static_cast<std::size_t>(HexWidth()), ' ');
    char* pHex = out.data() + nHexStart;
    for (int k = 0; k < nCount; ++k)
    {
        std::memcpy(pHex + HexColumn(k), hexdigits::Upper(pBytes[k]), 2);
    }
    for (int k = 0; k < nCount; ++k)
        out.push_back(IsPrintable(pBytes[k]) ? static_cast<char>(pBytes[k]) : '.');
}

std::string CHexLayout::Render(const unsigned char* pBytes, long long nSize) const
{
    std::string text;
    const int nRows = RowCount(nSize);
    text.reserve(static_cast<std::size_t>(nRows) * static_cast<std::size_t>(Stride()));
    for (int r = 0; r < nRows; ++r)
    {
        if (r > 0)
            text.push_back('\n');
        FormatRow(pBytes + static_cast<long long>(r) * m_nBytesPerRow, BytesInRow(nSize, r), text);
    }
    return text;
}

void CHexLayout::PutAsciiHex(std::string& row, int nCharColumn, unsigned char c) const
{
    const int nColumn = HexColumn(nCharColumn - HexWidth());
    if (nColumn < 0 || nColumn + 1 >= static_cast<int>(row.size()))
        return;
    std::memcpy(row.data() + nColumn, hexdigits::Upper(c), 2);
}

int CHexLayout::ClickTarget(int nColumn, int nCount) const
{
    if (nCount <= 0)
        return 0;
    if (nColumn >= HexWidth())
        return CharColumn(std::min(nColumn - HexWidth(), nCount - 1));
    int nByte = -1;
    // Walks left over blanks to the nearest digit: with groups of 4, column 10 steps back to
    // column 7, byte 3, and the caret lands on column 6.
    for (int c = std::max(nColumn, 0); c >= 0 && nByte < 0; --c)
        nByte = ByteAtHexColumn(c);
    return HexColumn(std::clamp(nByte, 0, nCount - 1));
}

void CHexLayout::ReverseGroups(const unsigned char* pFrom, unsigned char* pTo, size_t nSize) const
{
    const size_t nGroup = static_cast<size_t>(m_nGroup);
    size_t i = 0;
    // With groups of 2, bytes 1 2 3 4 5 become 2 1 4 3 5.
    for (; i + nGroup <= nSize; i += nGroup)
    {
        if (pFrom == pTo)
            std::reverse(pTo + i, pTo + i + nGroup);
        else
            std::reverse_copy(pFrom + i, pFrom + i + nGroup, pTo + i);
    }
    if (pFrom != pTo)
        std::copy(pFrom + i, pFrom + nSize, pTo + i);
}

void CHexLayout::ParseHex(std::string_view text, std::vector<unsigned char>& out)
{
    std::size_t i = 0;
    while (i < text.size())
    {
        if (text[i] == ' ')
        {
            ++i;
            continue;
        }
        const std::size_t nPair = text.size() - i < 2 ? text.size() - i : 2;
        unsigned value = 0;
        for (std::size_t j = 0; j < nPair; ++j)
        {
            const int nDigit = hexdigits::Value(text[i + j]);
            if (nDigit < 0)
                break;
            value = value * 16 + static_cast<unsigned>(nDigit);
        }
        // A pair cut short by a non-digit still yields one byte and uses up both characters: "4G"
        // gives 0x04.
        out.push_back(static_cast<unsigned char>(value & 0xFF));
        i += nPair;
    }
}
