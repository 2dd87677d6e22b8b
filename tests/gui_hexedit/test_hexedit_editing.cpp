// Overwrite editing in the pane: keys, typed characters in both areas, Tab,
// the mouse, keys that must reach the dialog, and a seeded random session
// checked against a plain byte array.

#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>

#include <random>

#include "pane_fixture.h"

Q_DECLARE_METATYPE(std::vector<unsigned char>)

namespace {

// Sends one typed character the way the keyboard does: a key press whose
// text is the character.
void Type(QWidget* pWidget, QChar c)
{
    // Key_unknown carries no letter or digit, so the pane has to act on the event's text. This
    // also allows characters that have no key code of their own, such as 0x20AC.
    QTest::sendKeyEvent(QTest::Click, pWidget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Used as the pane's parent. Qt hands a key event that the focused widget ignores on to its
// parent, so a key recorded here is one the pane did not consume.
class KeyRecorder : public QWidget
{
public:
    std::vector<int> keys;

protected:
    void keyPressEvent(QKeyEvent* pEvent) override { keys.push_back(pEvent->key()); }
};

// Stored bytes 00..17 in three rows of 8:
//   00 01 02 03 04 05 06 07  ........
//   08 09 0A 0B 0C 0D 0E 0F  ........
//   10 11 12 13 14 15 16 17  ........
struct ThreeRows : PaneFixture
{
    // For every group size a row has its digits from column 0, its characters in columns 25 to 32
    // and, except in the last row, its line break at 33. The column numbers in the tables below
    // rest on this.
    ThreeRows(int g = 1, int order = 1) : PaneFixture(8, g, 0x1000, 24, order) { Show(SequenceBytes(24)); }
};

}  // namespace

class TestHexEditEditing : public QObject
{
    Q_OBJECT

private slots:
    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("expected");
        const int none = Qt::NoModifier;
        // Rows are 34 positions apart; the text is 101 characters long.
        QTest::newRow("Right") << int(Qt::Key_Right) << none << 0 << 1;
        // The line break is a position like any other: 32 is the last character of the first row
        // and 33 the break behind it.
        QTest::newRow("Right onto the line break") << int(Qt::Key_Right) << none << 32 << 33;
        // 100 is the last character of the text; one step further there would be nothing left to
        // select.
        QTest::newRow("Right at the end") << int(Qt::Key_Right) << none << 100 << 100;
        QTest::newRow("Shift+Right moves, never extends")
            << int(Qt::Key_Right) << int(Qt::ShiftModifier) << 0 << 1;
        QTest::newRow("Left") << int(Qt::Key_Left) << none << 34 << 33;
        QTest::newRow("Left at the start") << int(Qt::Key_Left) << none << 0 << 0;
        // Up and Down keep the column and change only the row, so 39 goes to 5. On the first or
        // last row the selection stays where it is.
        QTest::newRow("Up") << int(Qt::Key_Up) << none << 34 + 5 << 5;
        QTest::newRow("Up on the first row") << int(Qt::Key_Up) << none << 3 << 3;
        QTest::newRow("Down") << int(Qt::Key_Down) << none << 5 << 34 + 5;
        QTest::newRow("Down on the last row") << int(Qt::Key_Down) << none << 68 + 5 << 68 + 5;
        // Column 4 is the second digit of byte 1, whose character stands at 25 + 1 = 26. The way
        // back, from 26, leads to that byte's first digit at column 3.
        QTest::newRow("Ctrl+Tab digit to character")
            << int(Qt::Key_Tab) << int(Qt::ControlModifier) << 34 + 4 << 34 + 26;
        QTest::newRow("Ctrl+Shift+Tab character to digit")
            << int(Qt::Key_Backtab) << int(Qt::ControlModifier | Qt::ShiftModifier) << 26 << 3;
        // These keys would edit or close something elsewhere. In the pane they must change neither
        // the text nor the selection.
        for (int key : {Qt::Key_Delete, Qt::Key_Backspace, Qt::Key_Insert, Qt::Key_Return, Qt::Key_Enter,
                        Qt::Key_Escape, Qt::Key_Clear})
            QTest::addRow("consumed key %x", key) << key << none << 5 << 5;
    }

    void keys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, start);
        QFETCH(int, expected);
        ThreeRows f;
        const QString before = f.Text();
        f.Select(start);
        QTest::keyClick(f.pane.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(f.SelStart(), expected);
        // Whatever the key, exactly one character stays selected, because typing depends on it.
        QCOMPARE(f.SelLength(), 1);
        QCOMPARE(f.Text(), before);
    }

