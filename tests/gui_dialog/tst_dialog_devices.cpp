// The graphical program's reading of tardev.ini and the device choice.

#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QWheelEvent>

#include "device.h"
#include "dialog_fixture.h"

// Checks how device lines become records and how choosing a record sets up the two memory panes.
// The first tests give one line straight to CDevice and collect its debug boxes; the others start
// the whole dialog on a small database and act through the device box by index, signal, keys or
// wheel. Slots ending in _data supply the rows for the slot of the same name. The typing, wheel
// and no-selection tests rely on the start state: MSP430F1211 chosen, its program pane blank from
// F000 to FFFF. A byte 12 put at the front of that pane then shows whether it was replaced.
class TestDialogDevices : public QObject
{
    Q_OBJECT

private slots:
    void parsesDeviceLines_data()
    {
        // Each row must fill the columns in this order and with these types; QTest checks the
        // types only when the test runs, not when it is compiled.
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("progStart");
        QTest::addColumn<int>("progEnd");
        QTest::addColumn<int>("dataStart");
        QTest::addColumn<int>("dataEnd");
        QTest::addColumn<int>("debugBoxes");

        QTest::newRow("fixed width") << ":MSP430F1211 0000F000 0000FFFF 00001000 000010FF"
                                     << "MSP430F1211" << 0xF000 << 0xFFFF << 0x1000 << 0x10FF << 0;
        // With its prefix each number is still eight characters wide, so the fixed skips land on
        // the tab before the next number.
        QTest::newRow("tabs and 0x prefixes") << ":MSP430F149\t0x001100\t0x00FFFF\t0x001000\t0x0010FF"
                                              << "MSP430F149" << 0x1100 << 0xFFFF << 0x1000 << 0x10FF << 0;
        QTest::newRow("case kept") << ":msp430g2553 0000C000 0000FFFF 00001000 000010FF"
                                   << "msp430g2553" << 0xC000 << 0xFFFF << 0x1000 << 0x10FF << 0;
        QTest::newRow("trailing comment") << ":MSP430F2013 0000F800 0000FFFF 00001000 000010FF ; small"
                                          << "MSP430F2013" << 0xF800 << 0xFFFF << 0x1000 << 0x10FF << 0;
        // The program end needs more than 16 bits: cut to 16 it would read 5BFF, below its own
        // start.
        QTest::newRow("20-bit addresses") << ":MSP430F5438A 00005C00 00045BFF 00001800 000019FF"
                                          << "MSP430F5438A" << 0x5C00 << 0x45BFF << 0x1800 << 0x19FF << 0;
        // Six-character numbers: the eight-character skips run into the next number.
        QTest::newRow("short numbers") << ":MSP430F1211 0xF000 0xFFFF 0x1000 0x10FF"
                                       << "MSP430F1211" << 0xF000 << 0 << 0x1000 << 0xFF << 2;
        // A program end of 0 brings the two debug boxes. In this table they come with each row
        // whose program end reads as 0 and with no other.
        QTest::newRow("second number zero") << ":BAD 0000F000 00000000 00001000 000010FF"
                                            << "BAD" << 0xF000 << 0 << 0x1000 << 0x10FF << 2;
        // The name ends at the first blank, so it is empty here, and the X standing where the
        // first number belongs reads as 0.
        QTest::newRow("blank after colon") << ": X 0000F000"
                                           << "" << 0 << 0 << 0 << 0 << 2;
        QTest::newRow("name only") << ":LONELY"
                                   << "LONELY" << 0 << 0 << 0 << 0 << 2;
    }

    void parsesDeviceLines()
    {
        // The row "short numbers" traced: counted from its first digit, reading goes on at offsets
        // 0, 8, 16 and 24. That finds 0xF000, then "xFFFF", which is no number and gives 0, then
        // "1000", then "0FF", which gives FF.
        QFETCH(QString, line);
        ScriptedMessageBox box;
        // The record gets the recorder as its message box, so the debug boxes are collected here
        // and can be counted.
        const CDevice device(line.toStdString(), &box);
        QTEST(QString::fromStdString(device.GetName()), "name");
        QTEST(int(device.GetProgStart()), "progStart");
        QTEST(int(device.GetProgEnd()), "progEnd");
        QTEST(int(device.GetDataStart()), "dataStart");
        QTEST(int(device.GetDataEnd()), "dataEnd");
        QTEST(int(box.shown.size()), "debugBoxes");
        for (const ShownMessage& m : box.shown)
            QCOMPARE(m.caption, std::string("debug"));
    }

