/*
 * Paints the address column from a row range and a list of baselines that its owner pushes in.
 * SetRowLayout only stores the row width, bias and baselines, while SetRows stores the range and
 * asks for a repaint, so the layout has to be set first. Painting derives everything afresh from
 * that state: Labels turns rows into text and positions, and LabelFont squeezes the digits to the
 * current width.
 */
#include "addressstatic.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>

#include <cstdint>
#include <cstdio>

CAddressStatic::CAddressStatic(QWidget* pParent)
    : QWidget(pParent), m_bkColor(255, 255, 248), m_textColor(0, 100, 0), m_addrFont(PaneFont())
{
    // Qt does not clear the background of a widget with this attribute, so paintEvent must fill
    // the whole rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CAddressStatic::~CAddressStatic() = default;

QFont CAddressStatic::PaneFont()
{
    const QStringList families = QFontDatabase::families();
    QFont font;
    if (families.contains(QStringLiteral("Courier New")))
        font.setFamily(QStringLiteral("Courier New"));
    else if (families.contains(QStringLiteral("Liberation Mono")))
        font.setFamily(QStringLiteral("Liberation Mono"));
    else
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace, QFont::PreferMatch);
    font.setFixedPitch(true);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    // The layout's "height 15" is the character cell (ascent + descent), not
    // the em: take the largest size whose cell fits in 15 pixels.
    constexpr int kCellHeight = 15;
    // Tries 15 pixels first and goes down; if no size fits, the font is left at 7 pixels, the last
    // one tried.
    for (int nPixels = kCellHeight; nPixels > 6; --nPixels)
    {
        font.setPixelSize(nPixels);
        const QFontMetrics metrics(font);
        if (metrics.ascent() + metrics.descent() <= kCellHeight)
            break;
    }
    return font;
}

void CAddressStatic::SetRows(int nFirstRow, int nLastRow)
{
    m_nFirstRow = nFirstRow;
    m_nLastRow = nLastRow;
    update();
}

void CAddressStatic::SetRowLayout(int nBytesPerRow, int nAddressBias, std::vector<qreal> baselines)
{
    m_nBytesPerRow = nBytesPerRow;
    m_nAddressBias = nAddressBias;
    m_baselines = std::move(baselines);
}

std::vector<CAddressStatic::Label> CAddressStatic::Labels() const
{
    std::vector<Label> labels;
    for (int i = m_nFirstRow; i <= m_nLastRow; ++i)
    {
        // Baselines are counted from the first visible row, not from row 0. If there are fewer
        // baselines than rows, the remaining rows get no label.
        const std::size_t k = static_cast<std::size_t>(i - m_nFirstRow);
        if (k >= m_baselines.size())
            break;
        // Addresses are 32-bit values, whatever the row index grows to.
        const auto address =
            static_cast<std::uint32_t>(static_cast<long long>(i) * m_nBytesPerRow + m_nAddressBias);
        char text[16];
        // Row 3 with 16 bytes per row and a bias of 8 gives 3 * 16 + 8 = 56, printed as 00000038.
        std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(address));
        labels.push_back({m_baselines[k] + m_nTopMargin, QString::fromLatin1(text)});
    }
    return labels;
}

QFont CAddressStatic::LabelFont() const
{
    // Eight digits of the cell-height font are wider than the column;
    // drawing them closer together keeps the glyphs, their height and the
    // shared baseline, and keeps every digit readable.
    QFont font = m_addrFont;
    const qreal advance = QFontMetricsF(font).horizontalAdvance(QLatin1Char('0'));
    // At a width of 63 each digit has (63 - 2 - 3) / 8 = 7.25 pixels; a digit 9 pixels wide then
    // gets a spacing of -1.75. The 2 is the left offset at which paintEvent draws the text.
    const qreal room = (width() - 2 - 3) / 8.0;
    if (advance > room)
        font.setLetterSpacing(QFont::AbsoluteSpacing, room - advance);
    return font;
}

void CAddressStatic::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect rc = rect();
    painter.fillRect(rc, m_bkColor);
    painter.setPen(QPen(m_textColor, 1));
    painter.drawLine(rc.right(), 0, rc.right(), rc.bottom());
    painter.setFont(LabelFont());
    for (const Label& label : Labels())
        painter.drawText(QPointF(2, label.baseline), label.text);
}