    // The jump goes by group, not by byte, and lands on the start of the same group in the other
    // area. With g = 2, columns 6 to 9 are the digits of bytes 2 and 3, so all four lead to column
    // 25 + 2 = 27, and both 27 and 28 lead back to 6.
    void tab_data()
    {
        QTest::addColumn<int>("g");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("expected");
        for (int column : {6, 7, 8, 9})
            QTest::addRow("g2 digit %d", column) << 2 << column << 27;
        QTest::newRow("g2 first char of group") << 2 << 27 << 6;
        QTest::newRow("g2 second char of group") << 2 << 28 << 6;
        QTest::newRow("g4 digit") << 4 << 19 << 29;
        // Column 31 is the character of byte 6, which lies in the second group of four; that
        // group's digits begin at column 12.
        QTest::newRow("g4 char") << 4 << 31 << 12;
        QTest::newRow("g1 last char") << 1 << 32 << 21;
    }

    void tab()
    {
        QFETCH(int, g);
        QFETCH(int, column);
        QFETCH(int, expected);
        ThreeRows f(g);
        // Works on the second row, so an implementation that loses the row offset fails.
        f.Select(1, column, 1);
        QTest::keyClick(f.pane.get(), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(f.SelStart(), f.RowStart(1) + expected);
    }

    void typed_data()
    {
        QTest::addColumn<int>("g");
        QTest::addColumn<int>("order");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("rowText");
        QTest::addColumn<int>("selRow");
        QTest::addColumn<int>("selColumn");
        const QString row0 = "00 01 02 03 04 05 06 07  ........";
        const QString row2 = "10 11 12 13 14 15 16 17  ........";
        QTest::newRow("high digit") << 1 << 1 << 0 << 0 << "a"
                                    << "A0 01 02 03 04 05 06 07  ........" << 0 << 1;
        // Column 1 is the low digit of byte 0. The selection then jumps over the blank at column 2
        // to the next byte's first digit.
        QTest::newRow("low digit skips the blank") << 1 << 1 << 0 << 1 << "b"
                                                   << "0B 01 02 03 04 05 06 07  ........" << 0 << 3;
        QTest::newRow("upper case taken like lower case") << 1 << 1 << 0 << 0 << "A"
                                                          << "A0 01 02 03 04 05 06 07  ........" << 0 << 1;
        QTest::newRow("non-digit refused") << 1 << 1 << 0 << 4 << "x" << row0 << 0 << 4;
        // After the last digit of a row the selection goes on to the next row; the last row has
        // none, so there it returns to its own start.
        QTest::newRow("last digit: next row") << 1 << 1 << 0 << 22 << "9"
                                              << "00 01 02 03 04 05 06 09  ........" << 1 << 0;
        // A refused character on the last digit changes no text, but the selection still goes back
        // to the start of the same row. On other digits, such as column 4 above, a refusal leaves
        // it in place.
        QTest::newRow("refused on last digit: row start") << 1 << 1 << 0 << 22 << "z" << row0 << 0 << 0;
        QTest::newRow("last digit of last row: its start") << 1 << 1 << 2 << 22 << "1"
                                                           << "10 11 12 13 14 15 16 11  ........" << 2 << 0;
        // A blank belongs to no byte, so even a valid digit is dropped and the selection does not
        // move.
        QTest::newRow("digit on a blank ignored") << 1 << 1 << 0 << 2 << "5" << row0 << 0 << 2;
        QTest::newRow("digit on the line break ignored") << 1 << 1 << 0 << 33 << "5" << row0 << 0 << 33;
        // In the character area the letter is the byte: A is 0x41, and the digits at the front of
        // the row change with it.
        QTest::newRow("character sets the byte") << 1 << 1 << 0 << 25 << "A"
                                                 << "41 01 02 03 04 05 06 07  A......." << 0 << 26;
        // The selection stays in the character area when it changes rows, so it lands on column 25
        // and not on 0.
        QTest::newRow("last character: next row") << 1 << 1 << 0 << 32 << "z"
                                                  << "00 01 02 03 04 05 06 7A  .......z" << 1 << 25;
        QTest::newRow("last character of last row") << 1 << 1 << 2 << 32 << "z"
                                                    << "10 11 12 13 14 15 16 7A  .......z" << 2 << 25;
        // 0xE9 still fits into one byte, so it is taken both as the character and as the value.
        QTest::newRow("character stays as typed")
            << 1 << 1 << 0 << 25 << QString(QChar(0xE9))
            << QString("E9 01 02 03 04 05 06 07  ") + QChar(0xE9) + "......." << 0 << 26;
        // 0x20AC needs more than 8 bits. It must be refused as a whole, not cut down to AC.
        QTest::newRow("character of more than a byte refused")
            << 1 << 1 << 2 << 27 << QString(QChar(0x20AC)) << row2 << 2 << 27;
        // A gap between groups is as many blanks as a group has digits beyond one pair, plus two
        // for pairs: after column 3 the next digit is at 6, and with g = 4 it is at 12 after
        // column 7.
        QTest::newRow("g2 group end skips two blanks") << 2 << 1 << 0 << 3 << "f"
                                                       << "000F  0203  0405  0607   ........" << 0 << 6;
        QTest::newRow("g4 group end skips four blanks") << 4 << 1 << 0 << 7 << "e"
                                                        << "0001020E    04050607     ........" << 0 << 12;
        QTest::newRow("g4 last digit") << 4 << 1 << 0 << 19 << "c"
                                       << "00010203    0405060C     ........" << 1 << 0;
        // With order 2 the first shown byte is the second stored one, so 41 replaces 01 and the
        // pair reads 4100.
        QTest::newRow("g2 order 2 character") << 2 << 2 << 0 << 25 << "A"
                                              << "4100  0302  0504  0706   A......." << 0 << 26;
        // The first digit is the high half of the byte shown first, stored byte 3: 03 becomes C3
        // and the other three stay.
        QTest::newRow("g4 order 2 digit") << 4 << 2 << 0 << 0 << "c"
                                          << "C3020100    07060504     ........" << 0 << 1;
    }

    void typed()
    {
        QFETCH(int, g);
        QFETCH(int, order);
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QString, typed);
        QFETCH(QString, rowText);
        QFETCH(int, selRow);
        QFETCH(int, selColumn);
        ThreeRows f(g, order);
        // Kept for the end of the test, where the rows that were not edited are compared with it.
        const QString before = f.Text();
        f.Select(row, column, 1);
        Type(f.pane.get(), typed.at(0));

        QCOMPARE(f.Row(row), rowText);
        QCOMPARE(f.SelStart(), f.RowStart(selRow) + selColumn);
        QCOMPARE(f.SelLength(), 1);
        // Only the edited row changed, and no character came or went.
        QCOMPARE(f.pane->blockCount(), 3);
        QCOMPARE(f.Text().size(), before.size());
        for (int r = 0; r < 3; ++r)
            if (r != row)
                QCOMPARE(f.Row(r), before.split('\n').at(r));
    }

