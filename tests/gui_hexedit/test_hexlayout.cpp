// The row layout of a hex editor pane: where each digit and character of a
// row stands, how rows render and how a hex area parses back.

#include <QtTest>

#include <string>
#include <vector>

#include "hexlayout.h"

namespace {

// Takes ints so that a table row can list plain literals; the cast keeps the low eight bits of
// each.
std::vector<unsigned char> Bytes(std::initializer_list<int> values)
{
    std::vector<unsigned char> bytes;
    for (int v : values)
        bytes.push_back(static_cast<unsigned char>(v));
    return bytes;
}

// Counts up from nFirst and wraps after 0xFF, because the cast keeps only the low eight bits. A
// run of 1600 bytes therefore repeats every 256.
std::vector<unsigned char> Sequence(int nCount, int nFirst = 0)
{
    std::vector<unsigned char> bytes;
    for (int i = 0; i < nCount; ++i)
        bytes.push_back(static_cast<unsigned char>(nFirst + i));
    return bytes;
}

// Expected character text for n bytes that have no printable form, such as 00 to 0F or F0 to FF.
QByteArray Dots(int n)
{
    return QByteArray(n, '.');
}

}  // namespace

// QTest keeps table cells as QVariant values, so the vector type has to be known to the meta-type
// system before addColumn and QFETCH can use it. The macro must stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(std::vector<unsigned char>)

class TestHexLayout : public QObject
{
    Q_OBJECT

private slots:
    // The other byte order reverses each whole group; a short tail keeps
    // its order. Copying and reversing in place give the same bytes.
    void reverseGroups_data()
    {
        // QTest pairs slots by name: reverseGroups runs once for each row added here, and QFETCH
        // looks the cells up by these column names, with the same types.
        QTest::addColumn<int>("g");
        QTest::addColumn<std::vector<unsigned char>>("bytes");
        QTest::addColumn<std::vector<unsigned char>>("reversed");
        QTest::newRow("g1 unchanged") << 1 << Sequence(5) << Sequence(5);
        QTest::newRow("g2") << 2 << Bytes({1, 2, 3, 4}) << Bytes({2, 1, 4, 3});
        QTest::newRow("g2 short tail") << 2 << Bytes({1, 2, 3}) << Bytes({2, 1, 3});
        QTest::newRow("g4") << 4 << Sequence(8) << Bytes({3, 2, 1, 0, 7, 6, 5, 4});
        QTest::newRow("g4 short tail") << 4 << Sequence(7) << Bytes({3, 2, 1, 0, 4, 5, 6});
        QTest::newRow("g4 tail only") << 4 << Sequence(3) << Sequence(3);
    }

    void reverseGroups()
    {
        QFETCH(int, g);
        QFETCH(std::vector<unsigned char>, bytes);
        QFETCH(std::vector<unsigned char>, reversed);
        // The row width of 4 doesn't limit the call: the eight-byte row with g = 4 spans two rows
        // and both groups are still reversed.
        const CHexLayout layout(4, g);
        // 0xEE occurs in no expected result, so a byte that ReverseGroups fails to write shows up
        // in the comparison. The short tail has to be copied too, not just left alone.
        std::vector<unsigned char> copy(bytes.size(), 0xEE);
        layout.ReverseGroups(bytes.data(), copy.data(), bytes.size());
        QCOMPARE(copy, reversed);
        // Source and destination are now the same buffer. This call has to come second, since it
        // overwrites the input that the copying call reads.
        layout.ReverseGroups(bytes.data(), bytes.data(), bytes.size());
        QCOMPARE(bytes, reversed);
    }

    void formatRow_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("g");
        QTest::addColumn<std::vector<unsigned char>>("bytes");
        QTest::addColumn<QByteArray>("row");

