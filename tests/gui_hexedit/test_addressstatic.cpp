// The address column of a pane: label texts, labels after scrolling, and
// labels drawn on the same pixel rows as the text rows they name.

#include <QFontMetricsF>
#include <QImage>
#include <QScrollBar>
#include <QTextLayout>

#include "pane_fixture.h"

namespace {

// Copies only the texts, in the order Labels() gives them, so a test can compare them with a plain
// string list and leave the baselines out.
QStringList LabelTexts(const CHexEdit& pane)
{
    QStringList texts;
    for (const auto& label : pane.AddressColumn().Labels())
        texts << label.text;
    return texts;
}

// Pixel rows of [top, bottom) in columns [left, right) that carry ink, as
// first and last row; ink is at least half way from background to text colour.
std::pair<int, int> InkRows(const QImage& image, int left, int right, int top, int bottom, QColor background,
                            QColor ink)
{
    // Sum of the differences of the three colour channels. It runs from 0 for equal colours to 765
    // for black against white.
    auto distance = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    // Doubling the pixel's distance avoids a division: for black on white, a pixel counts as ink
    // from a distance of 383, since 766 is above 765. Lighter antialiased edges are left out.
    const int full = distance(background, ink);
    int first = -1;
    int last = -1;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            if (2 * distance(image.pixelColor(x, y), background) > full)
            {
                // The first inked row is kept and the last one is overwritten on each hit. One
                // inked pixel settles a row, so the scan goes on with the next row.
                if (first < 0)
                    first = y;
                last = y;
                break;
            }
    // A band without ink gives {-1, -1}. Two empty bands would compare equal, so a caller has to
    // check that first is not negative before it trusts a match.
    return {first, last};
}

}  // namespace