    void typedBytesReachTheBuffer()
    {
        ThreeRows f(2, 2);
        f.Select(0, 25, 1);
        Type(f.pane.get(), QChar(0xE9));
        // Two keys in a row fill one byte: the a lands on the high digit and moves the selection
        // on, so the b lands on the low one. That byte is shown first in the second row, which is
        // stored index 9.
        f.Select(1, 0, 1);
        QTest::keyClicks(f.pane.get(), "ab");
        auto expected = SequenceBytes(24);
        expected[1] = 0xE9;  // shown first, stored second in a swapped pair
        expected[9] = 0xAB;
        QCOMPARE(f.Synced(), expected);
    }

    void typingNeedsOneCharacterSelected_data()
    {
        // An edit overwrites exactly one character. With none selected it would insert, and with
        // two it would shorten the row, so both selections must refuse digits.
        QTest::addColumn<int>("length");
        QTest::newRow("caret only") << 0;
        QTest::newRow("two characters") << 2;
    }

    void typingNeedsOneCharacterSelected()
    {
        QFETCH(int, length);
        ThreeRows f;
        const QString before = f.Text();
        f.Select(0, 0, length);
        QTest::keyClicks(f.pane.get(), "ab");
        QCOMPARE(f.Text(), before);
    }

    void inputMethodCommitIsTyped()
    {
        ThreeRows f;
        f.Select(0, 3, 1);
        // Text from an input method arrives as its own event and not as a key press, so it needs
        // its own way into the overwrite rules. Here c replaces the high digit of 01.
        QInputMethodEvent event;
        event.setCommitString(QStringLiteral("c"));
        QApplication::sendEvent(f.pane.get(), &event);
        QCOMPARE(f.Row(0), QStringLiteral("00 C1 02 03 04 05 06 07  ........"));
    }