    // A damaged line is quoted in the debug boxes, never echoed whole.
    void debugBoxesQuoteOnlyTheStartOfADamagedLine()
    {
        // The second number is zero, which brings the boxes. The control characters directly
        // behind it test the escaping, the long tail the cut.
        const std::string line = ":BAD 0000F000 00000000\x01\x02" + std::string(200000, 'z');
        ScriptedMessageBox box;
        const CDevice device(line, &box);
        QCOMPARE(box.shown.size(), size_t(2));
        // The quote starts at the second number and covers 80 characters of the line: 8 zeros, 2
        // control characters and 70 of the z. The limit counts characters before escaping, so the
        // text shown is longer than 80.
        const std::string expected = "00000000\\x01\\x02" + std::string(70, 'z') + " ...";
        QCOMPARE(box.shown[0].text, expected);
        QCOMPARE(box.shown[1].text, expected);
    }

    void readsOnlyDeviceLinesToTheEnd()
    {
        // Cut at 127 characters, this comment would yield a ":FAKE" device.
        const QByteArray longComment =
            "# " + QByteArray(125, 'x') + ":FAKE 0000F000 0000FFFF 00001000 000010FF";
        // A device line far longer than 127 characters must still give one record, with its tail
        // taken as part of the same line.
        const QByteArray longDevice =
            ":LONGLINE 0000E000 0000FFFF 00001000 000010FF ; " + QByteArray(300, 'y');
        // Also mixed in: a blank before the colon, which makes the line no device line, empty
        // lines, a bare line feed after the long device, and a last line with no line end at all.
        const QByteArray database = "# comment\r\n"
                                    "\r\n"
                                    " :INDENTED 0000F000 0000FFFF 00001000 000010FF\r\n"
                                    ":MSP430F1211 0000F000 0000FFFF 00001000 000010FF\r\n"
                                    "\r\n"
                                    "\r\n" +
                                    longComment + "\r\n" + longDevice + "\n" +
                                    ":msp430f1211 0000E000 0000FFFF 00001000 000010FF\r\n"
                                    ":MSP430F1211 0000C000 0000FFFF 00001000 000010FF\r\n"
                                    ":AFTER 0000F000 0000FFFF 00001000 000010FF";
        DialogFixture f(database.constData());
        CTarvonDlg& dlg = *f.dlg;

        QStringList names;
        for (int i = 0; i < dlg.m_deviceCombo->count(); ++i)
            names << dlg.m_deviceCombo->itemText(i);
        // The box sorts without regard to case, and names equal in that sense keep their file
        // order. So the lower-case name stands between the two upper-case ones.
        QCOMPARE(names, (QStringList{"AFTER", "LONGLINE", "MSP430F1211", "msp430f1211", "MSP430F1211"}));
        QCOMPARE(dlg.m_deviceList.size(), size_t(5));
        QVERIFY(f.services.boxes.shown.empty());

        // Both equal names apply the first record in file order.
        for (int index : {2, 4})
        {
            // setCurrentIndex alone does not emit activated, the signal of a user's choice, so the
            // handler is called by hand. Index 4 comes from the record starting at C000, yet F000
            // is expected, because the lookup goes by name.
            dlg.m_deviceCombo->setCurrentIndex(index);
            dlg.OnSelchangeDevice();
            QCOMPARE(dlg.m_progEdit.m_nStart, 0xF000);
        }
        // The lookup does respect case: the lower-case name finds its own record at E000, not the
        // earlier upper-case one at F000.
        dlg.m_deviceCombo->setCurrentIndex(3);
        dlg.OnSelchangeDevice();
        QCOMPARE(dlg.m_progEdit.m_nStart, 0xE000);
        dlg.m_deviceCombo->setCurrentIndex(1);
        dlg.OnSelchangeDevice();
        // Both ends belong to the range: FFFF - E000 + 1 = 2000 bytes. The long comment behind the
        // numbers has not disturbed them.
        QCOMPARE(dlg.m_progEdit.GetSize(), 0x2000);
    }