class TestAddressStatic : public QObject
{
    Q_OBJECT

private slots:
    void firstLabels_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("start");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("data pane at 0x1000")
            << 8 << 0x1000 << QStringList{"00001000", "00001008", "00001010"};
        QTest::newRow("program pane at 0x1100")
            << 16 << 0x1100 << QStringList{"00001100", "00001110", "00001120"};
        QTest::newRow("upper case, eight digits")
            << 16 << 0xFAB0 << QStringList{"0000FAB0", "0000FAC0", "0000FAD0"};
        QTest::newRow("beyond 16 bits") << 16 << 0x4400 << QStringList{"00004400", "00004410", "00004420"};
        // Labels count up from the start itself and are not rounded down to a multiple of 16, so
        // 0x1108 is followed by 0x1118.
        QTest::newRow("start off the row grid: true addresses")
            << 16 << 0x1108 << QStringList{"00001108", "00001118", "00001128"};
    }

    void firstLabels()
    {
        QFETCH(int, n);
        QFETCH(int, start);
        QFETCH(QStringList, labels);
        // The range holds 64 rows whatever n is, so the three labels compared below have rows to
        // stand for.
        PaneFixture f(n, 1, start, n * 64);
        f.Show(std::vector<unsigned char>(static_cast<std::size_t>(n * 64), 0xFF));
        QCOMPARE(LabelTexts(*f.pane).mid(0, 3), labels);
    }

    void labelsFollowScrollingAndKeepThroughGroupChange()
    {
        PaneFixture f(16, 1, 0x4400, 0x4000);
        f.Show(std::vector<unsigned char>(0x4000, 0xFF));
        // There is a label per visible row, not one for each of the 0x400 rows. The check below
        // makes sure the pane is tall enough for the scrolling steps to mean something.
        const int nVisible = static_cast<int>(f.pane->AddressColumn().Labels().size());
        QVERIFY(nVisible > 5);
        f.pane->verticalScrollBar()->setValue(100);
        // Row 100 begins 100 * 16 = 0x640 bytes after the start, and 0x4400 + 0x640 = 0x4A40.
        QCOMPARE(LabelTexts(*f.pane).first(), QStringLiteral("00004A40"));
        f.Select(300, 0, 1);  // moving the selection out of view scrolls too
        QTest::keyClick(f.pane.get(), Qt::Key_Down);
        // Down moves from row 300 to row 301, which begins at 0x4400 + 301 * 16 = 0x56D0. Its
        // label can only be present if the column followed the scrolling caused by the key.
        QVERIFY(LabelTexts(*f.pane).contains(QStringLiteral("000056D0")));

        // Rendering returns the pane to its first row. Doing it before the labels are noted gives
        // both lists the same scroll position, so that only the group change could make them
        // differ.
        f.pane->DisplayData(f.pane->m_pData);
        const QStringList before = LabelTexts(*f.pane);
        // The text still has single-byte groups here, so it is read back before SetLayout changes
        // the layout it is parsed by.
        f.pane->SyncFromText();
        f.pane->SetLayout(16, 4);
        f.pane->ReorderData();
        f.pane->DisplayData(f.pane->m_pData);
        QCOMPARE(LabelTexts(*f.pane), before);
    }

    // A label for every visible row that exists, none after the last row.
    void labelsOnlyForRowsThatExist()
    {
        // 24 bytes make three rows of 8, fewer than the pane has room for, so the space below the
        // last row would show any surplus label.
        PaneFixture f(8, 1, 0x1000, 24);
        f.Show(SequenceBytes(24));
        QCOMPARE(LabelTexts(*f.pane), (QStringList{"00001000", "00001008", "00001010"}));
    }

    void labelsSitOnTheRowBaselines()
    {
        PaneFixture f(16, 1, 0, 0x1000);
        f.Show(std::vector<unsigned char>(0x1000, 0));
        // Row 37 becomes the top row, so label k belongs to text block 37 + k in the loop below.
        f.pane->verticalScrollBar()->setValue(37);
        const auto labels = f.pane->AddressColumn().Labels();
        QVERIFY(labels.size() > 5);
        // Label baselines count from the top of the column and caret rectangles from the top of
        // the viewport. Adding each widget's y brings both into the pane's coordinates, where they
        // can be compared.
        const int nColumnTop = f.pane->AddressColumn().y();
        const int nViewportTop = f.pane->viewport()->y();
        for (std::size_t k = 0; k < labels.size(); ++k)
        {
            const QTextBlock block = f.pane->document()->findBlockByNumber(37 + static_cast<int>(k));
            QTextCursor cursor(block);
            const QRect caret = f.pane->cursorRect(cursor);
            // The caret's top plus the ascent of the block's first line is the line on which its
            // characters stand.
            const qreal rowBaseline = nViewportTop + caret.top() + block.layout()->lineAt(0).ascent();
            QVERIFY2(
                std::abs(nColumnTop + labels[k].baseline - rowBaseline) < 1.0,
                qPrintable(
                    QString("row %1: label %2, row %3").arg(k).arg(labels[k].baseline).arg(rowBaseline)));
        }
    }

    // The same check on the rendered pixels: each label's digits cover the
    // same pixel rows as the digits of its text row.
    void labelsAndRowsShareInkRows()
    {
        PaneFixture f(16, 1, 0, 0x1000);
        f.Show(std::vector<unsigned char>(0x1000, 0));
        f.pane->verticalScrollBar()->setValue(11);
        // Lets pending scroll and paint events run before the picture is taken.
        QApplication::processEvents();
        const QImage image = f.pane->grab().toImage();
        const CAddressStatic& column = f.pane->AddressColumn();
        const QRect viewport = f.pane->viewport()->geometry();
        const QColor textBackground = f.pane->palette().color(QPalette::Base);
        const QColor textInk = f.pane->palette().color(QPalette::Text);
        for (int k = 0; k < 5; ++k)
        {
            QTextCursor cursor(f.pane->document()->findBlockByNumber(11 + k));
            // cursorRect answers in viewport coordinates, while the grabbed image covers the whole
            // pane, so the rectangle is moved by the viewport's position.
            const QRect caret = f.pane->cursorRect(cursor).translated(viewport.topLeft());
            const auto textInkRows = InkRows(image, viewport.left() + 2, viewport.left() + 150, caret.top(),
                                             caret.bottom() + 1, textBackground, textInk);
            // The right edge stops short of the column's last pixel columns, because the border
            // line at width - 1 would count as ink in every row.
            const auto labelInkRows =
                InkRows(image, column.x() + 1, column.x() + column.width() - 2, caret.top(),
                        caret.bottom() + 1, column.m_bkColor, column.m_textColor);
            // Rules out {-1, -1} on the text side, with which an empty label band would pass the
            // comparison.
            QVERIFY(textInkRows.first >= 0);
            QCOMPARE(labelInkRows, textInkRows);
        }
    }

    void placementAndColours()
    {
        PaneFixture f(8, 1, 0x1000, 64);
        f.Show(std::vector<unsigned char>(64, 0xFF));
        CAddressStatic& column = f.pane->AddressColumn();
        QCOMPARE(column.width(), 63);
        QCOMPARE(column.parentWidget(), f.pane.get());
        // The column is 63 pixels wide and the viewport begins 66 to its right, which leaves a gap
        // of 3 pixels between them.
        QCOMPARE(f.pane->viewport()->x() - column.x(), 66);
        QCOMPARE(column.x(), f.pane->contentsRect().x());
        QCOMPARE(column.y(), f.pane->viewport()->y());
        QCOMPARE(column.height(), f.pane->viewport()->height());
        // Eight digits fit between x = 2 and the border line.
        QVERIFY(2 + QFontMetricsF(column.LabelFont()).horizontalAdvance(QStringLiteral("0000FFFF")) <
                column.width() - 1);
        const QImage image = column.grab().toImage();
        // The last pixel column carries the border line; two pixels to its left, near the bottom,
        // the plain background must show.
        QCOMPARE(image.pixelColor(column.width() - 1, 3), QColor(0, 100, 0));
        QCOMPARE(image.pixelColor(column.width() - 3, image.height() - 2), QColor(255, 255, 248));
    }

    void fontIsFixedPitchWithA15PixelCell()
    {
        const QFont font = CAddressStatic::PaneFont();
        // Ascent + descent is the cell height of 15; one size up exceeds it.
        const QFontMetrics metrics(font);
        QVERIFY(metrics.ascent() + metrics.descent() <= 15);
        QFont larger = font;
        larger.setPixelSize(font.pixelSize() + 1);
        QVERIFY(QFontMetrics(larger).ascent() + QFontMetrics(larger).descent() > 15);
        QVERIFY(QFontInfo(font).fixedPitch());
        CHexEdit pane;
        // QFontInfo reports the font the system really picked, so the comparison holds even if the
        // requested family is not installed.
        QCOMPARE(QFontInfo(pane.font()).family(), QFontInfo(font).family());
    }

    void fittingFont_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("width");
        QTest::newRow("program pane of the dialog") << 16 << 544;
        QTest::newRow("data pane of the dialog") << 8 << 320;
        QTest::newRow("wide enough for the cell-height font") << 16 << 900;
        QTest::newRow("too narrow for any readable size") << 16 << 200;
    }

    // The largest size not above the cell-height font at which a row fits;
    // it never goes below 8 pixels, where a narrow pane scrolls instead.
    void fittingFont()
    {
        QFETCH(int, n);
        QFETCH(int, width);
        PaneFixture f(n, 1, 0x1000, n * 64);
        // The fixture opens at 544 pixels, so the width under test is set before the text is shown
        // and the font is fitted.
        f.pane->resize(width, 210);
        f.Show(SequenceBytes(n * 64, 0x20));
        const QFont cellFont = CAddressStatic::PaneFont();
        const QFont font = f.pane->FittingFont(cellFont);
        QCOMPARE(font.family(), cellFont.family());
        QVERIFY(font.pixelSize() <= cellFont.pixelSize());
        QVERIFY(font.pixelSize() >= 8);
        f.pane->setFont(font);
        // The scroll bar's range is read next, so pending layout and resize events are handled
        // first.
        QCoreApplication::processEvents();
        // A maximum of 0 means that no row reaches past the viewport.
        const bool bFits = f.pane->horizontalScrollBar()->maximum() == 0;
        // At exactly 8 pixels the row may or may not fit, as that is the lower limit, so nothing
        // is claimed about it.
        if (font.pixelSize() > 8)
            QVERIFY(bFits);
        if (font.pixelSize() < cellFont.pixelSize())
        {
            // One pixel more leaves no room for the caret after a row.
            QFont larger = font;
            larger.setPixelSize(font.pixelSize() + 1);
            // The larger size is only measured, not set on the pane. The caret's width counts too,
            // because it has to fit behind the last character of a row.
            const qreal rowWidth = QFontMetricsF(larger).horizontalAdvance(f.Row(0));
            QVERIFY(rowWidth + f.pane->cursorWidth() > f.pane->viewport()->width());
        }
    }

    void labelsFollowThePanesFont()
    {
        PaneFixture f(8, 1, 0x1000, 64);
        f.Show(SequenceBytes(64));
        QFont font = f.pane->font();
        font.setPixelSize(10);
        f.pane->setFont(font);
        QCoreApplication::processEvents();
        const CAddressStatic& column = f.pane->AddressColumn();
        // The column must take over the font given to the pane after construction, without a call
        // of its own.
        QCOMPARE(column.m_addrFont, f.pane->font());
        QCOMPARE(column.LabelFont().pixelSize(), 10);
        // Each label stands on its row's baseline at the new line height.
        const auto labels = column.Labels();
        QVERIFY(labels.size() >= 3);
        const QTextBlock second = f.pane->document()->findBlockByNumber(1);
        const QRect caret = f.pane->cursorRect(QTextCursor(second));
        QCOMPARE(qRound(labels[1].baseline - column.m_nTopMargin), caret.top() + QFontMetrics(font).ascent());
        QCOMPARE(labels[1].text, QStringLiteral("00001008"));
    }

    void noRangeNoLabels()
    {
        // A size of 0 makes the fixture skip SetRange, so the pane is laid out and shown but has
        // no addresses to label.
        PaneFixture f(16, 1, 0, 0);
        QVERIFY(f.pane->AddressColumn().Labels().empty());
    }
};

int RunAddressStaticTests(int argc, char** argv)
{
    TestAddressStatic tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "test_addressstatic.moc"
