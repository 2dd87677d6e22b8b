#include "hexedit.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// One conversion buffer for both panes: a converted result is used at once
// (rendered or copied) before the other pane converts.
std::vector<unsigned char>& ConversionBuffer()
{
    static std::vector<unsigned char> buffer;
    return buffer;
}

bool IsAcceptedDigit(char32_t c)
{
    // Either case; the row is re-rendered in upper case.
    return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F');
}

bool HasCommandModifier(const QKeyEvent* pEvent)
{
    return (pEvent->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0;
}

bool IsColumnSwitch(const QKeyEvent* pEvent)
{
    return (pEvent->key() == Qt::Key_Tab || pEvent->key() == Qt::Key_Backtab) &&
           (pEvent->modifiers() & Qt::ControlModifier) &&
           !(pEvent->modifiers() & (Qt::AltModifier | Qt::MetaModifier));
}

bool IsTypedCharacter(const QKeyEvent* pEvent)
{
    const QString text = pEvent->text();
    if (text.isEmpty() || HasCommandModifier(pEvent))
        return false;
    const QChar c = text.at(0);
    return c.unicode() >= 0x20 && c.unicode() != 0x7F;
}

bool IsEditingKey(int nKey)
{
    switch (nKey)
    {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Clear:
    case Qt::Key_Select:
    case Qt::Key_Insert:
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
    case Qt::Key_Right:
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Down: return true;
    default: return false;
    }
}

}  // namespace