    // No path of the text control itself may insert or remove characters.
    void textControlCannotChangeTheText()
    {
        ThreeRows f;
        const QString before = f.Text();
        // Valid digits and a line break: if a paste got through, the text would grow or gain a
        // row.
        QApplication::clipboard()->setText(QStringLiteral("FFFF\nFFFF"));
        f.Select(0, 0, 1);
        for (const QKeySequence::StandardKey key :
             {QKeySequence::Paste, QKeySequence::Cut, QKeySequence::Undo, QKeySequence::DeleteEndOfWord,
              QKeySequence::DeleteStartOfWord})
        {
            const QKeySequence sequence(key);
            // Some platforms have no keys bound to some of these actions; an empty sequence cannot
            // be sent and is left out.
            if (!sequence.isEmpty())
                QTest::keySequence(f.pane.get(), sequence);
        }
        f.Select(1, 3, 1);
        // On X11 a middle click pastes the primary selection, a path that uses no key at all.
        QTest::mouseClick(f.pane->viewport(), Qt::MiddleButton, {}, QPoint(100, 10));
        QMimeData mime;
        mime.setText(QStringLiteral("12"));
        // The drop is sent directly to the viewport, the widget on which drag and drop arrive in a
        // scroll area.
        QDropEvent drop(QPointF(100, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.pane->viewport(), &drop);
        QCOMPARE(f.Text(), before);
    }

    void keysReachTheDialog_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("reaches");
        // The difference to Key_F1 gives the number in the test name, for example F5 for Key_F5.
        for (int key : {Qt::Key_F5, Qt::Key_F6, Qt::Key_F7, Qt::Key_F8, Qt::Key_F9, Qt::Key_F10, Qt::Key_F11,
                        Qt::Key_F12})
            QTest::addRow("F%d", key - Qt::Key_F1 + 1) << key << true;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << false;
        QTest::newRow("Return") << int(Qt::Key_Return) << false;
        QTest::newRow("Delete") << int(Qt::Key_Delete) << false;
        QTest::newRow("Down") << int(Qt::Key_Down) << false;
        // Tab is focus navigation, the dialog's business, not the pane's.
        QTest::newRow("Tab") << int(Qt::Key_Tab) << true;
        QTest::newRow("typed digit") << int(Qt::Key_5) << false;
    }

    void keysReachTheDialog()
    {
        QFETCH(int, key);
        QFETCH(bool, reaches);
        KeyRecorder dialog;
        // The pane is a child of the recorder, so keys it ignores travel up to it. A range and
        // text are set first, so that the keys meet a pane ready for editing.
        auto* pPane = new CHexEdit(&dialog);
        pPane->SetLayout(8, 1);
        pPane->SetRange(0, 15);
        pPane->DisplayData(pPane->m_pData);
        dialog.show();
        pPane->setFocus();
        QTest::keyClick(pPane, Qt::Key(key));
        QCOMPARE(!dialog.keys.empty(), reaches);
        // The dialog must also receive the same key, not merely some key.
        if (reaches)
            QCOMPARE(dialog.keys.front(), key);
    }

