// settings.ini: the port choice, a file written by SaveSettings restoring
// every choice, hand-edited and malformed files, and failed saves that keep
// the previous file.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTest>

#include "target_error.h"
#include "target_fixture.h"

namespace {

// A data-memory byte at 1000 (5A), a program-memory record at F000 (AB CD)
// and the end record.
const char kHexImage[] = ":011000005A95\r\n:02F00000ABCD96\r\n:00000001FF\r\n";

// The option and post-session boxes in the order of the file's flag lines.
const char* const kFlagBoxes[] = {"1028", "1022", "1025", "1023", "1026", "1024", "1027",
                                  "1040", "1041", "1042", "1043", "1044", "1045"};

// Returns the ids in the order of kFlagBoxes, whatever the order in which they were ticked, so an
// expected list must follow that order too. The lookup result is used without a null check: an id
// in the array has to exist in the dialog.
QStringList CheckedBoxes(const CTarvonDlg& dlg)
{
    QStringList checked;
    for (const char* pszId : kFlagBoxes)
    {
        if (dlg.findChild<QCheckBox*>(pszId)->isChecked())
            checked << pszId;
    }
    return checked;
}

// The order is calibration start and stop, then serial address, start, end and current.
// handEditedFiles relies on it when it takes entries 0 and 2 as signs that the two features are
// on.
QStringList FieldTexts(const CTarvonDlg& dlg)
{
    return {dlg.m_calStartEdit->text(), dlg.m_calStopEdit->text(), dlg.m_serAddrEdit->text(),
            dlg.m_serStartEdit->text(), dlg.m_serEndEdit->text(),  dlg.m_serCurrentEdit->text()};
}

}  // namespace

