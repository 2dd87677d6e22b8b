// The pane's bytes: rendering, parsing back, byte order and group changes,
// ranges it refuses and a pane without a range.

#include <random>

#include "pane_fixture.h"

// Lets addColumn and QFETCH carry byte vectors in the test tables.
Q_DECLARE_METATYPE(std::vector<unsigned char>)

namespace {

// The same seed gives the same bytes on each run, since the standard fixes the output of mt19937;
// a failing case can therefore be repeated.
std::vector<unsigned char> RandomBytes(int nCount, unsigned nSeed)
{
    std::mt19937 random(nSeed);
    std::vector<unsigned char> bytes(static_cast<std::size_t>(nCount));
    for (auto& b : bytes)
        b = static_cast<unsigned char>(random());
    return bytes;
}

// Each whole group of g reversed; a short tail keeps its order.
std::vector<unsigned char> Swapped(std::vector<unsigned char> bytes, int g)
{
    // The loop stops once fewer than g bytes are left: 00 01 02 03 04 05 with g = 4 becomes 03 02
    // 01 00 04 05. It works on its own copy, so the caller's bytes stay as they are.
    std::size_t i = 0;
    for (; i + static_cast<std::size_t>(g) <= bytes.size(); i += static_cast<std::size_t>(g))
        std::reverse(bytes.begin() + static_cast<long>(i), bytes.begin() + static_cast<long>(i) + g);
    return bytes;
}

// Lets tables hold bytes as spaced hex pairs. The text goes through the layout's own parser, so an
// error there would also show up in the expected values.
std::vector<unsigned char> Hex(const char* text)
{
    std::vector<unsigned char> bytes;
    CHexLayout::ParseHex(text, bytes);
    return bytes;
}

}  // namespace