    void mouseClickSelectsTheFirstDigitOfItsByte_data()
    {
        QTest::addColumn<int>("column");
        // How far across the character the click lands: 0 is its left edge and 1 its right edge.
        QTest::addColumn<qreal>("where");
        QTest::addColumn<int>("expected");
        // Qt puts a caret at the nearest boundary between characters, so a click on the right half
        // would otherwise count for the next position. Both halves of either digit, and the blank
        // behind them, must lead to column 3, the byte's first digit.
        QTest::newRow("right half of a second digit") << 4 << 0.8 << 3;
        QTest::newRow("left half of a second digit") << 4 << 0.2 << 3;
        QTest::newRow("left half of a first digit") << 3 << 0.2 << 3;
        QTest::newRow("right half of a first digit") << 3 << 0.8 << 3;
        QTest::newRow("the blank after a byte") << 5 << 0.5 << 3;
        QTest::newRow("left half of the row's first digit") << 0 << 0.2 << 0;
        QTest::newRow("character area, left half") << 30 << 0.2 << 30;
        QTest::newRow("character area, right half") << 30 << 0.8 << 30;
    }

    void mouseClickSelectsTheFirstDigitOfItsByte()
    {
        QFETCH(int, column);
        QFETCH(qreal, where);
        QFETCH(int, expected);
        ThreeRows f;
        QTextCursor cursor(f.pane->document());
        cursor.setPosition(f.RowStart(1) + column);
        // The caret positions before and after the character mark its two edges. If they were 10
        // pixels apart, 0.8 would put the click 8 pixels from the left one, whatever the font.
        const QRect left = f.pane->cursorRect(cursor);
        cursor.setPosition(f.RowStart(1) + column + 1);
        const QRect right = f.pane->cursorRect(cursor);
        const QPoint point(left.x() + qRound(where * (right.x() - left.x())), left.center().y());
        QTest::mouseClick(f.pane->viewport(), Qt::LeftButton, {}, point);
        QCOMPARE(f.SelStart(), f.RowStart(1) + expected);
        QCOMPARE(f.SelLength(), 1);
    }

