// Serialization and calibration fields against the simulated chip: the
// field checks, the serial number's bytes and counting, and the chip's own
// calibration bytes surviving Erase, Write and the quick sequence.

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include <cstdlib>
#include <set>

#include "target_fixture.h"

namespace {

// Sets the calibration box and then the two range fields. The texts come last because the enable
// handler puts 0 into empty fields: a test that passes "" as Stop needs the field to stay empty
// until the command reads it, and the box "Stop is empty." would not appear if the text were set
// first.
void EnableCalibration(TargetFixture& f, const QString& strStart, const QString& strStop)
{
    f.Check("1031", true);
    f.dlg->OnCalibrationEnable();
    f.dlg->m_calStartEdit->setText(strStart);
    f.dlg->m_calStopEdit->setText(strStop);
}

// Works like EnableCalibration, for the four serialization fields. The order of the string
// arguments is address, start, end, current, which is also the order of the lists in the "serial"
// column. The values are hexadecimal text, as a user would type them.
void EnableSerial(TargetFixture& f, const QString& strAddr, const QString& strStart, const QString& strEnd,
                  const QString& strCurrent)
{
    f.Check("1035", true);
    f.dlg->OnSerializationEnable();
    f.dlg->m_serAddrEdit->setText(strAddr);
    f.dlg->m_serStartEdit->setText(strStart);
    f.dlg->m_serEndEdit->setText(strEnd);
    f.dlg->m_serCurrentEdit->setText(strCurrent);
}

// Takes the calibration bytes from the simulated chip's data memory, not from the pane. Call it
// before the command under test to get the reference, and again afterwards to see whether the chip
// still holds the same bytes.
Bytes FactoryCalibration(TargetFixture& f)
{
    // Info() begins at kInfoStart, so the chip address has to be turned into an offset; with data
    // memory at 0x1000 and the area at 0x10C0 this is 0xC0.
    return TargetFixture::Slice(f.Info(), kCalStart - kInfoStart, kCalSize);
}

}  // namespace

// Each slot builds its own TargetFixture, so no chip contents, field texts or recorded calls pass
// from one test or data row to the next. A typical test fills the fields, calls Forget, runs one
// dialog command, and then compares the boxes, the library calls, the simulated chip and the
// panes.
class TestTargetSerial : public QObject
{
    Q_OBJECT

