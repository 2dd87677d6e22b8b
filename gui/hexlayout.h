#pragma once
// Where every character of a hex editor row stands, and how a row is rendered
// and parsed back. Pure arithmetic and strings, so it is tested apart from the
// widget and both the widget and the benchmarks share one definition.
//
// A row of N bytes in groups of g: the hex area (3N + 1 characters: each group
// is its bytes as two upper-case digits each, followed by g blanks, then one
// more blank after the last group), then the character area (one character
// per byte, "." where the byte is not printable). Rows are separated by one
// line feed; the last row has none.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class CHexLayout
{
public:
    CHexLayout() = default;
    CHexLayout(int nBytesPerRow, int nGroup);

    // N > 0, g one of 1, 2 or 4 and N a multiple of g.
    static bool IsValid(int nBytesPerRow, int nGroup);

    int HexWidth() const { return 3 * m_nBytesPerRow + 1; }
    int RowWidth() const { return 4 * m_nBytesPerRow + 1; }
    // Positions from a column of one row to the same column of the next,
    // the line break counted as one.
    int Stride() const { return 4 * m_nBytesPerRow + 2; }

    // Rows needed for nSize bytes; a last row may hold fewer than N bytes.
    int RowCount(long long nSize) const;
    int BytesInRow(long long nSize, int nRow) const;

    int HexColumn(int nByte) const;
    int CharColumn(int nByte) const { return HexWidth() + nByte; }
    // Column of the second digit of the last byte of a row of nCount bytes.
    int LastHexDigitColumn(int nCount) const { return HexColumn(nCount - 1) + 1; }
    // Byte whose digit stands at a hex-area column, or -1 for a blank.
    int ByteAtHexColumn(int nColumn) const;
    // Where a click in a row of nCount bytes puts the caret: on the first
    // digit of the byte clicked (a blank counts for the byte before it), or
    // on the character clicked in the character area.
    int ClickTarget(int nColumn, int nCount) const;
    // Tab: from a hex-area column to the character of its group's first
    // byte, from a character-area column to the first digit of its group.
    // The byte is kept below nCount, so the target exists in a short row.
    int TabTarget(int nColumn, int nCount) const;

    // Appends one row of nCount bytes (hex area padded to its full width,
    // then the character area), without a line break.
    void FormatRow(const unsigned char* pBytes, int nCount, std::string& out) const;
    // The whole text of nSize bytes.
    std::string Render(const unsigned char* pBytes, long long nSize) const;
    // Writes the two digits of byte value c at the hex column of the byte
    // whose character stands at nCharColumn.
    void PutAsciiHex(std::string& row, int nCharColumn, unsigned char c) const;

    static bool IsPrintable(unsigned char c) { return c >= 0x20 && c <= 0x7E; }
    // Copies nSize bytes from pFrom to pTo with each whole group's bytes in
    // reverse order (the other byte order); a short tail is no whole group
    // and keeps its order. pFrom and pTo may be the same buffer.
    void ReverseGroups(const unsigned char* pFrom, unsigned char* pTo, size_t nSize) const;

    // A blank is skipped; any other character starts a pair, read as a
    // hexadecimal number (as far as it has hex digits; none reads as 0),
    // whose low 8 bits are the next byte. Appends one byte per pair.
    static void ParseHex(std::string_view text, std::vector<unsigned char>& out);

private:
    int m_nBytesPerRow = 16;
    int m_nGroup = 1;
};