    void tabAndShiftTabLeaveThePane()
    {
        QWidget dialog;
        // Qt's default tab order follows the order of creation, so the pane has to be created
        // between the two buttons.
        auto* pBefore = new QPushButton("before", &dialog);
        auto* pPane = new CHexEdit(&dialog);
        auto* pAfter = new QPushButton("after", &dialog);
        pPane->SetLayout(8, 1);
        pPane->SetRange(0, 15);
        pPane->DisplayData(pPane->m_pData);
        dialog.show();
        // A widget has focus only in an active window, so the checks below would fail if the
        // window were not active yet.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        pPane->setFocus();
        const QString before = pPane->toPlainText();
        QTest::keyClick(pPane, Qt::Key_Tab);
        QVERIFY(pAfter->hasFocus());
        pPane->setFocus();
        // Shift+Tab reaches a widget as Key_Backtab, not as Key_Tab with Shift.
        QTest::keyClick(pPane, Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(pBefore->hasFocus());
        QCOMPARE(pPane->toPlainText(), before);
    }

    void shortLastRow()
    {
        // The second row holds only 4 of 16 bytes: digits in columns 0 to 10, padding from 11 to
        // 48, and characters from 49 to 52.
        PaneFixture f(16, 1, 0, 16 + 4);
        f.Show(SequenceBytes(20));
        QCOMPARE(f.Row(1), QString("10 11 12 13") + QString(38, ' ') + "....");
        const QString before = f.Text();
        // Attached after the first rendering, so it counts only what the typing below sets off.
        QSignalSpy modifiedChanges(f.pane.get(), &CHexEdit::ModifiedChanged);
        for (int column : {12, 30, 48})
        {  // the padding is no place to type: nothing there changes, nor moves
            f.Select(1, column, 1);
            // 7 is valid as a digit and as a character, so only the position can be the reason for
            // refusing it.
            Type(f.pane.get(), u'7');
            QCOMPARE(f.SelStart(), f.RowStart(1) + column);
            QCOMPARE(f.SelLength(), 1);
        }
        QCOMPARE(f.Text(), before);
        QVERIFY(!f.pane->IsModified());
        QCOMPARE(modifiedChanges.count(), 0);
        // Reading back must also ignore the padding and yield 20 bytes, not 32.
        QCOMPARE(f.Synced(), SequenceBytes(20));
        f.Select(1, 10, 1);  // the last digit of the short row
        Type(f.pane.get(), u'e');
        // The short row's last digit ends that row. As there is no row after it, the selection
        // returns to the row's start.
        QCOMPARE(f.SelStart(), f.RowStart(1));
        f.Select(0, 5, 1);
        QTest::keyClick(f.pane.get(), Qt::Key_Down);
        QCOMPARE(f.SelStart(), f.RowStart(1) + 5);
        // Column 60 is a character of the full row, but the short row ends at column 52, so Down
        // has no target.
        f.Select(0, 60, 1);
        QTest::keyClick(f.pane.get(), Qt::Key_Down);  // no such column below
        QCOMPARE(f.SelStart(), f.RowStart(0) + 60);
        f.Select(1, 40, 1);
        QTest::keyClick(f.pane.get(), Qt::Key_Tab, Qt::ControlModifier);
        // The padding belongs to no byte, so the jump goes to the last byte the row has: byte 3,
        // with its character at column 49 + 3.
        QCOMPARE(f.SelStart(), f.RowStart(1) + 49 + 3);
        auto expected = SequenceBytes(20);
        // Byte 19 was 0x13; typing e on its low digit made it 0x1E.
        expected[19] = 0x1E;
        QCOMPARE(f.Synced(), expected);
    }

    void randomEditsMatchOracle_data()
    {
        QTest::addColumn<int>("g");
        QTest::addColumn<int>("order");
        for (int g : {1, 2, 4})
            for (int order : {1, 2})
                QTest::addRow("g%d order%d", g, order) << g << order;
    }

    // Random selections (digits, blanks, characters, line breaks), random
    // typed characters and navigation keys; the bytes read back must always
    // equal a plain array edited by the rules, and no character may come or go.
    void randomEditsMatchOracle()
    {
        QFETCH(int, g);
        QFETCH(int, order);
        const int n = 16;
        // 198 bytes: twelve full rows and one of 6. With g = 4 this also leaves a tail of 2 bytes
        // that is not swapped.
        const int size = n * 12 + 6;
        PaneFixture f(n, g, 0x8000, size, order);
        // Fixed for each combination, for example 1042 for g 4 and order 2, so a failing session
        // runs the same way again.
        std::mt19937 random(static_cast<unsigned>(1000 + g * 10 + order));
        std::vector<unsigned char> oracle(static_cast<std::size_t>(size));
        for (auto& b : oracle)
            b = static_cast<unsigned char>(random());
        f.Show(oracle);
        const int nLength = f.Text().size();
        // Supplies the column numbers only; which byte changes, and how, is worked out by the test
        // itself.
        const CHexLayout layout(n, g);
        const QString typedSet = QStringLiteral("0123456789abcdefABCxyz .~");
        const int navKeys[] = {Qt::Key_Right,  Qt::Key_Left,   Qt::Key_Up,        Qt::Key_Down,
                               Qt::Key_Tab,    Qt::Key_Delete, Qt::Key_Backspace, Qt::Key_Insert,
                               Qt::Key_Return, Qt::Key_Escape};

        // The stored index of the byte shown at index i.
        auto stored = [&](int i) {
            const int start = i - i % g;
            // With g = 4 and order 2, shown index 5 lies in the group starting at 4 and is stored
            // at 4 + (3 - 1) = 6. Index 196 is in the tail, because 196 + 4 is above 198, so it
            // maps to itself.
            if (order == 2 && start + g <= size)
                return start + (g - 1 - i % g);
            return i;
        };

        for (int step = 0; step < 1500; ++step)
        {
            // Out of ten values, two send a navigation key, two select any position of the text,
            // three aim at a digit and three at a character.
            const int action = static_cast<int>(random() % 10);
            if (action < 2)
            {
                QTest::keyClick(f.pane.get(), Qt::Key(navKeys[random() % std::size(navKeys)]));
                // Navigation must not change a byte, so the array is left alone; if a key did
                // edit, a later comparison would show it.
                continue;
            }
            if (action < 4)
            {
                // May hit blanks, padding and line breaks, the places where typing has to be
                // ignored.
                f.Select(static_cast<int>(random() % static_cast<unsigned>(nLength)));
            }
            else
            {
                const int i = static_cast<int>(random() % static_cast<unsigned>(size));
                // Adding 0 or 1 picks the high or the low digit of the byte.
                const int column = action < 7 ? layout.HexColumn(i % n) + static_cast<int>(random() % 2)
                                              : layout.CharColumn(i % n);
                f.Select(i / n, column, 1);
            }
            // The position is read back from the pane, so one calculation covers both ways of
            // selecting above.
            const int pos = f.SelStart();
            const int row = pos / layout.Stride();
            const int column = pos % layout.Stride();
            // Full rows hold 16 bytes and the last one 6; positions beyond that count are padding
            // or a line break.
            const int count = layout.BytesInRow(size, row);
            const bool bCharArea = column >= layout.HexWidth();
            // In the character area about half of the characters are 0x80 to 0xFF, a quarter are
            // 0x20 to 0x7E and the rest come from typedSet. In the digit area only typedSet is
            // used, which mixes valid digits with characters to be refused.
            const QChar c = bCharArea && random() % 2 ? QChar(static_cast<char16_t>(0x80 + random() % 0x80))
                            : bCharArea && random() % 2
                                ? QChar(static_cast<char16_t>(0x20 + random() % 0x5F))
                                : typedSet.at(static_cast<int>(random() % typedSet.size()));
            Type(f.pane.get(), c);

            if (!bCharArea)
            {
                // A negative result marks a blank. An index of count or more lies in the padding
                // of the short row, so both ends are checked before the array is touched.
                const int k = layout.ByteAtHexColumn(column);
                const bool bDigit =
                    (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
                if (k >= 0 && k < count && bDigit)
                {
                    // The column gives the index of the shown byte, so it is mapped to the stored
                    // one before the edit.
                    unsigned char& b = oracle[static_cast<std::size_t>(stored(row * n + k))];
                    const int nibble = QString(c).toInt(nullptr, 16);
                    // Only the half under the selection is replaced: e on the low digit of 13
                    // gives 1E, and c on its high digit gives C3.
                    b = column == layout.HexColumn(k) ? static_cast<unsigned char>((b & 0x0F) | (nibble << 4))
                                                      : static_cast<unsigned char>((b & 0xF0) | nibble);
                }
            }
            else if (column - layout.HexWidth() < count)
            {
                // The condition above keeps out the line break, whose offset in a full row is 16.
                // All typed values here are at most 0xFF, so the cast loses nothing.
                oracle[static_cast<std::size_t>(stored(row * n + column - layout.HexWidth()))] =
                    static_cast<unsigned char>(c.unicode());
            }
            QCOMPARE(f.SelLength(), 1);
            if (step % 100 == 99)
            {
                // The length is checked as well as the bytes, since an extra or lost blank could
                // leave the parsed bytes unchanged.
                QCOMPARE(f.Text().size(), nLength);
                QCOMPARE(f.Synced(), oracle);
            }
        }
        // Needed in addition to the check in the loop: a navigation step leaves the loop body
        // early, so the check for the last hundred steps may have been passed over.
        QCOMPARE(f.Synced(), oracle);
    }
};

int RunHexEditEditingTests(int argc, char** argv)
{
    TestHexEditEditing tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "test_hexedit_editing.moc"