    // Write with the calibration range and the serial fields filled in as
    // given (an empty list leaves that feature off).
    static void WriteWithFields(TargetFixture& f, const QStringList& cal, const QStringList& serial)
    {
        // The lists are indexed without a length check: a non-empty calibration list needs two
        // entries, a non-empty serial list four.
        if (!cal.isEmpty())
            EnableCalibration(f, cal[0], cal[1]);
        if (!serial.isEmpty())
            EnableSerial(f, serial[0], serial[1], serial[2], serial[3]);
        // Box 1024 is Write's program-memory box. A row whose fields are accepted therefore has
        // something to write and can reach "Write succeeded!".
        f.Check("1024", true);
        // Drops what was recorded during set-up, so that Boxes and Trace afterwards describe the
        // Write alone.
        f.Forget();
        f.dlg->OnWrite();
    }

private slots:
    // The last column holds the boxes in the order they must appear; an empty list means that the
    // Write must go through. The limits used here are those of a chip with data memory at
    // 0x1000-0x10FF and program memory at 0xC000-0xFFFF.
    void fieldsAreCheckedBeforeAnythingConnects_data()
    {
        QTest::addColumn<QStringList>("cal");     // start, stop; empty list = off
        QTest::addColumn<QStringList>("serial");  // address, start, end, current; empty = off
        QTest::addColumn<QStringList>("boxes");
        const QString kCal = "Check callibration range values!";
        const QString kSer = "Check serialization range values!";
        const QStringList off;
        QTest::newRow("calibration in the data window")
            << QStringList{"10C0", "10FF"} << off << QStringList();
        // Leading blanks, the 0x prefix and lower case are accepted, and reading stops at the
        // first character that is no hex digit: "10FFzz" counts as 0x10FF.
        QTest::newRow("prefix, blanks, trailing text")
            << QStringList{"  0x10c0", "10FFzz"} << off << QStringList();
        QTest::newRow("stop below start") << QStringList{"10C0", "10BF"} << off << QStringList{kCal};
        // Start lies below Stop here, so the order check alone would accept it. The range is
        // refused because 0x10C0 is data memory and 0xC000 is program memory.
        QTest::newRow("start and stop in different windows")
            << QStringList{"10C0", "C000"} << off << QStringList{kCal};
        QTest::newRow("empty start") << QStringList{"", "10FF"} << off << QStringList{kCal};
        // Nine hex digits do not fit in 32 bits. The value must be refused, not cut down to its
        // lower digits.
        QTest::newRow("start too large for 32 bits")
            << QStringList{"123456789", "10FF"} << off << QStringList{kCal};
        // The text has eleven characters. The first ten, "0x000010C0", give 0x10C0, which is a
        // valid start; with the last 0 included it would be 0x10C00, outside both memories.
        QTest::newRow("only ten characters are read")
            << QStringList{"0x000010C00", "10FF"} << off << QStringList();
        QTest::newRow("serial at the window's last four bytes")
            << off << QStringList{"10FC", "0", "10", "0"} << QStringList{kSer};
        // Together with the row before it this pins the upper limit in the data window: 0x10FB is
        // accepted, 0x10FC is not.
        QTest::newRow("serial at last - 4") << off << QStringList{"10FB", "0", "10", "0"} << QStringList();
        // Covers the full 32-bit range with Current equal to End, so both limits are inclusive and
        // the comparison has to be unsigned.
        QTest::newRow("serial in the program window")
            << off << QStringList{"FFF0", "0", "FFFFFFFF", "FFFFFFFF"} << QStringList();
        QTest::newRow("current above end") << off << QStringList{"1000", "1", "5", "6"} << QStringList{kSer};
        QTest::newRow("current below start")
            << off << QStringList{"1000", "3", "5", "2"} << QStringList{kSer};
        // The calibration error does not end the checking: the serial fields, with Start 5 above
        // End 1, are still looked at and give a second box.
        QTest::newRow("both wrong: calibration first")
            << QStringList{"FFFF", "C000"} << QStringList{"1000", "5", "1", "3"} << QStringList{kCal, kSer};
    }

    // Qt Test calls the _data function first and then runs this body once for each of its rows.
    void fieldsAreCheckedBeforeAnythingConnects()
    {
        QFETCH(QStringList, cal);
        QFETCH(QStringList, serial);
        QFETCH(QStringList, boxes);
        TargetFixture f;
        WriteWithFields(f, cal, serial);

        QCOMPARE(f.Boxes(), boxes);
        if (!boxes.isEmpty())
        {
            // An empty trace proves that the fields were refused before the first library call, so
            // a typing mistake cannot leave the chip half written.
            QCOMPARE(f.Trace(), QStringList());
            QCOMPARE(f.dlg->m_strStatus, QString("Error occured!"));
            QCOMPARE(f.dlg->m_progress->value(), 0);
        }
        else
        {
            // The accepted rows run a complete Write against the simulated chip, which shows that
            // the check lets them through and that the command can finish.
            QCOMPARE(f.dlg->m_strStatus, QString("Write succeeded!"));
        }
    }

