/*
 * Builds a shown CHexEdit for one test, loads bytes into it and reads back what it displays or
 * stores. The constructor sets layout, byte order and range before the pane appears. Show then
 * fills the buffer and renders it, and the selection and row helpers work on the resulting text,
 * so call Show before them. Synced closes the loop by turning the text back into stored bytes.
 */
#pragma once
// A shown pane with a range and known bytes, plus helpers to place the
// one-character selection and read rows, shared by the pane's test classes.

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <memory>
#include <vector>

#include "hexedit.h"

// Returns the number of failed tests from QTest::qExec, so 0 means success; the two below do the
// same.
int RunHexEditDataTests(int argc, char** argv);
int RunHexEditEditingTests(int argc, char** argv);
int RunAddressStaticTests(int argc, char** argv);

struct PaneFixture
{
    std::unique_ptr<CHexEdit> pane = std::make_unique<CHexEdit>();

    // The dialog's program pane is 544 x 210 pixels.
    PaneFixture(int nBytesPerRow, int nGroup, int nStart, int nSize, int nOrder = 1)
    {
        pane->resize(544, 210);
        pane->SetLayout(nBytesPerRow, nGroup);
        pane->InitAddressColumn();
        pane->m_nOrder = static_cast<short>(nOrder);
        if (nSize > 0)
        {
            // The last address is inclusive: start 0x1000 with size 24 gives 0x1000 to 0x1017.
            pane->SetRange(nStart, nStart + nSize - 1);
            pane->m_nRowOffset = nStart / nBytesPerRow;
        }
        pane->show();
        (void)QTest::qWaitForWindowExposed(pane.get());
    }

    // Stored bytes, rendered in the pane's order as the dialog does it.
    void Show(const std::vector<unsigned char>& stored)
    {
        // The range must cover at least stored.size() bytes, because nothing here limits the copy.
        std::copy(stored.begin(), stored.end(), pane->m_pData);
        pane->ReorderData();
        pane->DisplayData(pane->m_pData);
    }

    int RowStart(int nRow) const { return pane->document()->findBlockByNumber(nRow).position(); }
    QString Row(int nRow) const { return pane->document()->findBlockByNumber(nRow).text(); }
    QString Text() const { return pane->toPlainText(); }

    void Select(int nPos, int nLength = 1) const
    {
        QTextCursor cursor(pane->document());
        cursor.setPosition(nPos);
        cursor.setPosition(nPos + nLength, QTextCursor::KeepAnchor);
        pane->setTextCursor(cursor);
    }
    void Select(int nRow, int nColumn, int nLength) const { Select(RowStart(nRow) + nColumn, nLength); }

    int SelStart() const { return pane->textCursor().selectionStart(); }
    int SelLength() const { return pane->textCursor().selectionEnd() - pane->textCursor().selectionStart(); }

    std::vector<unsigned char> Synced() const
    {
        pane->SyncFromText();
        return std::vector<unsigned char>(pane->m_pData, pane->m_pData + pane->GetSize());
    }
};

inline std::vector<unsigned char> SequenceBytes(int nCount, int nFirst = 0)
{
    std::vector<unsigned char> bytes;
    for (int i = 0; i < nCount; ++i)
        bytes.push_back(static_cast<unsigned char>(nFirst + i));
    // Values wrap at 256: with nFirst 0x20, index 224 holds 00 again.
    return bytes;
}
