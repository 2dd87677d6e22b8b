// Clear, Fill with, and the toolbar's group-size and byte-order commands.

#include <QAction>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QTest>
#include <QToolBar>

#include <functional>

#include "dialog_fixture.h"

namespace {

// Shows bytes in a pane without storing them: an edit not yet synced.
void TypeIntoPane(CHexEdit& pane, const std::vector<unsigned char>& bytes)
{
    // A local copy, so the caller's bytes stay as they are. With order 2 and groups of 2, the
    // bytes 00 01 are put in the pane as 0100, and the next sync reads them back as 00 01.
    std::vector<unsigned char> shown(bytes);
    // Reversing the groups is its own inverse: from shown order back to stored.
    pane.DisplayData(pane.m_nOrder == 2 ? pane.ConvertOrder(shown.data(), 1) : shown.data());
}

// Bytes that count up from 00 and start again after FF, so 4096 of them repeat the pattern 16
// times. Neighbours always differ, which makes a swapped or lost byte visible.
std::vector<unsigned char> Counting(size_t n)
{
    std::vector<unsigned char> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<unsigned char>(i);
    return bytes;
}

bool SameImage(const QPixmap& a, const char* pszResource)
{
    // Compared as QImage, whose == looks at the picture itself; QPixmap offers no such comparison.
    return a.toImage() == QPixmap(QString(":/tarvon/%1.png").arg(pszResource)).toImage();
}

}  // namespace