    void missingDatabaseLeavesNoDevice()
    {
        // The null pointer keeps the fixture from writing tardev.ini, so the start-up itself meets
        // the missing file.
        DialogFixture f(nullptr);
        CTarvonDlg& dlg = *f.dlg;
        QCOMPARE(f.services.texts(),
                 std::vector<std::string>{"Cannot open \"tardev.ini\"\nProgram run incorrectly!"});
        QCOMPARE(dlg.m_deviceCombo->count(), 0);
        QVERIFY(!dlg.m_progEdit.HasRange());
        QVERIFY(!dlg.m_dataEdit.HasRange());
        QVERIFY(dlg.m_progEdit.toPlainText().isEmpty());
        QCOMPARE(dlg.m_strStatus, QString("Ready!"));

        // Nothing to clear, fill or load into, and nothing breaks.
        f.services.boxes.shown.clear();
        // From here each command runs with panes that have no range. The start-up's message was
        // removed first, so the empty list at the end proves that none of these commands shows a
        // box.
        dlg.OnClearProg();
        QCOMPARE(dlg.m_strStatus, QString("Nothing cleared: no device is chosen."));
        dlg.OnClearData();
        f.services.fillEntries = {QString("12")};
        dlg.OnFillProg();
        f.WriteFile("image.hex", ":02F00000AABB99\r\n:00000001FF\r\n");
        dlg.m_strFileName = f.Path("image.hex");
        dlg.LoadFile();
        dlg.OnSelchangeDevice();
        dlg.OnViewGroup(4);
        dlg.OnViewByteOrder(2);
        QVERIFY(!dlg.m_progEdit.HasRange());
        QVERIFY(dlg.m_progEdit.toPlainText().isEmpty());
        QVERIFY(f.services.boxes.shown.empty());
    }

    void choosingADeviceGivesBlankPanesOfItsSize()
    {
        DialogFixture f;
        CTarvonDlg& dlg = *f.dlg;
        // Zeros differ from the FF of a blank pane, so old bytes carried over to the new device
        // would be noticed. 4096 is the full size of the start device's program range, F000 to
        // FFFF.
        std::fill(dlg.m_progEdit.m_pData, dlg.m_progEdit.m_pData + 4096, 0x00);
        dlg.m_progEdit.DisplayData(dlg.m_progEdit.m_pData);

        // As the user chooses: through the box's own signal.
        const int index = dlg.m_deviceCombo->findText("MSP430G2553");
        // Setting the index only moves the box; the signal sent next is what makes the dialog act
        // on it.
        dlg.m_deviceCombo->setCurrentIndex(index);
        emit dlg.m_deviceCombo->activated(index);

        QCOMPARE(dlg.m_progEdit.m_nStart, 0xC000);
        // The expected offsets are the range starts divided by 16 for the program pane, C000 / 16
        // = C00, and by 8 for the data pane, 1000 / 8 = 200.
        QCOMPARE(dlg.m_progEdit.m_nRowOffset, 0xC00);
        QCOMPARE(dlg.m_dataEdit.m_nRowOffset, 0x200);
        // The size must follow the new device as well: FFFF - C000 + 1 = 4000 bytes.
        QVERIFY(DialogFixture::Bytes(dlg.m_progEdit) == DialogFixture::Filled(0x4000, 0xFF));
        QCOMPARE(dlg.m_posDevice->GetName(), std::string("MSP430G2553"));
        QVERIFY(dlg.m_progEdit.toPlainText().startsWith("FF FF"));
    }

    void typingIntoTheClosedDeviceBoxChoosesTheDevice()
    {
        DialogFixture f;
        CTarvonDlg& dlg = *f.dlg;
        dlg.show();
        dlg.m_deviceCombo->setFocus();
        // The keys go where the user's keys go: to the box that has the focus.
        QTest::keyClicks(dlg.m_deviceCombo, "MSP430G2553");
        QCOMPARE(dlg.m_deviceCombo->currentText(), QString("MSP430G2553"));
        QCOMPARE(dlg.m_progEdit.m_nStart, 0xC000);
        QCOMPARE(dlg.m_calStartEdit->text(), QString("10C0"));

        // Letters that fit no name choose nothing; Backspace takes them back.
        QTest::qWait(1100);
        // The pause before this lets the earlier typing end, so these keys start a new name
        // instead of being added to MSP430G2553. Case does not matter for the match, but the
        // status line repeats the letters as typed.
        QTest::keyClicks(dlg.m_deviceCombo, "msp430xG");
        QCOMPARE(dlg.m_deviceCombo->currentText(), QString("MSP430G2553"));
        QCOMPARE(dlg.m_strStatus, QString("No part named msp430xG; the device stays MSP430G2553."));
        // Two steps back take away the G and the x and leave "msp430"; the F that follows makes
        // "msp430F", which fits MSP430F1211.
        QTest::keyClick(dlg.m_deviceCombo, Qt::Key_Backspace);
        QTest::keyClick(dlg.m_deviceCombo, Qt::Key_Backspace);
        QTest::keyClicks(dlg.m_deviceCombo, "F");
        QCOMPARE(dlg.m_deviceCombo->currentText(), QString("MSP430F1211"));
        QCOMPARE(dlg.m_progEdit.m_nStart, 0xF000);
        QVERIFY(f.services.texts().empty());
    }