// The settings text is passed to the TargetFixture constructor, so it is read as the dialog starts
// up; the tests then inspect the dialog's members and controls. Saving goes the opposite way: the
// dialog is changed, SaveSettings is called, and the file in the fixture's folder is read back.
class TestTargetSettings : public QObject
{
    Q_OBJECT

private slots:
    // Makes the full round trip with two dialogs: the first is set away from its defaults and
    // saved, its file is compared byte for byte, and a second dialog started from those bytes must
    // show the same choices.
    void savedSettingsRestoreEveryChoice()
    {
        TargetFixture first;
        CTarvonDlg& dlg = *first.dlg;
        dlg.OnViewGroup(4);
        dlg.OnViewByteOrder(2);
        // The device comes before the file because choosing a device blanks the panes; an image
        // loaded earlier would be lost.
        first.SelectDevice("MSP430F1211");
        first.WriteFile("app.hex", kHexImage);
        dlg.m_strFileName = first.Path("app.hex");
        dlg.LoadFile();
        // The port is chosen before the boxes are ticked: switching to USB clears the tick of box
        // 1028, which would then be missing from the saved flags.
        dlg.m_portCombo->setCurrentIndex(2);
        dlg.OnSelchangePort();
        for (const char* pszId : kFlagBoxes)
            first.Check(pszId, true);
        // Enabling fills the empty fields with 0. Serial Start is not set below, so its saved
        // value is that 0.
        first.Click("1031");
        dlg.m_calStartEdit->setText("10C0");
        dlg.m_calStopEdit->setText("10FF");
        first.Click("1035");
        dlg.m_serAddrEdit->setText("1000");
        dlg.m_serEndEdit->setText("FFFF");
        // Current is emptied after enabling, so SaveSettings meets an empty field. It must write 0
        // in its place: the values of the line are separated by blanks, and a gap would shift
        // those after it.
        dlg.m_serCurrentEdit->setText("");
        first.Check("1037", true);

        dlg.SaveSettings();

        // The blank before the line end belongs to a flag line, since the reader does not accept
        // the last flag without it. The line order matters too: the device precedes the file, and
        // the port precedes the Spy-Bi-Wire flag. In the serialization line the last two numbers
        // are the random and the big-endian box.
        const QByteArray expected =
            ":FORMAT 4\r\n:ENDIANNESS 2\r\n:MSP MSP430F1211\r\n:HEX " + first.Path("app.hex").toUtf8() +
            "\r\n:PORT 2\r\n:SPYBYWIRE \r\n:ERASE_PGMMRY \r\n:ERASE_DATAMRY \r\n"
            ":VERIFY_PGMMRY \r\n:VERIFY_DATAMRY \r\n:WRITE_PGMMRY \r\n:WRITE_DATAMRY \r\n"
            ":READ_PGMMRY \r\n:READ_DATAMRY \r\n:CALIBRATION 10C0 10FF\r\n"
            ":SERIALIZEADDR 1000 0 FFFF 0 1 0\r\n:POST_SOFTRESET \r\n:POST_HARDRESET \r\n"
            ":POST_POWERCYCLE \r\n:POST_RUNTARGET \r\n";
        const QByteArray saved = first.ReadFile("settings.ini");
        QCOMPARE(saved, expected);
        // Nothing else may remain in the folder, such as a temporary file from saving.
        QCOMPARE(QDir(first.Path("")).entryList(QDir::Files),
                 (QStringList{"app.hex", "settings.ini", "tardev.ini"}));

        // The first fixture stays alive during this part, because the saved path leads to app.hex
        // in its folder.
        TargetFixture second(saved);
        CTarvonDlg& again = *second.dlg;
        QCOMPARE(second.startupBoxes.size(), size_t(0));
        QCOMPARE(int(again.m_progEdit.m_nGroup), 4);
        QCOMPARE(int(again.m_dataEdit.m_nOrder), 2);
        QCOMPARE(int(again.m_byteOrder), 2);
        // The toolbar marks what was left: groups of 4, litle.
        const auto marked = [&again](int nImage, const char* pszName) {
            return again.m_toolbarImages[nImage].toImage() ==
                   QPixmap(QString(":/tarvon/%1.png").arg(pszName)).toImage();
        };
        QVERIFY(marked(6, "x4_red") && marked(4, "x1_black"));
        QVERIFY(marked(8, "litle_red") && marked(7, "big_black"));
        QCOMPARE(again.m_deviceCombo->currentText(), QString("MSP430F1211"));
        QCOMPARE(again.m_strFileName, first.Path("app.hex"));
        QCOMPARE(again.windowTitle(), SimTitle("Tarvon - " + first.Path("app.hex")));
        const Bytes prog = TargetFixture::PaneBytes(again.m_progEdit);
        // This device has 0x1000 bytes of program memory, F000 to FFFF, so the record at F000
        // lands at index 0 and the byte after it stays FF.
        QCOMPARE(prog.size(), size_t(0x1000));
        QCOMPARE(TargetFixture::Slice(prog, 0, 3), (Bytes{0xAB, 0xCD, 0xFF}));
        QCOMPARE(TargetFixture::PaneBytes(again.m_dataEdit)[0], 0x5A);
        QCOMPARE(again.m_portCombo->currentIndex(), 2);
        QCOMPARE(QString(again.m_pszPort), QString("USB"));
        QVERIFY(again.m_spyBiWireCheck->isEnabled());
        // Both dialogs still exist, so the restored ticks are compared with the ones in the dialog
        // that saved them.
        QCOMPARE(CheckedBoxes(again), CheckedBoxes(dlg));
        QVERIFY(again.findChild<QCheckBox*>("1031")->isChecked());
        QVERIFY(again.findChild<QCheckBox*>("1035")->isChecked());
        // The two zeros have different origins: Start had been filled in on enabling, Current was
        // empty and was saved as 0.
        QCOMPARE(FieldTexts(again), (QStringList{"10C0", "10FF", "1000", "0", "FFFF", "0"}));
        QVERIFY(again.m_calStopEdit->isEnabled());
        QVERIFY(again.m_serCurrentEdit->isEnabled());
        QVERIFY(again.m_randomCheck->isChecked());
        QVERIFY(!again.m_bigEndianCheck->isChecked());
        QVERIFY(again.m_bigEndianCheck->isEnabled());
    }