        const auto example = Bytes({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0});
        // The hex area is 3N + 1 columns wide for every group size, here 25. A group takes 2g
        // digits and g blanks, and one more blank precedes the characters, so a full row has g + 1
        // blanks after its last digit: 2, 3 and 5 in these three rows.
        QTest::newRow("N8 g1") << 8 << 1 << example << QByteArray("12 34 56 78 9A BC DE F0  .4Vx....");
        QTest::newRow("N8 g2") << 8 << 2 << example << QByteArray("1234  5678  9ABC  DEF0   .4Vx....");
        QTest::newRow("N8 g4") << 8 << 4 << example << QByteArray("12345678    9ABCDEF0     .4Vx....");
        QTest::newRow("N16 g1 00..0F")
            << 16 << 1 << Sequence(16)
            << QByteArray("00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F  ") + Dots(16);
        QTest::newRow("N16 g4") << 16 << 4 << Sequence(16, 0xF0)
                                << QByteArray("F0F1F2F3    F4F5F6F7    F8F9FAFB    FCFDFEFF     ") + Dots(16);
        // Bytes 0x20 to 0x7E appear as themselves and the others as a dot. The values sit on both
        // sides of each limit: 1F and 7F give dots, 20 a blank and 7E a tilde.
        QTest::newRow("printable bounds") << 8 << 1 << Bytes({0x1F, 0x20, 0x7E, 0x7F, 0x80, 0xFF, 0x41, 0x61})
                                          << QByteArray("1F 20 7E 7F 80 FF 41 61  . ~...Aa");
        // Missing bytes are padded with blanks in the hex area, so the characters still start at
        // column 25: 8 columns of text and 17 blanks. Nothing is padded after the last character.
        QTest::newRow("short row g1")
            << 8 << 1 << Bytes({0xAB, 0x30, 0x31}) << QByteArray("AB 30 31                 .01");
        QTest::newRow("short row, part of a group g4")
            << 8 << 4 << Sequence(6, 0x41) << QByteArray("41424344    4546") + QByteArray(9, ' ') + "ABCDEF";
    }

    void formatRow()
    {
        QFETCH(int, n);
        QFETCH(int, g);
        QFETCH(std::vector<unsigned char>, bytes);
        QFETCH(QByteArray, row);
        const CHexLayout layout(n, g);
        // FormatRow must append to the string and not replace it; the prefix has to survive in
        // front of the row.
        std::string out = "prefix";
        layout.FormatRow(bytes.data(), static_cast<int>(bytes.size()), out);
        QCOMPARE(QByteArray::fromStdString(out), "prefix" + row);
        // Checks the width against the expected text itself: three bytes at N = 8 give 25 + 3 = 28
        // columns.
        QCOMPARE(static_cast<int>(row.size()), layout.HexWidth() + static_cast<int>(bytes.size()));
    }

    void render_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << 0 << QByteArray();
        QTest::newRow("one row") << 4 << QByteArray("00 01 02 03  ....");
        QTest::newRow("two rows, no final break") << 8 << QByteArray("00 01 02 03  ....\n04 05 06 07  ....");
        // The hex area for N = 4 is 13 columns, so the lone byte's two digits need 11 blanks
        // before its character.
        QTest::newRow("short last row")
            << 5 << QByteArray("00 01 02 03  ....\n04" + QByteArray(11, ' ') + ".");
    }

    void render()
    {
        QFETCH(int, size);
        QFETCH(QByteArray, text);
        const auto bytes = Sequence(size);
        QCOMPARE(QByteArray::fromStdString(CHexLayout(4, 1).Render(bytes.data(), size)), text);
    }

    void renderSizeFollowsRowArithmetic()
    {
        const CHexLayout layout(16, 1);
        const auto bytes = Sequence(16 * 100);
        const std::string text = layout.Render(bytes.data(), static_cast<long long>(bytes.size()));
        // Stride counts a row together with its line break. The last row has no break, hence the
        // minus 1: 100 rows of 65 characters and 99 breaks make 6599, which is 100 * 66 - 1.
        QCOMPARE(static_cast<long long>(text.size()), 100LL * layout.Stride() - 1);
        QCOMPARE(layout.HexWidth(), 49);
        QCOMPARE(layout.RowWidth(), 65);
        QCOMPARE(CHexLayout(8, 1).HexWidth(), 25);
        QCOMPARE(CHexLayout(8, 1).RowWidth(), 33);
    }

    void columns_data()
    {
        QTest::addColumn<int>("g");
        QTest::addColumn<int>("byte");
        QTest::addColumn<int>("hexColumn");
        // N = 16: byte k at 3k, 6(k div 2) + 2(k mod 2), 12(k div 4) + 2(k mod 4).
        QTest::newRow("g1 k0") << 1 << 0 << 0;
        QTest::newRow("g1 k5") << 1 << 5 << 15;
        QTest::newRow("g1 k15") << 1 << 15 << 45;
        QTest::newRow("g2 k1") << 2 << 1 << 2;
        QTest::newRow("g2 k2") << 2 << 2 << 6;
        QTest::newRow("g2 k15") << 2 << 15 << 44;
        QTest::newRow("g4 k3") << 4 << 3 << 6;
        QTest::newRow("g4 k4") << 4 << 4 << 12;
        QTest::newRow("g4 k15") << 4 << 15 << 42;
    }

    void columns()
    {
        QFETCH(int, g);
        QFETCH(int, byte);
        QFETCH(int, hexColumn);
        const CHexLayout layout(16, g);
        QCOMPARE(layout.HexColumn(byte), hexColumn);
        QCOMPARE(layout.ByteAtHexColumn(hexColumn), byte);
        // Both digits of a byte must map back to it, so the second digit's column is tried as
        // well.
        QCOMPARE(layout.ByteAtHexColumn(hexColumn + 1), byte);
        // Characters are never grouped, so their column depends on the byte alone: the hex width
        // of 49 plus the byte index.
        QCOMPARE(layout.CharColumn(byte), 49 + byte);
    }

    void columnsCoverTheRow_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("g");
        for (int n : {8, 16})
            for (int g : {1, 2, 4})
                QTest::addRow("N%d g%d", n, g) << n << g;
    }

    // Every byte owns exactly two adjacent digit columns; all other columns of
    // the hex area are blanks, and the last digit is at 3N - g - 1.
    void columnsCoverTheRow()
    {
        QFETCH(int, n);
        QFETCH(int, g);
        const CHexLayout layout(n, g);
        const auto bytes = Sequence(n);
        std::string row;
        layout.FormatRow(bytes.data(), n, row);
        int nDigits = 0;
        for (int c = 0; c < layout.HexWidth(); ++c)
        {
            const int k = layout.ByteAtHexColumn(c);
            // ByteAtHexColumn gives a negative result for a blank column. Comparing with the
            // rendered row ties the column arithmetic to what FormatRow really writes.
            QCOMPARE(k < 0, row[static_cast<std::size_t>(c)] == ' ');
            if (k >= 0)
            {
                ++nDigits;
                QVERIFY(c == layout.HexColumn(k) || c == layout.HexColumn(k) + 1);
            }
        }
        // The loop only shows that each digit column belongs to some byte; the total shows that no
        // byte lacks a digit.
        QCOMPARE(nDigits, 2 * n);
        // The argument is a number of bytes, not an index. For N = 8 and g = 4 the last byte
        // starts at column 18, so its second digit is at 19 = 24 - 4 - 1.
        QCOMPARE(layout.LastHexDigitColumn(n), 3 * n - g - 1);
        QCOMPARE(layout.CharColumn(n - 1), 4 * n);
    }

    void tabTarget_data()
    {
        // The target is the start of the same group in the other area. With g = 4, column 17 is a
        // digit of byte 6, whose group starts at byte 4, so the target is 25 + 4 = 29.
        QTest::addColumn<int>("g");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("target");
        // N = 8: character area from column 25.
        QTest::newRow("g1 digit") << 1 << 4 << 8 << 26;
        QTest::newRow("g1 char") << 1 << 26 << 8 << 3;
        QTest::newRow("g2 first digit") << 2 << 0 << 8 << 25;
        QTest::newRow("g2 last digit of group") << 2 << 3 << 8 << 25;
        QTest::newRow("g2 second group") << 2 << 6 << 8 << 27;
        QTest::newRow("g2 char of first byte") << 2 << 25 << 8 << 0;
        QTest::newRow("g2 char of second byte") << 2 << 26 << 8 << 0;
        QTest::newRow("g4 digit of second group") << 4 << 17 << 8 << 29;
        QTest::newRow("g4 char 8th byte") << 4 << 32 << 8 << 12;
        // Columns past the last byte are held to it. Column 24 would be byte 8, so byte 7 is used
        // and its character is at 32; likewise 33 leads to byte 7's digits at 21.
        QTest::newRow("trailing blank stays in the row") << 1 << 24 << 8 << 32;
        QTest::newRow("line break stays in the row") << 1 << 33 << 8 << 21;
        // The limit is the number of bytes present: column 20 lies under byte 6, but with three
        // bytes the last is byte 2, at 25 + 2 = 27.
        QTest::newRow("short row") << 1 << 20 << 3 << 27;
    }

    void tabTarget()
    {
        QFETCH(int, g);
        QFETCH(int, column);
        QFETCH(int, count);
        QFETCH(int, target);
        QCOMPARE(CHexLayout(8, g).TabTarget(column, count), target);
    }

    void parseHex_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<std::vector<unsigned char>>("bytes");
        QTest::newRow("pairs with blanks") << QByteArray("12 34  56") << Bytes({0x12, 0x34, 0x56});
        QTest::newRow("groups") << QByteArray("12345678    9ABC")
                                << Bytes({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC});
        QTest::newRow("lower case") << QByteArray("ab cd") << Bytes({0xAB, 0xCD});
        QTest::newRow("only blanks") << QByteArray("    ") << Bytes({});
        QTest::newRow("empty") << QByteArray() << Bytes({});
        // Digits are taken in pairs, and a lone last digit becomes the low half of its byte: 3
        // gives 0x03, not 0x30.
        QTest::newRow("odd tail") << QByteArray("123") << Bytes({0x12, 0x03});
        QTest::newRow("reading stops at a non-digit") << QByteArray("1G") << Bytes({0x01});
        // A pair uses up both characters even when the first isn't a digit. The 1 after G isn't
        // read again as a byte of its own, and parsing goes on with FF.
        QTest::newRow("no digit reads as 0") << QByteArray("G1 FF") << Bytes({0x00, 0xFF});
    }

    void parseHex()
    {
        QFETCH(QByteArray, text);
        QFETCH(std::vector<unsigned char>, bytes);
        // The leading 0x99 stands for earlier content. ParseHex must append after it; if it
        // cleared the vector first, the erase below would remove a parsed byte instead.
        std::vector<unsigned char> out = {0x99};
        CHexLayout::ParseHex(text.toStdString(), out);
        out.erase(out.begin());
        QCOMPARE(out, bytes);
    }

    // The same six combinations of n and g apply, and the column names match what
    // parseInvertsRender fetches.
    void parseInvertsRender_data() { columnsCoverTheRow_data(); }

    void parseInvertsRender()
    {
        QFETCH(int, n);
        QFETCH(int, g);
        const CHexLayout layout(n, g);
        const auto bytes = Sequence(256);
        std::string row;
        layout.FormatRow(bytes.data() + 0x70, n, row);
        std::vector<unsigned char> out;
        // Only the hex area may be parsed. The character text that follows, such as "pqrstuvw" for
        // 70 to 77, would otherwise be read as further pairs.
        CHexLayout::ParseHex(std::string_view(row).substr(0, static_cast<std::size_t>(layout.HexWidth())),
                             out);
        QCOMPARE(out, std::vector<unsigned char>(bytes.begin() + 0x70, bytes.begin() + 0x70 + n));
    }

    void putAsciiHex_data()
    {
        QTest::addColumn<int>("g");
        QTest::addColumn<int>("charColumn");
        QTest::addColumn<QByteArray>("row");
        QTest::newRow("g1 first byte") << 1 << 25 << QByteArray("41 00 00 00 00 00 00 00  ........");
        QTest::newRow("g1 last byte") << 1 << 32 << QByteArray("00 00 00 00 00 00 00 41  ........");
        QTest::newRow("g2 second byte") << 2 << 26 << QByteArray("0041  0000  0000  0000   ........");
        // Column 30 is byte 30 - 25 = 5, whose digits start at 12 + 2 = 14. The character area
        // keeps its dots, as PutAsciiHex changes only the two digits.
        QTest::newRow("g4 sixth byte") << 4 << 30 << QByteArray("00000000    00410000     ........");
    }

    void putAsciiHex()
    {
        QFETCH(int, g);
        QFETCH(int, charColumn);
        QFETCH(QByteArray, row);
        const CHexLayout layout(8, g);
        const std::vector<unsigned char> zeros(8, 0);
        std::string text;
        layout.FormatRow(zeros.data(), 8, text);
        layout.PutAsciiHex(text, charColumn, 'A');
        QCOMPARE(QByteArray::fromStdString(text), row);
    }

    void validity_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("g");
        QTest::addColumn<bool>("valid");
        QTest::newRow("16/1") << 16 << 1 << true;
        QTest::newRow("8/4") << 8 << 4 << true;
        QTest::newRow("no bytes per row") << 0 << 1 << false;
        QTest::newRow("group 3") << 16 << 3 << false;
        // A group size that is allowed elsewhere is still refused when a row can't hold one whole
        // group.
        QTest::newRow("group wider than the row") << 2 << 4 << false;
        QTest::newRow("negative") << -16 << 1 << false;
    }

    void validity()
    {
        QFETCH(int, n);
        QFETCH(int, g);
        QFETCH(bool, valid);
        QCOMPARE(CHexLayout::IsValid(n, g), valid);
    }

    void rowCounts()
    {
        const CHexLayout layout(16, 1);
        QCOMPARE(layout.RowCount(0), 0);
        QCOMPARE(layout.RowCount(1), 1);
        QCOMPARE(layout.RowCount(32), 2);
        // A partly filled row counts as a row: 33 bytes fill two rows of 16 and put one byte in a
        // third.
        QCOMPARE(layout.RowCount(33), 3);
        QCOMPARE(layout.RowCount(0x80000), 32768);
        QCOMPARE(layout.BytesInRow(33, 1), 16);
        QCOMPARE(layout.BytesInRow(33, 2), 1);
        // Rows outside the data, past the end or negative, hold 0 bytes.
        QCOMPARE(layout.BytesInRow(33, 3), 0);
        QCOMPARE(layout.BytesInRow(33, -1), 0);
    }
};

// Supplies a main that creates no application object, which is enough because the layout is plain
// arithmetic on bytes and strings. The moc include after it is needed because the Q_OBJECT class
// is defined in a source file.
QTEST_APPLESS_MAIN(TestHexLayout)
#include "test_hexlayout.moc"