CHexEdit::CHexEdit(QWidget* pParent) : QPlainTextEdit(pParent)
{
    setFont(CAddressStatic::PaneFont());
    // The text begins right at the edge of its area, 3 pixels from the
    // address column, and the first row at its top.
    document()->setDocumentMargin(0);
    // Each row must stay one visual line: the position arithmetic and the
    // address labels depend on it.
    setLineWrapMode(QPlainTextEdit::NoWrap);
    // Read-only to the base control, so no path of its own (paste, drop,
    // undo, cut) can insert or remove characters; the pane edits the
    // document itself, one row at a time.
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setUndoRedoEnabled(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    setTabChangesFocus(true);
    setAttribute(Qt::WA_InputMethodEnabled, true);
    connect(this, &QPlainTextEdit::updateRequest, this, [this] { UpdateAddressColumn(); });
}

CHexEdit::~CHexEdit() = default;

bool CHexEdit::SetLayout(int nBytesPerRow, int nGroup)
{
    if (!CHexLayout::IsValid(nBytesPerRow, nGroup))
        return false;
    m_nBytesPerRow = nBytesPerRow;
    m_nGroup = static_cast<short>(nGroup);
    return true;
}

bool CHexEdit::SetRange(int first, int last)
{
    m_data.clear();
    m_data.shrink_to_fit();
    m_pData = nullptr;

    const long long nSize = static_cast<long long>(last) - first + 1;
    bool bFits = CHexLayout::IsValid(m_nBytesPerRow, m_nGroup) && first >= 0 && nSize > 0;
    if (bFits)
    {
        const long long nTextLength = static_cast<long long>(Layout().RowCount(nSize)) * m_nStride() - 1;
        bFits = nTextLength < m_nTextLimit;
    }
    if (!bFits)
    {
        // A range the pane cannot hold whole is not shown at all: a cut text
        // would read back fewer bytes than the range has.
        m_nStart = 0;
        m_nEnd = -1;
        clear();
        UpdateAddressColumn();
        return false;
    }
    m_nStart = first;
    m_nEnd = last;
    m_data.assign(static_cast<std::size_t>(nSize), 0xFF);
    m_pData = m_data.data();
    return true;
}

void CHexEdit::DisplayData(const unsigned char* pData)
{
    if (!HasRange() || pData == nullptr || !CHexLayout::IsValid(m_nBytesPerRow, m_nGroup))
        return;
    // The document's own setPlainText: the edit's would go over the whole
    // text once more to give it the character format it has anyway, which
    // costs a tenth of the time at half a megabyte. The view then starts at
    // the top, as after the edit's.
    document()->setPlainText(QString::fromLatin1(Layout().Render(pData, GetSize())));
    setTextCursor(QTextCursor(document()));
    UpdateAddressColumn();
}

unsigned char* CHexEdit::GetData()
{
    if (!HasRange() || !CHexLayout::IsValid(m_nBytesPerRow, m_nGroup))
        return nullptr;
    // Only hex areas are parsed, and they hold nothing but Latin-1.
    const QByteArray text = toPlainText().toLatin1();
    const std::string_view all(text.constData(), static_cast<std::size_t>(text.size()));
    const std::size_t nHexWidth = static_cast<std::size_t>(m_nHexWidth());

    m_parse.clear();
    m_parse.reserve(static_cast<std::size_t>(GetSize()));
    std::size_t nPos = 0;
    while (nPos < all.size())
    {
        std::size_t nEnd = all.find('\n', nPos);
        if (nEnd == std::string_view::npos)
            nEnd = all.size();
        const std::string_view row = all.substr(nPos, nEnd - nPos);
        CHexLayout::ParseHex(row.substr(0, std::min(row.size(), nHexWidth)), m_parse);
        nPos = nEnd + 1;
    }
    // Callers read GetSize() bytes whatever the text held.
    m_parse.resize(static_cast<std::size_t>(GetSize()), 0xFF);
    return m_parse.data();
}

unsigned char* CHexEdit::ConvertOrder(unsigned char* pData, int nOrder)
{
    const bool bSwap = (nOrder == 1 && m_nOrder == 2) || (nOrder == 2 && m_nOrder == 1);
    if (pData == nullptr || !HasRange() || !bSwap || (m_nGroup != 2 && m_nGroup != 4))
        return pData;
    const std::size_t nSize = static_cast<std::size_t>(GetSize());
    std::vector<unsigned char>& buffer = ConversionBuffer();
    buffer.resize(std::max(buffer.size(), nSize));
    Layout().ReverseGroups(pData, buffer.data(), nSize);
    return buffer.data();
}

void CHexEdit::SyncFromText()
{
    unsigned char* pBytes = GetData();
    if (pBytes == nullptr)
        return;
    pBytes = ConvertOrder(pBytes, 1);
    std::memcpy(m_pData, pBytes, static_cast<std::size_t>(GetSize()));
}

void CHexEdit::ReorderData()
{
    if (!HasRange() || m_nOrder != 2 || (m_nGroup != 2 && m_nGroup != 4))
        return;
    Layout().ReverseGroups(m_pData, m_pData, static_cast<std::size_t>(GetSize()));
}

void CHexEdit::DisplayInOrder()
{
    if (!HasRange())
        return;
    const std::vector<unsigned char> stored(m_pData, m_pData + GetSize());
    ReorderData();
    DisplayData(m_pData);
    std::memcpy(m_pData, stored.data(), stored.size());
}

void CHexEdit::InitAddressColumn()
{
    setViewportMargins(CAddressStatic::kWidth + 3, 0, 0, 0);
    if (m_addrColumn.parentWidget() != this)
        m_addrColumn.setParent(this);
    PlaceAddressColumn();
    m_addrColumn.show();
    UpdateAddressColumn();
}

void CHexEdit::PlaceAddressColumn()
{
    // As high as the text's own area, so a horizontal scroll bar never
    // covers the labels and a half-visible row is cut like its label.
    const QRect rcText = viewport()->geometry();
    const QRect rcColumn(contentsRect().left(), rcText.top(), CAddressStatic::kWidth, rcText.height());
    if (m_addrColumn.geometry() != rcColumn)
        m_addrColumn.setGeometry(rcColumn);
    m_addrColumn.SetTopMargin(rcText.top() - rcColumn.top());
}

void CHexEdit::UpdateAddressColumn()
{
    std::vector<qreal> baselines;
    int nFirst = 0;
    if (HasRange() && !document()->isEmpty() && m_nBytesPerRow > 0)
    {
        QTextBlock block = firstVisibleBlock();
        nFirst = block.blockNumber() + m_nRowOffset;
        qreal top = blockBoundingGeometry(block).translated(contentOffset()).top();
        const int nHeight = viewport()->height();
        while (block.isValid() && top < nHeight)
        {
            // Measuring lays the block out, so its line can be read next.
            const qreal height = blockBoundingRect(block).height();
            qreal baseline = top + fontMetrics().ascent();
            const QTextLayout* pLayout = block.layout();
            if (pLayout != nullptr && pLayout->lineCount() > 0)
            {
                const QTextLine line = pLayout->lineAt(0);
                baseline = top + pLayout->position().y() + line.y() + line.ascent();
            }
            baselines.push_back(baseline);
            top += height;
            block = block.next();
        }
    }
    // The text's area shrinks and grows with its horizontal scroll bar.
    if (m_addrColumn.parentWidget() == this)
        PlaceAddressColumn();
    const int nLast = nFirst + static_cast<int>(baselines.size()) - 1;
    const int nBias = m_nBytesPerRow > 0 ? m_nStart % m_nBytesPerRow : 0;
    m_addrColumn.SetRowLayout(m_nBytesPerRow, nBias, std::move(baselines));
    m_addrColumn.SetRows(nFirst, nLast);
}

QFont CHexEdit::FittingFont(const QFont& font) const
{
    if (!CHexLayout::IsValid(m_nBytesPerRow, m_nGroup))
        return font;
    // A row as wide as the widest one can be, whatever the font.
    const QString strRow(m_nRowWidth(), QLatin1Char('W'));
    // Room for the caret after the last character as well.
    const qreal room = viewport()->width() - 2 * document()->documentMargin() - cursorWidth();

    // Smaller than this no digit stays readable; such a pane scrolls instead.
    constexpr int kSmallestPixels = 8;
    QFont fitted = font;
    int nPixels = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    fitted.setPixelSize(nPixels);
    while (nPixels > kSmallestPixels && std::ceil(QFontMetricsF(fitted).horizontalAdvance(strRow)) > room)
        fitted.setPixelSize(--nPixels);
    return fitted;
}

void CHexEdit::changeEvent(QEvent* pEvent)
{
    QPlainTextEdit::changeEvent(pEvent);
    if (pEvent->type() == QEvent::FontChange)
    {
        // The labels share the rows' font, so each sits on its row's baseline.
        m_addrColumn.m_addrFont = font();
        UpdateAddressColumn();
    }
}

bool CHexEdit::event(QEvent* pEvent)
{
    if (pEvent->type() == QEvent::KeyPress)
    {
        auto* pKey = static_cast<QKeyEvent*>(pEvent);
        // Tab and Shift+Tab move the focus on like in any other control;
        // Ctrl+Tab jumps between the two areas of a row.
        if (IsColumnSwitch(pKey))
        {
            keyPressEvent(pKey);
            return true;
        }
    }
    else if (pEvent->type() == QEvent::ShortcutOverride)
    {
        auto* pKey = static_cast<QKeyEvent*>(pEvent);
        // Typing and the editing keys belong to the pane, not to a shortcut
        // that happens to share the key; function keys stay shortcuts.
        if ((!HasCommandModifier(pKey) && IsEditingKey(pKey->key())) || IsColumnSwitch(pKey) ||
            IsTypedCharacter(pKey))
        {
            pEvent->accept();
            return true;
        }
    }
    return QPlainTextEdit::event(pEvent);
}

void CHexEdit::keyPressEvent(QKeyEvent* pEvent)
{
    if (OnKeyDown(pEvent))
    {
        pEvent->accept();
        return;
    }
    if (IsTypedCharacter(pEvent))
    {
        for (const char32_t c : pEvent->text().toUcs4())
            OnChar(c);
        pEvent->accept();
        return;
    }
    switch (pEvent->key())
    {
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        QPlainTextEdit::keyPressEvent(pEvent);
        UpdateAddressColumn();
        return;
    default: break;
    }
    if (pEvent->matches(QKeySequence::Copy) || pEvent->matches(QKeySequence::SelectAll))
    {
        QPlainTextEdit::keyPressEvent(pEvent);
        return;
    }
    // Function keys and everything else the pane has no use for go on to
    // the dialog.
    pEvent->ignore();
}

void CHexEdit::inputMethodEvent(QInputMethodEvent* pEvent)
{
    for (const char32_t c : pEvent->commitString().toUcs4())
        OnChar(c);
    pEvent->accept();
}

void CHexEdit::mousePressEvent(QMouseEvent* pEvent)
{
    if (pEvent->button() != Qt::LeftButton)
    {
        QPlainTextEdit::mousePressEvent(pEvent);
        return;
    }
    // The caret a click places sits after the character clicked on (right
    // half) or before it (left half); either half of a digit means its byte,
    // whose first digit becomes the selection that typing overwrites.
    const QPoint point = pEvent->position().toPoint();
    QTextCursor caret = cursorForPosition(point);
    int nChar = caret.position();
    if (nChar > caret.block().position() && point.x() < cursorRect(caret).left())
        --nChar;
    if (TextLength() > 0)
    {
        nChar = std::clamp(nChar, 0, TextLength() - 1);
        const QTextBlock block = document()->findBlock(nChar);
        const int nCount = BytesInRow(block.blockNumber());
        if (nCount > 0)
            nChar = block.position() + Layout().ClickTarget(nChar - block.position(), nCount);
        SelectChar(nChar);
    }
    setFocus(Qt::MouseFocusReason);
    pEvent->accept();
}

void CHexEdit::resizeEvent(QResizeEvent* pEvent)
{
    QPlainTextEdit::resizeEvent(pEvent);
    if (m_addrColumn.parentWidget() == this)
        InitAddressColumn();
}

bool CHexEdit::OnKeyDown(QKeyEvent* pEvent)
{
    const int nKey = pEvent->key();
    if (!IsEditingKey(nKey) && !IsColumnSwitch(pEvent))
        return false;
    if (nKey != Qt::Key_Right && nKey != Qt::Key_Left && nKey != Qt::Key_Up && nKey != Qt::Key_Down &&
        nKey != Qt::Key_Tab && nKey != Qt::Key_Backtab)
        return true;  // characters can neither be inserted nor removed

    MeasureRow();
    const int s = m_nSelStart;
    const QTextBlock block = document()->findBlock(s);
    const int nColumn = s - block.position();
    switch (nKey)
    {
    case Qt::Key_Right:
        if (s < TextLength() - 1)
        {
            SelectChar(s + 1);
            setFocus();
        }
        break;
    case Qt::Key_Left:
        if (s > 0)
        {
            SelectChar(s - 1);
            setFocus();
        }
        break;
    case Qt::Key_Up:
        if (block.length() > 1 && block.blockNumber() > 0 && nColumn < block.previous().length())
        {
            SelectChar(block.previous().position() + nColumn);
            setFocus();
        }
        break;
    case Qt::Key_Down:
    {
        const QTextBlock next = block.next();
        if (next.isValid() && nColumn < next.length() && next.position() + nColumn < TextLength())
        {
            SelectChar(next.position() + nColumn);
            setFocus();
        }
        break;
    }
    default:
    {  // Ctrl+Tab and Ctrl+Shift+Tab
        const int nCount = BytesInRow(m_nCurRow);
        if (nCount > 0)
            SelectChar(block.position() + Layout().TabTarget(nColumn, nCount));
        break;
    }
    }
    return true;
}

void CHexEdit::OnChar(char32_t c)
{
    if (!HasRange())
        return;
    MeasureRow();
    if (m_nSelEnd - m_nSelStart != 1)
        return;
    const int s = m_nSelStart;
    const QTextBlock block = document()->findBlock(s);
    const int nColumn = s - block.position();
    if (nColumn >= block.length() - 1)
        return;  // the line break

    const CHexLayout layout = Layout();
    const int nRow = block.blockNumber();
    const int nCount = BytesInRow(nRow);
    if (nCount <= 0)
        return;
    const int nLineStart = block.position();

    if (nColumn < layout.HexWidth())
    {
        int nByte = layout.ByteAtHexColumn(nColumn);
        if (nByte >= nCount)
            nByte = -1;  // blank padding of a short last row
        const bool bDigit = IsAcceptedDigit(c);
        if (nByte == nCount - 1 && nColumn == layout.LastHexDigitColumn(nCount))
        {
            int nNext = nLineStart;
            if (bDigit)
            {
                QString rowText = GetRowText(nRow);
                rowText[nColumn] = QChar(static_cast<char16_t>(c));
                ReplaceRow(nRow, rowText);
                if (HasNextRow(nRow))
                    nNext = RowPosition(nRow + 1);
            }
            SelectChar(nNext);
            return;
        }
        // A digit typed over a blank would shift every following pair of
        // the row onto the wrong byte.
        if (!bDigit || nByte < 0)
            return;
        QString rowText = GetRowText(nRow);
        rowText[nColumn] = QChar(static_cast<char16_t>(c));
        ReplaceRow(nRow, rowText);
        int nNext = s + 1;
        const QString newText = GetRowText(nRow);
        while (nNext - nLineStart < newText.size() && newText.at(nNext - nLineStart) == u' ')
            ++nNext;
        SelectChar(nNext);
        return;
    }

    // Character area: the byte becomes the character's code, so only
    // characters of one byte are taken.
    if (c > 0xFF)
        return;
    ReplaceRowAscii(nRow, GetRowText(nRow), nColumn, c);
    if (nColumn - layout.HexWidth() == nCount - 1)
    {
        const int nNextRow = HasNextRow(nRow) ? nRow + 1 : nRow;
        SelectChar(RowPosition(nNextRow) + layout.HexWidth());
    }
    else
    {
        SelectChar(s + 1);
    }
}

void CHexEdit::MeasureRow()
{
    const QTextCursor cursor = textCursor();
    m_nSelStart = cursor.selectionStart();
    m_nSelEnd = cursor.selectionEnd();
    m_nCurRow = document()->findBlock(m_nSelStart).blockNumber();
}

void CHexEdit::SelectChar(int nPos)
{
    QTextCursor cursor(document());
    cursor.setPosition(nPos);
    cursor.setPosition(std::min(nPos + 1, TextLength()), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    UpdateAddressColumn();
}

int CHexEdit::TextLength() const
{
    return document()->characterCount() - 1;
}

int CHexEdit::BytesInRow(int nRow) const
{
    if (!HasRange() || !CHexLayout::IsValid(m_nBytesPerRow, m_nGroup))
        return 0;
    return Layout().BytesInRow(GetSize(), nRow);
}

QString CHexEdit::GetRowText(int nRow) const
{
    return document()->findBlockByNumber(nRow).text();
}

bool CHexEdit::HasNextRow(int nRow) const
{
    return nRow + 1 < document()->blockCount();
}

int CHexEdit::RowPosition(int nRow) const
{
    return document()->findBlockByNumber(nRow).position();
}

void CHexEdit::ReplaceRowText(int nRow, const std::string& text)
{
    const QTextBlock block = document()->findBlockByNumber(nRow);
    if (!block.isValid())
        return;
    QTextCursor cursor(block);
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(QString::fromLatin1(text));
    cursor.endEditBlock();
    SetModified(true);
}

void CHexEdit::SetModified(bool bModified)
{
    if (m_bModified == bModified)
        return;
    m_bModified = bModified;
    emit ModifiedChanged();
}

void CHexEdit::ReplaceRow(int nRow, const QString& rowText)
{
    const int nCount = BytesInRow(nRow);
    std::vector<unsigned char> bytes;
    CHexLayout::ParseHex(rowText.left(m_nHexWidth()).toLatin1().toStdString(), bytes);
    bytes.resize(static_cast<std::size_t>(nCount), 0xFF);
    std::string text;
    Layout().FormatRow(bytes.data(), nCount, text);
    ReplaceRowText(nRow, text);
}

void CHexEdit::ReplaceRowAscii(int nRow, const QString& rowText, int nColumn, char32_t c)
{
    std::string text = rowText.toLatin1().toStdString();
    if (nColumn >= static_cast<int>(text.size()))
        return;
    // The typed character stays as typed; only its digits are rebuilt.
    text[static_cast<std::size_t>(nColumn)] = static_cast<char>(c);
    Layout().PutAsciiHex(text, nColumn, static_cast<unsigned char>(c));
    ReplaceRowText(nRow, text);
}