    // The columns after the file content describe the dialog after start-up. Here nPortIndex is
    // the position in the port list, while port is the string the dialog keeps for it.
    void handEditedFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("nGroup");
        QTest::addColumn<int>("nOrder");
        QTest::addColumn<QString>("device");
        QTest::addColumn<int>("nPortIndex");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QStringList>("checked");
        QTest::addColumn<QStringList>("fields");
        const QStringList noFields = {"", "", "", "", "", ""};
        // Defaults: groups of 1, stored order, first device, USB, nothing
        // ticked (an F1xx has no locked segment for the calibration area).
        QTest::newRow("empty file") << QByteArray() << 1 << 1 << "MSP430F1211" << 2 << "USB" << QStringList()
                                    << noFields;
        // 3 is no group size, so the default of 1 stays. For the byte order, 3 is taken as 2.
        QTest::newRow("format 3 ignored, endianness 3 is litle")
            << QByteArray(":FORMAT 3\r\n:ENDIANNESS 3\r\n") << 1 << 2 << "MSP430F1211" << 2 << "USB"
            << QStringList() << noFields;
        QTest::newRow("format 2 with bare line feeds")
            << QByteArray(":FORMAT 2\n:ENDIANNESS 1\n:READ_DATAMRY \n") << 2 << 1 << "MSP430F1211" << 2
            << "USB" << QStringList{"1041"} << noFields;
        // The port line makes the Spy-Bi-Wire box available, so the missing tick can be put down
        // to the missing blank and not to the port.
        QTest::newRow("flag without its blank at the end")
            << QByteArray(":PORT 2\r\n:ERASE_PGMMRY \r\n:SPYBYWIRE") << 1 << 1 << "MSP430F1211" << 2 << "USB"
            << QStringList{"1022"} << noFields;
        // The port list ends up with no selection (-1), while the port string stays at its earlier
        // value, USB.
        QTest::newRow("port 9 selects nothing") << QByteArray(":PORT 9\r\n") << 1 << 1 << "MSP430F1211" << -1
                                                << "USB" << QStringList() << noFields;
        // The lines take effect one after the other. Going from USB to LPT1 leaves the tick set,
        // although the box is then disabled.
        QTest::newRow("LPT1 after USB keeps the tick")
            << QByteArray(":PORT 2\r\n:SPYBYWIRE \r\n:PORT 0\r\n") << 1 << 1 << "MSP430F1211" << 0 << "1"
            << QStringList{"1028"} << noFields;
        // The device name is matched by its beginning, ignoring case. The search starts behind
        // entry 0, so "msp430" finds MSP430G2553 although MSP430F1211 at entry 0 would fit as
        // well.
        QTest::newRow("device prefix: first match after entry 0")
            << QByteArray(":MSP msp430\r\n") << 1 << 1 << "MSP430G2553" << 2 << "USB" << QStringList()
            << noFields;
        // No later entry starts with MSP430F, so the search comes round to entry 0.
        QTest::newRow("device prefix wraps to entry 0")
            << QByteArray(":MSP MSP430F\r\n") << 1 << 1 << "MSP430F1211" << 2 << "USB" << QStringList()
            << noFields;
        QTest::newRow("unknown device keeps the selection")
            << QByteArray(":MSP MSP430X9\r\n") << 1 << 1 << "MSP430F1211" << 2 << "USB" << QStringList()
            << noFields;
        // In contrast to device names, keys must match in case: neither of these lines has an
        // effect.
        QTest::newRow("keys are case-sensitive")
            << QByteArray(":msp MSP430G2553\r\n:post_runtarget \r\n") << 1 << 1 << "MSP430F1211" << 2 << "USB"
            << QStringList() << noFields;
        // Box 1041 stays clear because its line lacks the colon, and the unknown key is passed
        // over without a message. Box 1040 is ticked by the plain line after them, which shows
        // that reading went on.
        QTest::newRow("comments, blank and stray lines")
            << QByteArray(
                   "# saved by hand\r\n\r\n  :READ_PGMMRY \r\nREAD_DATAMRY \r\n:READ_PGMMRY \r\n:NOPE 1\r\n")
            << 1 << 1 << "MSP430F1211" << 2 << "USB" << QStringList{"1040"} << noFields;
        // ":X " plus 297 characters makes 300. The flag before that line counts, the one after it
        // is not reached.
        QTest::newRow("a 300-character line ends the reading")
            << (":POST_RUNTARGET \r\n:X " + QByteArray(297, 'x') + "\r\n:POST_SOFTRESET \r\n") << 1 << 1
            << "MSP430F1211" << 2 << "USB" << QStringList{"1045"} << noFields;
        // ":NOTE " plus 248 characters makes 254. The key is unknown, but the line fits, so the
        // flag after it is still read.
        QTest::newRow("a 254-character line is read")
            << (":NOTE " + QByteArray(248, 'x') + "\r\n:POST_SOFTRESET \r\n") << 1 << 1 << "MSP430F1211" << 2
            << "USB" << QStringList{"1042"} << noFields;
        // Loading does not put 0 into the missing Stop, unlike a click on the box.
        QTest::newRow("calibration without stop")
            << QByteArray(":CALIBRATION 10C0\r\n") << 1 << 1 << "MSP430F1211" << 2 << "USB" << QStringList()
            << QStringList{"10C0", "", "", "", "", ""};
        // The texts reach the fields as they stand in the file, "ff" and "0x5" included, without
        // being rewritten as numbers.
        QTest::newRow("serialization, big endian")
            << QByteArray(":SERIALIZEADDR 1000 1 ff 0x5 0 1\r\n") << 1 << 1 << "MSP430F1211" << 2 << "USB"
            << QStringList() << QStringList{"", "", "1000", "1", "ff", "0x5"};
    }

    void handEditedFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, nGroup);
        QFETCH(int, nOrder);
        QFETCH(QString, device);
        QFETCH(int, nPortIndex);
        QFETCH(QString, port);
        QFETCH(QStringList, checked);
        QFETCH(QStringList, fields);
        TargetFixture f(content);
        CTarvonDlg& dlg = *f.dlg;

        QCOMPARE(f.startupBoxes.size(), size_t(0));
        QCOMPARE(int(dlg.m_progEdit.m_nGroup), nGroup);
        QCOMPARE(int(dlg.m_dataEdit.m_nGroup), nGroup);
        QCOMPARE(int(dlg.m_byteOrder), nOrder);
        QCOMPARE(dlg.m_deviceCombo->currentText(), device);
        QCOMPARE(dlg.m_portCombo->currentIndex(), nPortIndex);
        QCOMPARE(QString(dlg.m_pszPort), port);
        QCOMPARE(CheckedBoxes(dlg), checked);
        QCOMPARE(FieldTexts(dlg), fields);
        // The state of the two feature boxes has no column of its own: it follows from the first
        // field of each group. A row that enables a feature must therefore give a non-empty
        // calibration start or serial address.
        QCOMPARE(dlg.findChild<QCheckBox*>("1031")->isChecked(), !fields[0].isEmpty());
        QCOMPARE(dlg.findChild<QCheckBox*>("1035")->isChecked(), !fields[2].isEmpty());
        // Works because the one row with a serialization line ends it with 1. A row with big
        // endian off needs a column of its own; the same goes for the random box below.
        QCOMPARE(dlg.m_bigEndianCheck->isChecked(), content.contains("SERIALIZEADDR"));
        QVERIFY(!dlg.m_randomCheck->isChecked());
        QCOMPARE(dlg.m_strStatus, QString("Ready!"));
    }

    // The file leaves the tick set and the box disabled. A command must then go by the tick, so
    // the Fire below runs with Spy-Bi-Wire on.
    void theInterfaceFollowsTheTickEvenWhenTheBoxIsDisabled()
    {
        TargetFixture f(":PORT 2\r\n:SPYBYWIRE \r\n:PORT 0\r\n");
        QVERIFY(!f.dlg->m_spyBiWireCheck->isEnabled());
        f.Check("1042", true);  // Fire connects only when it has a reset to run
        f.Forget();
        f.dlg->OnFire();
        // value(0) gives an empty string if no call was recorded, so the comparison fails cleanly
        // where an index into an empty list would not.
        QVERIFY(f.dlg->m_bSpyBiWire);
        // Today's library has no parallel-port probes: the open fails and says so.
        QCOMPARE(f.Trace().value(0), QString("MSP430_Initialize(\"1\") = -1"));
        QCOMPARE(f.Boxes(), QStringList{"Cannot connect to programmer!"});
        QCOMPARE(QString::fromStdString(f.services.boxes.shown[0].detail),
                 f.LibraryText(91) + "\n" + QString::fromStdString(ProbeOpenAdvice(true)));

        // Choosing USB enables the box and clears its tick.
        f.dlg->m_portCombo->setCurrentIndex(2);
        // Calls the handler directly after setting the index, as the round-trip test does.
        f.dlg->OnSelchangePort();
        QVERIFY(f.dlg->m_spyBiWireCheck->isEnabled());
        QVERIFY(!f.dlg->m_spyBiWireCheck->isChecked());
        QCOMPARE(QString(f.dlg->m_pszPort), QString("USB"));
    }

    void theLastFileIsLoadedOnlyWhenItStillOpens()
    {
        // Exists to provide a folder with a real image file; it has to outlive the fixtures below,
        // which read the file from there.
        TargetFixture probe;
        probe.WriteFile("app.hex", kHexImage);
        const QByteArray strPath = probe.Path("app.hex").toUtf8();
        {
            // Loaded, then blanked by the device line after it.
            TargetFixture f(":HEX " + strPath + "\r\n:MSP MSP430F1211\r\n");
            // The name stays although the device line has blanked the image, so a file name in the
            // dialog does not prove that the pane holds its contents.
            QCOMPARE(f.dlg->m_strFileName, probe.Path("app.hex"));
            QCOMPARE(TargetFixture::PaneBytes(f.dlg->m_progEdit), Bytes(0x1000, 0xFF));
            QCOMPARE(f.startupBoxes.size(), size_t(0));
        }
        {
            // The same two lines in the order SaveSettings uses: device first, then the file,
            // whose bytes now remain in the pane.
            TargetFixture f(":MSP MSP430F1211\r\n:HEX " + strPath + "\r\n");
            QCOMPARE(TargetFixture::Slice(TargetFixture::PaneBytes(f.dlg->m_progEdit), 0, 2),
                     (Bytes{0xAB, 0xCD}));
        }
        {
            TargetFixture f(":HEX " + strPath + ".gone\r\n");
            // A file that has gone is dropped without a box, and its name is not kept.
            QCOMPARE(f.dlg->m_strFileName, QString());
            QCOMPARE(f.startupBoxes.size(), size_t(0));
        }
    }

    // A missing settings file is no error: the dialog starts without a box and is ready, with the
    // port already preset.
    void noFileAtStartUpIsAFirstStart()
    {
        TargetFixture f;
        QCOMPARE(f.startupBoxes.size(), size_t(0));
        // The port of today's probes; a stored port still wins (handEditedFiles).
        QCOMPARE(f.startupPort, 2);
        QCOMPARE(f.dlg->m_strStatus, QString("Ready!"));
    }

    void aFailedSaveKeepsThePreviousSettings()
    {
        TargetFixture f(":POST_RUNTARGET \r\n");
        // The settings path is a folder holding a file: nothing can replace it.
        QDir(f.Path("")).remove("settings.ini");
        QVERIFY(QDir(f.Path("")).mkdir("settings.ini"));
        // The file inside keeps the folder from being empty, and a folder with contents cannot be
        // removed or replaced in one simple step.
        f.WriteFile("settings.ini/keep", "old");

        f.dlg->SaveSettings();

        QCOMPARE(f.Boxes(), QStringList{"Cannot save \"settings.ini\" file!"});
        QCOMPARE(f.services.boxes.shown[0].caption, std::string());
        QCOMPARE(f.services.boxes.shown[0].icon, msgbox::Icon::Warning);
        QCOMPARE(f.ReadFile("settings.ini/keep"), QByteArray("old"));
        // Lists plain files alone, so the settings.ini folder does not appear. What the check adds
        // is that the failed save left no temporary file behind.
        QCOMPARE(QDir(f.Path("")).entryList(QDir::Files), (QStringList{"tardev.ini"}));

        // A folder that is gone: the same message, nothing written anywhere.
        f.Forget();
        f.dlg->m_strAppDir = f.Path("gone/");
        f.dlg->SaveSettings();
        QCOMPARE(f.Boxes(), QStringList{"Cannot save \"settings.ini\" file!"});
        // Saving must not create the missing folder on its own.
        QVERIFY(!QDir(f.Path("gone")).exists());
    }

    // Leaving through OnExit must save without a separate command. Box 1045 is ticked so that the
    // file has a line to look for, complete with its blank and line end.
    void closingTheDialogSavesTheSettings()
    {
        TargetFixture f;
        f.Check("1045", true);
        f.dlg->OnExit();
        QVERIFY(f.ReadFile("settings.ini").contains(":POST_RUNTARGET \r\n"));
    }
};

// Starts the tests with a QApplication; the moc output for the class above has to follow it in
// this same file.
QTEST_MAIN(TestTargetSettings)
#include "tst_target_settings.moc"