    // The error box says which field is wrong and why; that field is marked
    // and has the focus until the user edits it.
    void aWrongFieldIsNamedAndMarked_data()
    {
        QTest::addColumn<QStringList>("cal");
        QTest::addColumn<QStringList>("serial");
        // The names are the control ids: 1029 is calibration Start, 1030 calibration Stop, 1033
        // serial End and 1036 serial Current.
        QTest::addColumn<QString>("field");  // object name of the marked field
        QTest::addColumn<QString>("detail");
        const QStringList off;
        QTest::newRow("start is no number")
            << QStringList{"G000", "10FF"} << off << "1029"
            << "Calibration area: Start (\"G000\") is no hexadecimal number of up "
               "to 8 digits.";
        QTest::newRow("stop is empty") << QStringList{"10C0", ""} << off << "1030"
                                       << "Calibration area: Stop is empty.";
        // When the two values are in the wrong order, Stop is the field that gets the mark,
        // although the message names both.
        QTest::newRow("stop below start") << QStringList{"10C0", "10BF"} << off << "1030"
                                          << "Calibration area: Start (0x10C0) lies after Stop (0x10BF).";
        // Start at 0x10C0 lies in data memory and 0x2000 in neither window, so the message lists
        // both windows and points to Stop.
        QTest::newRow("stop outside")
            << QStringList{"10C0", "2000"} << off << "1030"
            << "Calibration area: 0x10C0 to 0x2000 does not lie in one memory of the chip (program memory "
               "0xC000-0xFFFF, data memory 0x1000-0x10FF): check Stop.";
        QTest::newRow("serial current")
            << off << QStringList{"1000", "1", "5", "6"} << "1036"
            << "Serialization: Current (0x6) lies outside Start to End (0x1 to 0x5).";
        QTest::newRow("serial end is no number")
            << off << QStringList{"1000", "1", "zz", "1"} << "1033"
            << "Serialization: End (\"zz\") is no hexadecimal number of up "
               "to 8 digits.";
    }

    void aWrongFieldIsNamedAndMarked()
    {
        QFETCH(QStringList, cal);
        QFETCH(QStringList, serial);
        QFETCH(QString, field);
        QFETCH(QString, detail);
        TargetFixture f;
        WriteWithFields(f, cal, serial);

        // The size is checked before element 0 is read. A failing QCOMPARE returns from the test
        // function, so the index below stays within range.
        QCOMPARE(f.services.boxes.shown.size(), size_t(1));
        QCOMPARE(QString::fromStdString(f.services.boxes.shown[0].detail), detail);
        QCOMPARE(f.Trace(), QStringList());
        auto* pField = f.dlg->findChild<QLineEdit*>(field);
        QVERIFY(pField->property("invalid").toBool());
        QCOMPARE(QApplication::focusWidget(), pField);
        // Walks through the other line edits of the dialog to show that the mark sits on the wrong
        // field alone.
        for (QLineEdit* pOther : f.dlg->findChildren<QLineEdit*>())
            QVERIFY(pOther == pField || !pOther->property("invalid").toBool());
        // Typing into it takes the mark away.
        QTest::keyClick(pField, Qt::Key_End);
        // The End key drops a selection and puts the cursor last, so the 0 is appended. "G000"
        // becomes "G0000", still no number: the edit itself removes the mark, without a new check
        // of the value.
        QTest::keyClicks(pField, "0");
        QVERIFY(!pField->property("invalid").toBool());
    }

    // Erase and the quick sequence must run the same field check as Write. Start 0x10FF after Stop
    // 0x10C0 is refused, and box 1022 is ticked so that Erase does not end early for lack of a
    // memory to erase.
    void eraseAndQuickAreStoppedByTheFieldsToo()
    {
        TargetFixture f;
        EnableCalibration(f, "10FF", "10C0");
        f.Check("1022", true);
        for (auto command : {&CTarvonDlg::OnErase, &CTarvonDlg::OnQuickEasy})
        {
            // Without this the second command would be compared with the box left by the first
            // one.
            f.Forget();
            (f.dlg.get()->*command)();
            QCOMPARE(f.Boxes(), QStringList{"Check callibration range values!"});
            QCOMPARE(f.Trace(), QStringList());
        }
    }

