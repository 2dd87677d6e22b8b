#pragma once
// A hex editor pane: one memory range of the chip as rows of hex bytes and
// their characters, overwritten digit by digit or character by character.
// The text is the pane's authoritative content; m_pData is a staging buffer
// the owner fills and renders (DisplayData) or refreshes from the text
// (SyncFromText) when it needs the bytes.

#include <QPlainTextEdit>

#include <cstdint>
#include <string>
#include <vector>

#include "addressstatic.h"
#include "hexlayout.h"

class CHexEdit : public QPlainTextEdit
{
    Q_OBJECT

public:
    // The text of a range must stay below this many characters, line breaks
    // included: 635 488 bytes in rows of 16, room for the largest MSP430
    // flash (512 KiB) in either pane.
    static constexpr int kDefaultTextLimit = 0x280000;

    explicit CHexEdit(QWidget* pParent = nullptr);
    ~CHexEdit() override;

    // N bytes per row and g bytes per group (1, 2 or 4); the text is not
    // re-rendered. Returns false and changes nothing for an impossible layout.
    bool SetLayout(int nBytesPerRow, int nGroup);
    // Allocates last - first + 1 bytes of 0xFF; the text is not re-rendered.
    // A range that is empty, inverted, set before the layout, or whose text
    // would exceed the text limit is refused: the pane is left without a
    // range (no buffer, empty text) and false is returned.
    bool SetRange(int first, int last);
    void LimitText(int nChars) { m_nTextLimit = nChars; }

    bool HasRange() const { return m_pData != nullptr; }
    int GetSize() const { return HasRange() ? m_nEnd - m_nStart + 1 : 0; }
    bool IsInRange(long long address) const { return HasRange() && m_nStart <= address && address <= m_nEnd; }

    // Replaces the whole text by the rendering of the first GetSize() bytes;
    // the view returns to the first row. Ignored without a range.
    void DisplayData(const unsigned char* pData);
    // The text parsed back into bytes in the order shown: GetSize() bytes,
    // valid until the next call. Null without a range.
    unsigned char* GetData();
    // GetSize() bytes converted from m_nOrder to nOrder: pData itself when
    // nothing changes, else a conversion buffer both panes share, valid until
    // the next conversion by either pane.
    unsigned char* ConvertOrder(unsigned char* pData, int nOrder);
    // m_pData <- the text's bytes in stored order. Ignored without a range.
    void SyncFromText();
    // Reverses each group of m_pData in place when the pane shows order 2.
    void ReorderData();
    // Renders m_pData in the pane's group size and byte order while m_pData
    // itself stays in stored order: a later load or read that covers only
    // part of the range keeps the rest as it really is.
    void DisplayInOrder();

    // True once the user typed into the pane; the owner clears it when the
    // text again matches a file or the chip (load, save, read, new range).
    bool IsModified() const { return m_bModified; }
    void SetModified(bool bModified);

    void InitAddressColumn();
    void UpdateAddressColumn();

    // The given font, or the same one a few pixels smaller, so that a row,
    // characters included, fits the text area without scrolling sideways.
    // Call once the pane has its size and layout.
    QFont FittingFont(const QFont& font) const;

    CAddressStatic& AddressColumn() { return m_addrColumn; }
    const CAddressStatic& AddressColumn() const { return m_addrColumn; }
    // The row layout of the current m_nBytesPerRow and m_nGroup.
    CHexLayout Layout() const { return CHexLayout(m_nBytesPerRow, m_nGroup); }
    // A row's hex area (3N + 1 characters), the whole visible row (4N + 1)
    // and the positions from a column of one row to the same column of the
    // next (4N + 2): always the layout's, never a copy that could go stale.
    int m_nHexWidth() const { return Layout().HexWidth(); }
    int m_nRowWidth() const { return Layout().RowWidth(); }
    int m_nStride() const { return Layout().Stride(); }

    int m_nBytesPerRow = 0;
    short m_nGroup = 1;
    short m_nOrder = 1;
    int m_nStart = 0;
    int m_nEnd = -1;
    // The selection and its row as last read, at each key and typed character.
    int m_nSelStart = 0;
    int m_nSelEnd = 0;
    int m_nCurRow = 0;
    unsigned char* m_pData = nullptr;
    int m_nRowOffset = 0;

signals:
    void ModifiedChanged();

protected:
    void changeEvent(QEvent* pEvent) override;
    bool event(QEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void inputMethodEvent(QInputMethodEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    bool OnKeyDown(QKeyEvent* pEvent);
    void OnChar(char32_t c);
    void PlaceAddressColumn();
    void MeasureRow();
    void SelectChar(int nPos);
    int TextLength() const;
    int BytesInRow(int nRow) const;
    QString GetRowText(int nRow) const;
    bool HasNextRow(int nRow) const;
    int RowPosition(int nRow) const;
    void ReplaceRowText(int nRow, const std::string& text);
    void ReplaceRow(int nRow, const QString& rowText);
    void ReplaceRowAscii(int nRow, const QString& rowText, int nColumn, char32_t c);

    int m_nTextLimit = kDefaultTextLimit;
    bool m_bModified = false;
    std::vector<unsigned char> m_data;
    std::vector<unsigned char> m_parse;
    CAddressStatic m_addrColumn;
};