// Each test starts its own dialog and gives the panes a known pattern, mostly as text not yet
// synced. It then triggers a command through the menu, a toolbar button, a key or the handler, and
// compares the stored bytes, the text shown and the button images. DialogFixture::Bytes() syncs a
// pane before reading it, so calling it also stores the pending edits; where it stands in a test
// matters.
class TestDialogEditView : public QObject
{
    Q_OBJECT

private slots:
    void fillValues_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("expected");  // -1: refused
        QTest::newRow("ff") << "ff" << 0xFF;
        QTest::newRow("FF") << "FF" << 0xFF;
        // Reading skips a leading blank and stops at the first character that is no hex digit, so
        // "1G" gives 01 and "G1" gives nothing. A minus sign is read too: -2 becomes its low byte
        // FE, while -1 is refused.
        QTest::newRow("blank F") << " F" << 0x0F;
        QTest::newRow("1G") << "1G" << 0x01;
        QTest::newRow("-2") << "-2" << 0xFE;
        QTest::newRow("0") << "0" << 0x00;
        // The field holds two characters, so the third is dropped on entry and "ab" is what OK
        // sees.
        QTest::newRow("three digits") << "abc" << 0xAB;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("G1") << "G1" << -1;
        QTest::newRow("-1") << "-1" << -1;
    }

    void fillValues()
    {
        QFETCH(QString, typed);
        QFETCH(int, expected);
        for (bool bProg : {true, false})
        {
            // A fresh dialog for each pane, so that neither bytes nor a remembered fill value
            // carry over from the first pass.
            DialogFixture f;
            CTarvonDlg& dlg = *f.dlg;
            CHexEdit& pane = bProg ? dlg.m_progEdit : dlg.m_dataEdit;
            CHexEdit& other = bProg ? dlg.m_dataEdit : dlg.m_progEdit;
            // The counting pattern is needed because a pane starts as all FF: without it the rows
            // that fill with FF would pass even if nothing was filled.
            TypeIntoPane(pane, Counting(pane.GetSize()));
            const auto before = DialogFixture::Bytes(pane);

            f.services.fillEntries = {typed};
            // Goes through the menu action, so the link from command to pane is tested as well:
            // 32778 fills the program pane, 32777 the data pane.
            dlg.MenuAction(bProg ? 32778 : 32777)->trigger();

            if (expected < 0)
            {
                // Said by the dialog, which stays open with the field marked;
                // the script's next entry is a Cancel.
                QCOMPARE(f.services.texts(),
                         std::vector<std::string>{
                             "Incorrect HEX value!\nFill with: type one byte in hexadecimal, 0 to FF."});
                QCOMPARE(f.services.fillMarked, QList<bool>{true});
                QCOMPARE(f.services.boxes.shown[0].caption, std::string());
                QVERIFY(DialogFixture::Bytes(pane) == before);
            }
            else
            {
                QVERIFY(f.services.boxes.shown.empty());
                QVERIFY(DialogFixture::Bytes(pane) ==
                        DialogFixture::Filled(pane.GetSize(), static_cast<unsigned char>(expected)));
            }
            // The other pane must still be blank, whether the fill was accepted or refused.
            QVERIFY(DialogFixture::Bytes(other) == DialogFixture::Filled(other.GetSize(), 0xFF));
        }
    }

    // A wrong value is typed over in the same dialog: the second OK fills;
    // a Cancel after a wrong value keeps the last accepted one.
    void fillDialogStaysOpenOnAWrongValue()
    {
        DialogFixture f;
        CTarvonDlg& dlg = *f.dlg;
        f.services.fillEntries = {QString("G1"), QString("5a")};
        dlg.OnFillProg();
        QCOMPARE(f.services.boxes.shown.size(), size_t(1));
        // One entry only: the script notes the mark after a refused OK, and the second OK was
        // accepted. The mark must also be gone by then.
        QCOMPARE(f.services.fillMarked, QList<bool>{true});
        QVERIFY(!dlg.m_fillDlg.IsValueMarked());
        QVERIFY(DialogFixture::Bytes(dlg.m_progEdit) == DialogFixture::Filled(4096, 0x5A));

        // "x" is refused and the next entry cancels. The remembered value must then still be "5a"
        // from the fill before, not the refused text, and the data pane must stay blank.
        f.services.fillEntries = {QString("x"), std::nullopt};
        dlg.OnFillData();
        QCOMPARE(dlg.m_fillDlg.m_strValue, QString("5a"));
        QVERIFY(DialogFixture::Bytes(dlg.m_dataEdit) == DialogFixture::Filled(256, 0xFF));
    }

    void fillDialogRemembersTheLastAcceptedValue()
    {
        DialogFixture f;
        CTarvonDlg& dlg = *f.dlg;
        QCOMPARE(dlg.m_fillDlg.windowTitle(), QString("Fill with..."));
        QCOMPARE(dlg.m_fillDlg.ValueEdit()->maxLength(), 2);
        // Both panes share one fill dialog, so the value accepted for the data pane is the one
        // offered when the program pane is filled next.
        f.services.fillEntries = {QString("3c"), std::nullopt};
        dlg.OnFillData();
        dlg.OnFillProg();  // cancelled
        QCOMPARE(dlg.m_fillDlg.m_strValue, QString("3c"));
        QVERIFY(DialogFixture::Bytes(dlg.m_progEdit) == DialogFixture::Filled(4096, 0xFF));
        // Copies the remembered value into the field, as happens when the dialog opens, so the
        // cancelled run must not have changed it.
        dlg.m_fillDlg.UpdateData(false);
        QCOMPARE(dlg.m_fillDlg.ValueEdit()->text(), QString("3c"));
    }

    void clearTouchesOnlyItsPaneAndDiscardsEdits()
    {
        DialogFixture f;
        CTarvonDlg& dlg = *f.dlg;
        // Both patterns are only shown, not stored. A clear that reset the stored bytes but left
        // the text would bring the pattern back at the next sync.
        TypeIntoPane(dlg.m_progEdit, Counting(4096));
        TypeIntoPane(dlg.m_dataEdit, Counting(256));
        // 32775 clears the data pane and 32776 the program pane. The program pane is checked
        // between the two, while its pattern must still be whole.
        dlg.MenuAction(32775)->trigger();
        QVERIFY(DialogFixture::Bytes(dlg.m_dataEdit) == DialogFixture::Filled(256, 0xFF));
        QVERIFY(DialogFixture::Bytes(dlg.m_progEdit) == Counting(4096));
        dlg.MenuAction(32776)->trigger();
        QVERIFY(DialogFixture::Bytes(dlg.m_progEdit) == DialogFixture::Filled(4096, 0xFF));
        QVERIFY(f.services.boxes.shown.empty());
    }

    void initialToolbar()
    {
        DialogFixture f;
        CTarvonDlg& dlg = *f.dlg;
        QCOMPARE(dlg.m_toolbarImages.size(), 9);
        // The marks show the view of the panes: groups of 1, bytes in stored order.
        const char* expected[] = {"new",      "open",     "save",    "reload",     "x1_red",
                                  "x2_black", "x4_black", "big_red", "litle_black"};
        QCOMPARE(int(dlg.m_byteOrder), 1);
        QCOMPARE(int(dlg.m_progEdit.m_nOrder), 1);
        for (int i = 0; i < 9; ++i)
            QVERIFY2(SameImage(dlg.m_toolbarImages[i], expected[i]), expected[i]);
        for (int id = 200; id <= 208; ++id)
        {
            // The buttons are found by object name, which is their id written as a number. All
            // must have the size of the first one.
            QWidget* pButton = dlg.findChild<QWidget*>(QString::number(id));
            QVERIFY(pButton);
            QCOMPARE(pButton->size(), dlg.findChild<QWidget*>("200")->size());
        }
        QCOMPARE(dlg.m_toolbar->iconSize(), QSize(20, 20));
    }

    // The keyboard reaches every toolbar command: each is in a menu, with a
    // shortcut, and the shortcut does what the button does.
    void toolbarCommandsAreInTheMenuWithShortcuts()
    {
        DialogFixture f;
        CTarvonDlg& dlg = *f.dlg;
        QSet<QAction*> inMenus;
        // A std::function rather than a plain lambda, because it calls itself to go down into
        // submenus.
        std::function<void(QMenu*)> collect = [&](QMenu* pMenu) {
            for (QAction* pAction : pMenu->actions())
            {
                inMenus.insert(pAction);
                if (pAction->menu())
                    collect(pAction->menu());
            }
        };
        for (QAction* pTop : dlg.findChild<QMenuBar*>()->actions())
            if (pTop->menu())
                collect(pTop->menu());
        // Open, Save As and Reload have File's own items.
        const QMap<QString, int> fileItems = {{"201", 57601}, {"202", 57603}, {"203", 32774}};
        QSet<QKeySequence> keys;
        for (QAction* pAction : dlg.m_toolbar->actions())
        {
            if (pAction->isSeparator())
                continue;
            if (fileItems.contains(pAction->objectName()))
            {
                QVERIFY(inMenus.contains(dlg.MenuAction(fileItems[pAction->objectName()])));
                continue;
            }
            QVERIFY2(inMenus.contains(pAction), qPrintable(pAction->toolTip()));
            QVERIFY2(!pAction->shortcut().isEmpty(), qPrintable(pAction->toolTip()));
            // A key sequence shared by two actions is ambiguous in Qt and would trigger neither,
            // so each may occur once.
            QVERIFY2(!keys.contains(pAction->shortcut()), qPrintable(pAction->shortcut().toString()));
            keys.insert(pAction->shortcut());
        }

        dlg.show();
        // Shortcuts work only in the active window, so the test waits until the window is really
        // shown and active before it sends keys.
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        dlg.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        // Ctrl+4 comes first because the panes start with groups of 1, where Ctrl+1 would change
        // nothing and prove nothing.
        QTest::keyClick(&dlg, Qt::Key_4, Qt::ControlModifier);
        QCOMPARE(dlg.m_progEdit.m_nGroup, 4);
        QTest::keyClick(&dlg, Qt::Key_1, Qt::ControlModifier);
        QCOMPARE(dlg.m_progEdit.m_nGroup, 1);
    }

    void groupSizeKeepsEditsAndBytes_data()
    {
        QTest::addColumn<int>("order");
        QTest::addColumn<int>("group");
        QTest::addColumn<QString>("firstRow");  // the program pane's first row as shown
        // The gap between groups is as many blanks as a group has bytes: one for x1, two for x2,
        // four for x4.
        QTest::newRow("big x2") << 1 << 2 << "0001  0203";
        QTest::newRow("big x4") << 1 << 4 << "00010203    0405";
        QTest::newRow("litle x2") << 2 << 2 << "0100  0302";
        QTest::newRow("litle x4") << 2 << 4 << "03020100    0706";
        // Reversing a group of one byte changes nothing, so this row reads the same as in stored
        // order.
        QTest::newRow("litle x1") << 2 << 1 << "00 01 02 03";
    }

    void groupSizeKeepsEditsAndBytes()
    {
        QFETCH(int, order);
        QFETCH(int, group);
        QFETCH(QString, firstRow);
        DialogFixture f;
        CTarvonDlg& dlg = *f.dlg;
        // Start from groups of 2 so every change passes through a reversal.
        QTest::mouseClick(dlg.findChild<QWidget*>("205"), Qt::LeftButton);
        // The order must be set before the pattern is typed, since TypeIntoPane arranges the bytes
        // by the pane's current order.
        QTest::mouseClick(dlg.findChild<QWidget*>(order == 1 ? "207" : "208"), Qt::LeftButton);
        TypeIntoPane(dlg.m_progEdit, Counting(4096));
        TypeIntoPane(dlg.m_dataEdit, Counting(256));

        // The edits are still only text here, laid out for groups of 2. They must be read back
        // with that layout before the group size changes, or the bytes would come out in the wrong
        // order.
        dlg.OnViewGroup(group);

        QCOMPARE(int(dlg.m_groupSize), group);
        QCOMPARE(dlg.m_progEdit.m_nGroup, short(group));
        QCOMPARE(dlg.m_dataEdit.m_nGroup, short(group));
        QVERIFY2(dlg.m_progEdit.toPlainText().startsWith(firstRow),
                 qPrintable(dlg.m_progEdit.toPlainText().left(60)));
        QVERIFY(DialogFixture::Bytes(dlg.m_progEdit) == Counting(4096));
        QVERIFY(DialogFixture::Bytes(dlg.m_dataEdit) == Counting(256));
        const char* red = group == 1 ? "x1_red" : group == 2 ? "x2_red" : "x4_red";
        // The images for x1, x2 and x4 stand at 4, 5 and 6, those for the two byte orders at 7 and
        // 8. Changing the group must leave the mark of the order as it was.
        QVERIFY(SameImage(dlg.m_toolbarImages[group == 1 ? 4 : group == 2 ? 5 : 6], red));
        QVERIFY(SameImage(dlg.m_toolbarImages[order == 1 ? 7 : 8], order == 1 ? "big_red" : "litle_red"));
    }

    void sameGroupSizeOnlyUpdatesImages()
    {
        DialogFixture f;
        CTarvonDlg& dlg = *f.dlg;
        TypeIntoPane(dlg.m_progEdit, Counting(4096));
        dlg.m_progEdit.m_pData[0] = 0x77;  // not shown: a re-render would show it
        // 1 is already the group size at the start, so the text must stay as it is and only the
        // images are set again.
        dlg.OnViewGroup(1);
        QVERIFY(dlg.m_progEdit.toPlainText().startsWith("00 01"));
        QVERIFY(SameImage(dlg.m_toolbarImages[4], "x1_red"));
    }

    void byteOrderChangesOnlyTheView()
    {
        DialogFixture f;
        CTarvonDlg& dlg = *f.dlg;
        // Groups of 4 first: with single bytes both orders look the same and the change could not
        // be seen.
        dlg.OnViewGroup(4);
        TypeIntoPane(dlg.m_progEdit, Counting(4096));
        QTest::mouseClick(dlg.findChild<QWidget*>("208"), Qt::LeftButton);
        QCOMPARE(int(dlg.m_byteOrder), 2);
        QCOMPARE(dlg.m_progEdit.m_nOrder, short(2));
        QCOMPARE(dlg.m_dataEdit.m_nOrder, short(2));
        QVERIFY(dlg.m_progEdit.toPlainText().startsWith("03020100"));
        // The text now reads 03020100, but the sync turns each group back, so the stored bytes
        // still count up from 00.
        QVERIFY(DialogFixture::Bytes(dlg.m_progEdit) == Counting(4096));
        QVERIFY(SameImage(dlg.m_toolbarImages[7], "big_black"));
        QVERIFY(SameImage(dlg.m_toolbarImages[8], "litle_red"));

        // Going back must show the first text again, so the edits have come through two changes of
        // order.
        QTest::mouseClick(dlg.findChild<QWidget*>("207"), Qt::LeftButton);
        QVERIFY(dlg.m_progEdit.toPlainText().startsWith("00010203"));
        QVERIFY(SameImage(dlg.m_toolbarImages[7], "big_red"));
        QVERIFY(SameImage(dlg.m_toolbarImages[8], "litle_black"));
    }
};

// In a program built with Qt Widgets this macro creates a QApplication before the tests run; the
// dialog and the pixmaps cannot exist without it.
QTEST_MAIN(TestDialogEditView)
#include "tst_dialog_edit_view.moc"