    // Enabling fills in what is missing but keeps what the user has typed: End is set to 7F
    // beforehand and must survive, while the other three become 0. Click goes through the box
    // itself, so the signal connection is tested as well, unlike in the Enable helpers, which call
    // the handler directly.
    void enablingFillsEmptyFieldsWithZero()
    {
        TargetFixture f;
        QLineEdit* const edits[] = {f.dlg->m_serAddrEdit, f.dlg->m_serStartEdit, f.dlg->m_serEndEdit,
                                    f.dlg->m_serCurrentEdit};
        f.dlg->m_serEndEdit->setText("7F");
        f.Click("1035");
        for (QLineEdit* pEdit : edits)
        {
            QVERIFY(pEdit->isEnabled());
            QCOMPARE(pEdit->text(), pEdit == f.dlg->m_serEndEdit ? QString("7F") : QString("0"));
        }
        QVERIFY(f.dlg->m_randomCheck->isEnabled());
        QVERIFY(f.dlg->m_bigEndianCheck->isEnabled());

        // Turning it off keeps the texts.
        f.dlg->m_serAddrEdit->setText("1000");
        f.Click("1035");
        for (QLineEdit* pEdit : edits)
            QVERIFY(!pEdit->isEnabled());
        QVERIFY(!f.dlg->m_randomCheck->isEnabled());
        QCOMPARE(f.dlg->m_serAddrEdit->text(), QString("1000"));

        // Clears the fields first, so that the zeros seen below come from the enable handler and
        // not from texts already there.
        f.dlg->m_calStartEdit->clear();
        f.dlg->m_calStopEdit->clear();
        f.Click("1031");
        QCOMPARE(f.dlg->m_calStartEdit->text(), QString("0"));
        QCOMPARE(f.dlg->m_calStopEdit->text(), QString("0"));
        QVERIFY(f.dlg->m_calStopEdit->isEnabled());
        f.Click("1031");
        QVERIFY(!f.dlg->m_calStartEdit->isEnabled());
    }

    // The number 1A2B3C4D has four different bytes, so a wrong order shows at once. Little endian
    // puts the lowest byte, 4D, at the lowest address.
    void theSerialNumberGoesIntoTheChipInTheChosenByteOrder_data()
    {
        QTest::addColumn<bool>("bBig");
        QTest::addColumn<int>("nByteOrder");
        QTest::addColumn<Bytes>("bytes");
        QTest::newRow("little endian") << false << 1 << Bytes{0x4D, 0x3C, 0x2B, 0x1A};
        QTest::newRow("big endian") << true << 1 << Bytes{0x1A, 0x2B, 0x3C, 0x4D};
        // A pane showing swapped groups must not change what is written.
        QTest::newRow("little endian, pane shows litle groups of 4")
            << false << 2 << Bytes{0x4D, 0x3C, 0x2B, 0x1A};
    }

    void theSerialNumberGoesIntoTheChipInTheChosenByteOrder()
    {
        QFETCH(bool, bBig);
        QFETCH(int, nByteOrder);
        QFETCH(Bytes, bytes);
        TargetFixture f;
        // Blanks the data memory, calibration bytes included. The expected image is then FF
        // everywhere except in the four serial bytes, and the comparison also catches a stray
        // write elsewhere.
        f.ChangeChip(
            [](msp430sim::chip_state& chip) { std::fill(chip.info.begin(), chip.info.end(), 0xFF); });
        f.dlg->OnViewGroup(4);
        f.dlg->OnViewByteOrder(nByteOrder);
        EnableSerial(f, "1000", "0", "FFFFFFFF", "1A2B3C4D");
        f.Check("1038", bBig);
        f.Check("1027", true);
        f.Forget();

        f.dlg->OnWrite();

        QCOMPARE(f.Boxes(), QStringList());
        Bytes expected(kInfoSize, 0xFF);
        // Address 1000 is the first byte of data memory, so the serial bytes start at offset 0 of
        // the image.
        std::copy(bytes.begin(), bytes.end(), expected.begin());
        QCOMPARE(f.Info(), expected);
        QCOMPARE(TargetFixture::PaneBytes(f.dlg->m_dataEdit), expected);
        // After a successful Write the number has moved on by one, from 1a2b3c4d to 1a2b3c4e, and
        // is shown in lower-case hex without a prefix.
        QCOMPARE(f.dlg->m_serCurrentEdit->text(), QString("1a2b3c4e"));
    }