    void typingOneLetterAgainStepsThroughTheNamesWithIt()
    {
        DialogFixture f;
        CTarvonDlg& dlg = *f.dlg;
        dlg.show();
        dlg.m_deviceCombo->setFocus();
        QCOMPARE(dlg.m_deviceCombo->currentText(), QString("MSP430F1211"));
        // The current name already begins with M, so the first press stays on it. Each further
        // press moves one name on, and after the last name it starts again at the first.
        QTest::keyClick(dlg.m_deviceCombo, Qt::Key_M);
        QCOMPARE(dlg.m_deviceCombo->currentText(), QString("MSP430F1211"));
        QTest::keyClick(dlg.m_deviceCombo, Qt::Key_M);
        QCOMPARE(dlg.m_deviceCombo->currentText(), QString("MSP430G2553"));
        QCOMPARE(dlg.m_progEdit.m_nStart, 0xC000);
        QTest::keyClick(dlg.m_deviceCombo, Qt::Key_M);
        QCOMPARE(dlg.m_deviceCombo->currentText(), QString("MSP430F1211"));
    }

    // With unsaved edits a device change asks first: typing a name asks once,
    // for the name typed, when the typing ends (Enter or a pause), and a No
    // leaves everything as it was.
    void typingWithUnsavedEditsAsksOnceForTheTypedDevice_data()
    {
        QTest::addColumn<bool>("agree");
        QTest::addColumn<bool>("pressEnter");
        QTest::newRow("No, with Enter") << false << true;
        QTest::newRow("Yes, after a pause") << true << false;
    }

    void typingWithUnsavedEditsAsksOnceForTheTypedDevice()
    {
        QFETCH(bool, agree);
        QFETCH(bool, pressEnter);
        DialogFixture f;
        CTarvonDlg& dlg = *f.dlg;
        dlg.show();
        // The byte is both stored and displayed: Bytes() syncs from the text first, so a byte that
        // was only stored would be overwritten by the FF still shown. The modified flag is set by
        // hand, since no key was typed into the pane.
        dlg.m_progEdit.m_pData[0] = 0x12;
        dlg.m_progEdit.DisplayData(dlg.m_progEdit.m_pData);
        dlg.m_progEdit.SetModified(true);
        dlg.m_deviceCombo->setFocus();
        f.services.boxes.answers = {agree ? msgbox::Answer::Yes : msgbox::Answer::No};

        QTest::keyClicks(dlg.m_deviceCombo, "MSP430G2553");
        // With unsaved edits the letters only collect: neither a question nor a move of the box
        // may come before the typing ends.
        QVERIFY(f.services.texts().empty());
        QCOMPARE(dlg.m_deviceCombo->currentText(), QString("MSP430F1211"));
        if (pressEnter)
            QTest::keyClick(dlg.m_deviceCombo, Qt::Key_Return);
        // This polls instead of checking once, because without Enter the question comes only after
        // the pause.
        QTRY_COMPARE(f.services.texts().size(), size_t(1));
        QCOMPARE(f.services.texts().front(),
                 std::string("The memory panes hold unsaved edits.\nReplace them?\n"
                             "The device changes to MSP430G2553."));
        // A little more time for the event loop, so that a second question, from a timer still
        // running after Enter for example, would be counted.
        QTest::qWait(50);
        QCOMPARE(f.services.texts().size(), size_t(1));
        if (agree)
        {
            QCOMPARE(dlg.m_deviceCombo->currentText(), QString("MSP430G2553"));
            QCOMPARE(dlg.m_progEdit.m_nStart, 0xC000);
            QVERIFY(!dlg.m_progEdit.IsModified());
        }
        else
        {
            QCOMPARE(dlg.m_deviceCombo->currentText(), QString("MSP430F1211"));
            QCOMPARE(dlg.m_progEdit.m_nStart, 0xF000);
            QCOMPARE(DialogFixture::Bytes(dlg.m_progEdit)[0], (unsigned char)0x12);
            QVERIFY(dlg.m_progEdit.IsModified());
        }
    }