class TestHexEditData : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("g");
        QTest::addColumn<int>("order");
        QTest::addColumn<int>("size");
        // Twelve combinations of row length, group and order, each filling 40 complete rows.
        for (int n : {16, 8})
            for (int g : {1, 2, 4})
                for (int order : {1, 2})
                    QTest::addRow("N%d g%d order%d", n, g, order) << n << g << order << 40 * n;
        // 54 bytes leave 6 in the last row: one whole group of 4, which is reversed, and a tail of
        // 2, which is not.
        QTest::newRow("short last row, order 2") << 16 << 4 << 2 << 16 * 3 + 6;
        // A single byte is less than one group of 2, so order 2 has nothing to reverse.
        QTest::newRow("one byte") << 8 << 2 << 2 << 1;
    }

    // Text shows the bytes in the pane's order; GetData reads them back in
    // that order and SyncFromText restores the stored order.
    void roundTrip()
    {
        QFETCH(int, n);
        QFETCH(int, g);
        QFETCH(int, order);
        QFETCH(int, size);
        PaneFixture f(n, g, 0x1100, size, order);
        // The seed is built from the parameters, for example 1642 for n 16, g 4 and order 2, so
        // cases with different layouts get different data.
        const auto stored = RandomBytes(size, static_cast<unsigned>(n * 100 + g * 10 + order));
        f.Show(stored);

        // The expected order comes from the helper above and not from the pane, so a wrong swap in
        // ReorderData cannot confirm itself.
        const auto shown = order == 2 ? Swapped(stored, g) : stored;
        QCOMPARE(f.Text(), QString::fromLatin1(f.pane->Layout().Render(shown.data(), size)));
        const unsigned char* pParsed = f.pane->GetData();
        QCOMPARE(std::vector<unsigned char>(pParsed, pParsed + size), shown);
        // With the buffer cleared, the stored bytes can only come back from the text.
        std::fill(f.pane->m_pData, f.pane->m_pData + size, 0);
        QCOMPARE(f.Synced(), stored);
    }

    void storedPairShownSwapped()
    {
        PaneFixture f(8, 2, 0, 8, 2);
        f.Show(Hex("34 12 78 56 BC 9A F0 DE"));
        // Both areas follow the shown order: the pair stored as 34 12 reads 1234, and its
        // characters are a dot for 12 followed by 4 for 34.
        QCOMPARE(f.Row(0), QStringLiteral("1234  5678  9ABC  DEF0   .4Vx...."));
        QCOMPARE(f.Synced(), Hex("34 12 78 56 BC 9A F0 DE"));
    }

    void displayReturnsToFirstRow()
    {
        PaneFixture f(16, 1, 0, 0x4000);
        f.Show(std::vector<unsigned char>(0x4000, 0x55));
        f.pane->verticalScrollBar()->setValue(200);
        // Confirms that the pane really scrolled; otherwise the 0 below would prove nothing.
        QCOMPARE(f.pane->verticalScrollBar()->value(), 200);
        f.pane->DisplayData(f.pane->m_pData);
        QCOMPARE(f.pane->verticalScrollBar()->value(), 0);
    }

    // Reversing a group is its own inverse, so 1->2 and 2->1 give the same bytes. Equal orders,
    // single-byte groups and a target that is neither 1 nor 2 must leave the input as it is.
    void convertOrder_data()
    {
        QTest::addColumn<int>("g");
        QTest::addColumn<int>("paneOrder");
        QTest::addColumn<int>("target");
        QTest::addColumn<std::vector<unsigned char>>("input");
        QTest::addColumn<std::vector<unsigned char>>("expected");
        const auto in = Hex("00 01 02 03 04 05 06 07");
        QTest::newRow("g2 1->2") << 2 << 1 << 2 << in << Hex("01 00 03 02 05 04 07 06");
        QTest::newRow("g2 2->1") << 2 << 2 << 1 << in << Hex("01 00 03 02 05 04 07 06");
        QTest::newRow("g4 1->2") << 4 << 1 << 2 << in << Hex("03 02 01 00 07 06 05 04");
        QTest::newRow("g4 2->1") << 4 << 2 << 1 << in << Hex("03 02 01 00 07 06 05 04");
        QTest::newRow("g4 same order") << 4 << 2 << 2 << in << in;
        QTest::newRow("g1 1->2") << 1 << 1 << 2 << in << in;
        QTest::newRow("g1 2->1") << 1 << 2 << 1 << in << in;
        QTest::newRow("unknown order") << 2 << 1 << 3 << in << in;
        QTest::newRow("g4 short tail") << 4 << 1 << 2 << Hex("00 01 02 03 04 05") << Hex("03 02 01 00 04 05");
    }

    void convertOrder()
    {
        QFETCH(int, g);
        QFETCH(int, paneOrder);
        QFETCH(int, target);
        QFETCH(std::vector<unsigned char>, input);
        QFETCH(std::vector<unsigned char>, expected);
        PaneFixture f(8, g, 0, static_cast<int>(input.size()), paneOrder);
        const auto original = input;
        unsigned char* pResult = f.pane->ConvertOrder(input.data(), target);
        QCOMPARE(std::vector<unsigned char>(pResult, pResult + input.size()), expected);
        QCOMPARE(input, original);  // the caller's bytes are never converted in place
        // When nothing has to change, the result is the caller's own pointer and not a copy.
        // Callers must therefore not assume that they got a separate buffer.
        if (expected == original)
            QCOMPARE(pResult, input.data());
    }

    void reorderData_data()
    {
        QTest::addColumn<int>("g");
        QTest::addColumn<int>("order");
        QTest::addColumn<std::vector<unsigned char>>("expected");
        QTest::newRow("g1 order 2") << 1 << 2 << Hex("00 01 02 03 04 05 06 07 08 09");
        QTest::newRow("g2 order 1") << 2 << 1 << Hex("00 01 02 03 04 05 06 07 08 09");
        QTest::newRow("g2 order 2") << 2 << 2 << Hex("01 00 03 02 05 04 07 06 09 08");
        // Ten bytes hold two groups of 4; bytes 08 and 09 are left over and keep their order.
        QTest::newRow("g4 order 2, short tail") << 4 << 2 << Hex("03 02 01 00 07 06 05 04 08 09");
    }

    void reorderData()
    {
        QFETCH(int, g);
        QFETCH(int, order);
        QFETCH(std::vector<unsigned char>, expected);
        PaneFixture f(8, g, 0, 10, order);
        const auto bytes = SequenceBytes(10);
        // The bytes are copied straight into the buffer, because Show would already call
        // ReorderData and a second call would swap them back.
        std::copy(bytes.begin(), bytes.end(), f.pane->m_pData);
        f.pane->ReorderData();
        QCOMPARE(std::vector<unsigned char>(f.pane->m_pData, f.pane->m_pData + 10), expected);
    }

    void orderWithSingleBytesChangesNothingVisible()
    {
        const auto stored = RandomBytes(64, 7);
        // A group of one byte has nothing to reverse, so order 1 and order 2 must give the same
        // text for the same bytes.
        PaneFixture big(16, 1, 0, 64, 1);
        PaneFixture litle(16, 1, 0, 64, 2);
        big.Show(stored);
        litle.Show(stored);
        QCOMPARE(litle.Text(), big.Text());
    }

    // The dialog's group change: text (with its unsaved edits) to stored
    // bytes, new layout, reorder, render. With order 2 the new groups show
    // reversed whole, never as pairs of pairs.
    void groupChangeKeepsBytes()
    {
        PaneFixture f(8, 2, 0, 16, 2);
        f.Show(SequenceBytes(16));
        QCOMPARE(f.Row(0), QStringLiteral("0100  0302  0504  0706   ........"));
        // The first shown digit belongs to stored byte 1, as the pair is swapped. Typing f turns
        // that byte from 01 into F1, which the regrouped row then shows third, in 0302F100.
        f.Select(0, 0, 1);
        QTest::keyClicks(f.pane.get(), "f");
        // The order of these calls matters. The text is still in pairs, so it is parsed before the
        // layout changes; ReorderData then swaps the stored bytes by the new group, and
        // DisplayData renders the buffer as it finds it.
        f.pane->SyncFromText();
        QVERIFY(f.pane->SetLayout(8, 4));
        f.pane->ReorderData();
        f.pane->DisplayData(f.pane->m_pData);
        QCOMPARE(f.Row(0), QStringLiteral("0302F100    07060504     ........"));
        QCOMPARE(f.Synced(), Hex("00 F1 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F"));
    }

    void setRange_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("largest flash, program pane") << 16 << 0 << 0x7FFFF << true;
        QTest::newRow("largest flash, data pane") << 8 << 0x1000 << 0x1000 + 0x7FFFF << true;
        // 635488 bytes are 39718 rows of 16. A row takes 66 positions with its line break and the
        // last row has no break, so the text is 39718 * 66 - 1 = 2621387 characters long. One more
        // byte starts another row.
        QTest::newRow("last range inside the text limit") << 16 << 0 << 635487 << true;
        QTest::newRow("one row beyond the text limit") << 16 << 0 << 635488 << false;
        QTest::newRow("inverted") << 16 << 0x1100 << 0x10FF << false;
        QTest::newRow("negative start") << 16 << -16 << 15 << false;
        // The size would be 0x7FFFFFFF + 1, which does not fit in an int, so the range has to be
        // refused without relying on that sum.
        QTest::newRow("whole int range") << 16 << 0 << 0x7FFFFFFF << false;
        QTest::newRow("before any layout") << 0 << 0x1000 << 0x10FF << false;
    }

    // A refused range leaves the pane without a range and without a stale
    // text, so nothing is written or read back from an earlier range.
    void setRange()
    {
        QFETCH(int, n);
        QFETCH(int, first);
        QFETCH(int, last);
        QFETCH(bool, accepted);
        CHexEdit pane;
        QVERIFY(pane.SetLayout(8, 1));
        // Every case begins with a valid range and visible text, so a refused range has something
        // to clear.
        QVERIFY(pane.SetRange(0, 15));
        pane.DisplayData(pane.m_pData);
        QVERIFY(!pane.toPlainText().isEmpty());
        if (n == 0)
            pane.m_nBytesPerRow = 0;
        else
            QVERIFY(pane.SetLayout(n, 1));

        QCOMPARE(pane.SetRange(first, last), accepted);
        QCOMPARE(pane.HasRange(), accepted);
        if (!accepted)
        {
            QCOMPARE(pane.GetSize(), 0);
            QVERIFY(pane.m_pData == nullptr);
            QVERIFY(pane.toPlainText().isEmpty());
            return;
        }
        QCOMPARE(pane.GetSize(), last - first + 1);
        // A newly accepted range starts out filled with FF, not with zeros or bytes of the earlier
        // range.
        QVERIFY(std::all_of(pane.m_pData, pane.m_pData + pane.GetSize(),
                            [](unsigned char b) { return b == 0xFF; }));
        // Marks the very last byte, renders it, clears it in the buffer and reads it back. It
        // returns only if the text was neither cut off at its end nor parsed short.
        pane.m_pData[pane.GetSize() - 1] = 0x5A;
        pane.DisplayData(pane.m_pData);
        QVERIFY(pane.toPlainText().size() < CHexEdit::kDefaultTextLimit);
        pane.m_pData[pane.GetSize() - 1] = 0;
        pane.SyncFromText();
        QCOMPARE(pane.m_pData[pane.GetSize() - 1], 0x5A);
    }

    void isInRange_data()
    {
        QTest::addColumn<long long>("address");
        QTest::addColumn<bool>("inside");
        QTest::newRow("below") << 0x10FFLL << false;
        QTest::newRow("first") << 0x1100LL << true;
        QTest::newRow("last") << 0x10FFFLL << true;
        QTest::newRow("above") << 0x11000LL << false;
        QTest::newRow("32-bit top") << 0xFFFFFFFFLL << false;
    }

    void isInRange()
    {
        QFETCH(long long, address);
        QFETCH(bool, inside);
        CHexEdit pane;
        pane.SetLayout(16, 1);
        // Without a range no address is inside, not even one that the range set next will contain.
        QVERIFY(!pane.IsInRange(address));
        QVERIFY(pane.SetRange(0x1100, 0x10FFF));
        QCOMPARE(pane.IsInRange(address), inside);
        // Passes the address as an unsigned 32-bit value too. Narrowed to a signed int, 0xFFFFFFFF
        // would become -1, so the comparison must not depend on such a conversion.
        QCOMPARE(pane.IsInRange(static_cast<std::uint32_t>(address)), inside);
    }

    // No device selected: the pane shows nothing, and every operation that
    // would touch its bytes leaves memory and text alone.
    void paneWithoutRange()
    {
        // Groups of 2 with order 2 are chosen so that a swap would be visible if one of the calls
        // below touched the bytes.
        PaneFixture f(16, 2, 0, 0, 2);
        CHexEdit& pane = *f.pane;
        QVERIFY(!pane.HasRange());
        QCOMPARE(pane.GetSize(), 0);
        std::vector<unsigned char> bytes(64, 0x11);
        // The pointer is valid and has data behind it, so only the absent range can keep the text
        // empty.
        pane.DisplayData(bytes.data());
        QVERIFY(f.Text().isEmpty());
        QVERIFY(pane.GetData() == nullptr);
        pane.SyncFromText();
        pane.ReorderData();
        // From order 2 to order 1 pairs would normally be swapped into another buffer; without a
        // range the same pointer comes back.
        QCOMPARE(pane.ConvertOrder(bytes.data(), 1), bytes.data());
        QCOMPARE(bytes, std::vector<unsigned char>(64, 0x11));
        QTest::keyClick(&pane, Qt::Key_Right);
        QTest::keyClick(&pane, Qt::Key_Tab);
        QTest::keyClicks(&pane, "a5Z");
        // A click has no byte to select here, and the handler must cope with an empty document.
        QTest::mouseClick(pane.viewport(), Qt::LeftButton, {}, QPoint(20, 10));
        QVERIFY(f.Text().isEmpty());
        QVERIFY(pane.AddressColumn().Labels().empty());
    }
};

int RunHexEditDataTests(int argc, char** argv)
{
    TestHexEditData tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "test_hexedit_data.moc"