    void countingWrapsFromEndToStart_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QStringList>("written");
        QTest::newRow("1 to 3") << "1"
                                << "3"
                                << "1" << QStringList{"1", "2", "3", "1", "2"};
        // A range with one number repeats it: the step after 5 goes back to Start, which is 5
        // again.
        QTest::newRow("5 to 5") << "5"
                                << "5"
                                << "5" << QStringList{"5", "5", "5"};
        // Adding 1 to FFFFFFFF overflows to 0 in 32 bits, which lies outside the range. The wrap
        // must therefore lead to Start, FFFFFFFE.
        QTest::newRow("top of the 32-bit range")
            << "FFFFFFFE"
            << "FFFFFFFF"
            << "0xFFFFFFFF" << QStringList{"ffffffff", "fffffffe", "ffffffff"};
    }

    // Runs one Write per expected number with the same dialog, so the number of one pass is the
    // one that the previous pass left in the Current field.
    void countingWrapsFromEndToStart()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, current);
        QFETCH(QStringList, written);
        TargetFixture f;
        EnableSerial(f, "C000", start, end, current);
        f.Check("1024", true);
        f.Check("1027", false);
        // A fresh chip for each Write, as on a production line.
        for (int i = 0; i < written.size(); ++i)
        {
            // The code memory has to be blank again because programming only clears bits: going
            // from 1 (binary 01) to 2 (binary 10) would need a bit set, and the chip would keep
            // the wrong value.
            f.ChangeChip(
                [](msp430sim::chip_state& chip) { std::fill(chip.code.begin(), chip.code.end(), 0xFF); });
            f.dlg->OnWrite();
            // The serial address C000 is the start of program memory, so the number sits in the
            // first four bytes of the pane.
            const Bytes image = TargetFixture::Slice(TargetFixture::PaneBytes(f.dlg->m_progEdit), 0, 4);
            // Puts the little-endian bytes together again. The top byte is cast to uint32_t before
            // the shift, because a byte is promoted to int and 0xFF << 24 does not fit in a signed
            // 32-bit int.
            const uint32_t nWritten = image[0] | image[1] << 8 | image[2] << 16 | uint32_t(image[3]) << 24;
            QCOMPARE(QString::number(nWritten, 16), written[i]);
        }
        QCOMPARE(f.Boxes(), QStringList());
    }

    void randomNumbersStayWithinTheRange()
    {
        TargetFixture f;
        EnableSerial(f, "1000", "100", "1FF", "100");
        f.Check("1037", true);
        // AdvanceSerial is called here without a Write around it, so the controls must first be
        // read and the ranges checked, as a preparation for the loop.
        f.dlg->UpdateData(true);
        QVERIFY(f.dlg->CheckRanges());
        // A fixed seed makes numbers drawn from std::rand the same in each run on a given C
        // library.
        std::srand(1);
        std::set<uint32_t> seen;
        for (int i = 0; i < 500; ++i)
        {
            f.dlg->AdvanceSerial();
            bool bOk = false;
            const uint32_t n = f.dlg->m_serCurrentEdit->text().toUInt(&bOk, 16);
            QVERIFY(bOk);
            QVERIFY2(n >= 0x100 && n <= 0x1FF, qPrintable(f.dlg->m_serCurrentEdit->text()));
            seen.insert(n);
        }
        // The range has 256 values, and 500 even draws would give about 220 different ones. The
        // limit of 100 leaves ample room but catches a generator that is stuck or uses a small
        // part of the range.
        QVERIFY(seen.size() > 100);
    }

    // The rows break the command at its start, in the middle and at the very end. The last one
    // matters most: even when the bytes are written, a failed close must not use up the number.
    void aFailedWriteKeepsTheNumber_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("connect fails") << "MSP430_Initialize";
        QTest::newRow("write fails") << "MSP430_Memory";
        QTest::newRow("close fails") << "MSP430_Close";
    }

    void aFailedWriteKeepsTheNumber()
    {
        QFETCH(QString, operation);
        TargetFixture f;
        EnableSerial(f, "C010", "0", "FF", "2A");
        f.Check("1024", true);
        f.FailCall(operation.toStdString());
        f.Forget();

        f.dlg->OnWrite();

        QCOMPARE(f.Boxes().size(), 1);
        // The text is still the typed "2A" in upper case. Had the number advanced, the field would
        // show 2b.
        QCOMPARE(f.dlg->m_serCurrentEdit->text(), QString("2A"));
        // The number went into the image before anything was written, also
        // when connecting failed.
        QCOMPARE(TargetFixture::PaneBytes(f.dlg->m_progEdit)[0x10], 0x2A);
    }

    void calibrationSurvivesErase()
    {
        TargetFixture f;
        const Bytes factory = FactoryCalibration(f);
        // Fills the code memory with zeros so that the erase is visible: 00 must turn into FF.
        f.ChangeChip([](msp430sim::chip_state& chip) { std::fill(chip.code.begin(), chip.code.end(), 0); });
        EnableCalibration(f, "10C0", "10FF");
        f.Check("1022", true);
        f.Check("1025", true);
        f.Forget();

        f.dlg->OnErase();

        QCOMPARE(f.Boxes(), QStringList());
        QCOMPARE(f.Code(), Bytes(kCodeSize, 0xFF));
        Bytes expected(kInfoSize, 0xFF);
        std::copy(factory.begin(), factory.end(), expected.begin() + (kCalStart - kInfoStart));
        QCOMPARE(f.Info(), expected);
        // The last argument tells the direction: 1 reads the 64 calibration bytes from the chip, 0
        // writes them back. The read must succeed before the erase, since afterwards the bytes
        // exist in the dialog's memory alone.
        QCOMPARE(f.Calls("MSP430_Memory"),
                 (QStringList{"MSP430_Memory(0x10C0, 64, 1) = 0", "MSP430_Memory(0x10C0, 64, 0) = 0"}));
        // Skips the first five status texts and looks at the next three, which pin the order:
        // read, erase, write back.
        QCOMPARE(f.StatusTexts().mid(5, 3),
                 (QStringList{"Reading calibration data...", "Erasing all memories...",
                              "Writing calibration data..."}));
    }

    void eraseWithNoBoxTouchesNothing()
    {
        TargetFixture f;
        EnableCalibration(f, "10C0", "10FF");
        f.Check("1022", false);
        f.Check("1025", false);
        f.Forget();
        f.dlg->OnErase();
        // Nothing to erase, so nothing to preserve either: the chip is not even connected.
        QCOMPARE(f.Trace(), QStringList());
        QCOMPARE(f.dlg->m_strStatus, QString("Nothing erased: no memory is ticked beside Erase."));
    }

    void calibrationSurvivesTheQuickSequence()
    {
        TargetFixture f;
        const Bytes factory = FactoryCalibration(f);
        // The pattern also covers the calibration area, so the pane disagrees with the chip there.
        // If the sequence simply wrote the pane, the comparison below would show it.
        const Bytes info = TargetFixture::Pattern(kInfoSize, 1, 0x40);
        const Bytes code = TargetFixture::Pattern(kCodeSize, 13, 7);
        TargetFixture::SetPane(f.dlg->m_dataEdit, info);
        TargetFixture::SetPane(f.dlg->m_progEdit, code);
        EnableCalibration(f, "10C0", "10FF");
        f.Forget();

        f.dlg->OnQuickEasy();

        QCOMPARE(f.Boxes(), QStringList());
        // Expected is the pane's pattern with the chip's own bytes laid over the calibration area;
        // outside that area the user's data must arrive unchanged.
        Bytes expected = info;
        std::copy(factory.begin(), factory.end(), expected.begin() + (kCalStart - kInfoStart));
        QCOMPARE(f.Info(), expected);
        QCOMPARE(f.Code(), code);
        // The pane shows the chip's calibration bytes afterwards.
        QCOMPARE(TargetFixture::PaneBytes(f.dlg->m_dataEdit), expected);
    }

    // A step that fails after the erase must not take the chip's calibration
    // data with it: it goes back before the command ends, and the user is told.
    void calibrationSurvivesAFailedCommand_data()
    {
        // The call number counts the memory calls of the quick sequence: the first reads the
        // calibration data, the second writes code, the third writes data.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("nCall");
        QTest::addColumn<QString>("error");
        QTest::newRow("code write") << "MSP430_Memory" << 2 << "Could not write to device flash CODE memory!";
        QTest::newRow("data write") << "MSP430_Memory" << 3 << "Could not write to device flash DATA memory!";
    }

    void calibrationSurvivesAFailedCommand()
    {
        QFETCH(QString, operation);
        QFETCH(int, nCall);
        QFETCH(QString, error);
        TargetFixture f;
        const Bytes factory = FactoryCalibration(f);
        TargetFixture::SetPane(f.dlg->m_dataEdit, TargetFixture::Pattern(kInfoSize, 1, 0x40));
        EnableCalibration(f, "10C0", "10FF");
        // The failure has to hit this one call. In the Erase test the calibration bytes go back
        // through MSP430_Memory too, so a lasting failure there would prevent the very step this
        // test is about.
        f.FailCall(operation.toStdString(), nCall);
        f.Forget();

        f.dlg->OnQuickEasy();

        // The order of the boxes matters: the error that stopped the command comes first, then the
        // news that the calibration data is back.
        QCOMPARE(f.Boxes(), (QStringList{error, "Calibration data restored."}));
        QCOMPARE(FactoryCalibration(f), factory);
        QCOMPARE(f.dlg->m_strStatus, QString("Ready!"));
    }

    void calibrationLetsWriteKeepTheChipsBytes_data()
    {
        QTest::addColumn<bool>("bCalibration");
        QTest::addColumn<QStringList>("boxes");
        // Writing blank bytes over the factory data leaves it as it is: flash
        // programming only clears bits. Without the calibration area the pane
        // still says FF there, and the read-back says the chip differs.
        QTest::newRow("calibration on") << true << QStringList();
        QTest::newRow("calibration off") << false << QStringList{"The chip does not hold what was written!"};
    }

    void calibrationLetsWriteKeepTheChipsBytes()
    {
        QFETCH(bool, bCalibration);
        QFETCH(QStringList, boxes);
        TargetFixture f;
        const Bytes factory = FactoryCalibration(f);
        // With the area enabled, the chip's bytes take the place of the pane's FF bytes before the
        // write, so the read-back finds no difference.
        if (bCalibration)
            EnableCalibration(f, "10C0", "10FF");
        f.Check("1027", true);
        f.Forget();

        f.dlg->OnWrite();

        QCOMPARE(f.Boxes(), boxes);
        // Holds in both rows: writing FF clears no bit, so the factory bytes stay as they were.
        QCOMPARE(FactoryCalibration(f), factory);
    }

    // Fixes the order in which the image is put together: calibration bytes first, serial number
    // on top. The other way round, the chip's bytes would hide the number.
    void serialOverlapsCalibrationAndWins()
    {
        TargetFixture f;
        const Bytes factory = FactoryCalibration(f);
        EnableCalibration(f, "10C0", "10FF");
        EnableSerial(f, "10C4", "0", "FFFFFFFF", "11223344");
        f.Check("1027", true);
        f.Forget();

        f.dlg->OnWrite();

        // The chip refuses the changed bytes over its calibration; the image shows both.
        const Bytes pane = TargetFixture::Slice(TargetFixture::PaneBytes(f.dlg->m_dataEdit), 0xC0, kCalSize);
        Bytes expected = factory;
        const Bytes serial = {0x44, 0x33, 0x22, 0x11};
        // The serial address 10C4 is 4 bytes into the area that starts at 10C0.
        std::copy(serial.begin(), serial.end(), expected.begin() + 4);
        QCOMPARE(pane, expected);
    }
};

// Supplies main with a QApplication, which the widgets need. As the Q_OBJECT class is defined in a
// .cpp file, its moc output is included below, after the class definition it refers to.
QTEST_MAIN(TestTargetSerial)
#include "tst_target_serial.moc"