    // A typed name that is no part changes nothing, whether or not the
    // panes hold unsaved edits, and the status line says so; the first
    // letters' choice is undone.
    void typingANameThatIsNoPartChangesNothing_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("edits");
        // The two names fail at different places: X999 leaves the known names after "MSP430",
        // while G2554 fits MSP430G2553 up to its last digit.
        QTest::newRow("unknown family") << "MSP430X999" << false;
        QTest::newRow("unknown family, edits") << "MSP430X999" << true;
        QTest::newRow("near another part") << "MSP430G2554" << false;
        QTest::newRow("near another part, edits") << "MSP430G2554" << true;
    }

    void typingANameThatIsNoPartChangesNothing()
    {
        QFETCH(QString, typed);
        QFETCH(bool, edits);
        DialogFixture f;
        CTarvonDlg& dlg = *f.dlg;
        dlg.show();
        dlg.m_progEdit.m_pData[0] = 0x12;
        dlg.m_progEdit.DisplayData(dlg.m_progEdit.m_pData);
        dlg.m_progEdit.SetModified(edits);
        dlg.m_deviceCombo->setFocus();

        QTest::keyClicks(dlg.m_deviceCombo, typed);
        QTest::keyClick(dlg.m_deviceCombo, Qt::Key_Return);
        QTest::qWait(1100);  // past the pause that would choose a waiting name

        QCOMPARE(dlg.m_deviceCombo->currentText(), QString("MSP430F1211"));
        QCOMPARE(dlg.m_posDevice->GetName(), std::string("MSP430F1211"));
        QCOMPARE(dlg.m_progEdit.m_nStart, 0xF000);
        QCOMPARE(dlg.m_strStatus, "No part named " + typed + "; the device stays MSP430F1211.");
        QVERIFY(f.services.texts().empty());
        // The byte is checked only with unsaved edits. Without them the first letters may already
        // have chosen another device for a moment, and choosing a device blanks the panes.
        if (edits)
        {
            QCOMPARE(DialogFixture::Bytes(dlg.m_progEdit)[0], (unsigned char)0x12);
            QVERIFY(dlg.m_progEdit.IsModified());
        }
    }

    void wheelOverTheUnfocusedDeviceBoxChoosesNothing()
    {
        DialogFixture f;
        CTarvonDlg& dlg = *f.dlg;
        dlg.show();
        dlg.m_progEdit.setFocus();
        dlg.m_progEdit.m_pData[0] = 0x12;
        dlg.m_progEdit.DisplayData(dlg.m_progEdit.m_pData);

        const QPointF centre = QRectF(dlg.m_deviceCombo->rect()).center();
        // One notch downwards, which a plain combo box would take as a step to the next entry,
        // here MSP430G2553. The event is sent straight to the box, so it arrives although the
        // focus is in the program pane.
        QWheelEvent wheel(centre, dlg.m_deviceCombo->mapToGlobal(centre), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(dlg.m_deviceCombo, &wheel);

        QCOMPARE(dlg.m_deviceCombo->currentText(), QString("MSP430F1211"));
        QCOMPARE(dlg.m_progEdit.m_nStart, 0xF000);
        QCOMPARE(DialogFixture::Bytes(dlg.m_progEdit)[0], (unsigned char)0x12);
    }

    void noSelectionChangesNothing()
    {
        DialogFixture f;
        CTarvonDlg& dlg = *f.dlg;
        dlg.m_progEdit.m_pData[0] = 0x12;
        dlg.m_progEdit.DisplayData(dlg.m_progEdit.m_pData);
        // Kept to show that the current device stays the same record, not merely one with equal
        // numbers.
        const auto before = dlg.m_posDevice;
        // Index -1 is Qt's value for a box with nothing chosen, so the handler has no name to look
        // up.
        dlg.m_deviceCombo->setCurrentIndex(-1);
        dlg.OnSelchangeDevice();
        QCOMPARE(dlg.m_progEdit.m_nStart, 0xF000);
        QCOMPARE(DialogFixture::Bytes(dlg.m_progEdit)[0], (unsigned char)0x12);
        QVERIFY(dlg.m_posDevice == before);
    }
};

// The class has Q_OBJECT and stands in a .cpp file, so the moc output has to be included below it,
// where the class is already known.
QTEST_MAIN(TestDialogDevices)
#include "tst_dialog_devices.moc"
