// What keeps the chip and the user's work safe: commands need a device, the
// calibration segment is kept by default, outcomes are visible, unsaved
// edits are not replaced without a question.

#include <QLineEdit>
#include <QTest>

#include "target_fixture.h"

namespace {

using Command = void (CTarvonDlg::*)();

}  // namespace

Q_DECLARE_METATYPE(Command)

class TestTargetSafety : public QObject
{
    Q_OBJECT

private slots:
    void commandsWithoutADeviceMakeNoLibraryCall_data()
    {
        QTest::addColumn<Command>("command");
        QTest::newRow("Read") << &CTarvonDlg::OnRead;
        QTest::newRow("Write") << &CTarvonDlg::OnWrite;
        QTest::newRow("Erase") << &CTarvonDlg::OnErase;
        QTest::newRow("Blank check") << &CTarvonDlg::OnBlankCheck;
        QTest::newRow("Verify") << &CTarvonDlg::OnVerify;
        QTest::newRow("Quick") << &CTarvonDlg::OnQuickEasy;
        QTest::newRow("Fire") << &CTarvonDlg::OnFire;
        QTest::newRow("Protect") << &CTarvonDlg::OnProtect;
    }

    void commandsWithoutADeviceMakeNoLibraryCall()
    {
        QFETCH(Command, command);
        qputenv("XDG_CONFIG_HOME", "/nonexistent/zelkon-test");
        TargetFixture f(std::nullopt, true, false, nullptr);
        qunsetenv("XDG_CONFIG_HOME");
        const Bytes code = f.Code();
        const Bytes info = f.Info();
        f.Forget();
        f.services.boxes.answers = {msgbox::Answer::Yes, msgbox::Answer::Yes};

        (f.dlg.get()->*command)();

        QCOMPARE(f.Boxes(), QStringList{"No device chosen!"});
        QCOMPARE(f.services.boxes.shown[0].caption, std::string("Error"));
        QCOMPARE(f.Trace(), QStringList());
        QCOMPARE(f.Code(), code);
        QCOMPARE(f.Info(), info);
    }

    void firstStartKeepsTheFactoryCalibration_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("first");
        QTest::newRow("G2553: 64-byte segments") << "MSP430G2553"
                                                 << "10C0";
        QTest::newRow("F1211: 128-byte segments") << "MSP430F1211"
                                                  << "1080";
    }

    void firstStartKeepsTheFactoryCalibration()
    {
        QFETCH(QString, device);
        QFETCH(QString, first);
        // No settings.ini: nothing stored, the safe default holds and follows
        // the device chosen after the start.
        TargetFixture f(std::nullopt, true, true);
        f.SelectDevice(device);
        QVERIFY(f.dlg->findChild<QCheckBox*>("1031")->isChecked());
        QCOMPARE(f.dlg->m_calStartEdit->text(), first);
        QCOMPARE(f.dlg->m_calStopEdit->text(), QString("10FF"));

        if (device == "MSP430G2553")
        {
            // Quick & Easy on a fresh chip: all flash erased, the segment back.
            const Bytes factory = TargetFixture::Slice(f.Info(), kCalStart - kInfoStart, kCalSize);
            f.Forget();
            f.dlg->OnQuickEasy();
            QCOMPARE(f.Boxes(), QStringList());
            QCOMPARE(TargetFixture::Slice(f.Info(), kCalStart - kInfoStart, kCalSize), factory);
            QCOMPARE(f.dlg->m_strStatus, QString("Quick & Easy succeeded!"));
        }
    }

    void aStoredChoiceWins_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<bool>("bEnabled");
        QTest::addColumn<QString>("first");
        QTest::newRow("saved with calibration off")
            << QByteArray(":MSP MSP430G2553\r\n:PORT 2\r\n") << false << QString();
        QTest::newRow("saved with its own range")
            << QByteArray(":MSP MSP430G2553\r\n:PORT 2\r\n:CALIBRATION 10F0 10FF\r\n") << true
            << QString("10F0");
    }

    void aStoredChoiceWins()
    {
        QFETCH(QByteArray, settings);
        QFETCH(bool, bEnabled);
        QFETCH(QString, first);
        TargetFixture f(settings);
        QCOMPARE(f.dlg->findChild<QCheckBox*>("1031")->isChecked(), bEnabled);
        QCOMPARE(f.dlg->m_calStartEdit->text(), first);
        // A device change does not override it either.
        f.SelectDevice("MSP430F1211");
        QCOMPARE(f.dlg->m_calStartEdit->text(), first);
    }

    void aRangeTypedByTheUserNoLongerFollowsTheDevice()
    {
        TargetFixture f(std::nullopt, true, true);
        QTest::keyClicks(f.dlg->m_calStartEdit, "0");  // 10C00 after the default's text
        f.SelectDevice("MSP430F1211");
        QCOMPARE(f.dlg->m_calStartEdit->text(), QString("10C00"));
    }

    void failedVerificationNamesTheFirstDifferentAddress()
    {
        TargetFixture f;
        const Bytes code = TargetFixture::Pattern(kCodeSize, 1, 0);
        TargetFixture::SetPane(f.dlg->m_progEdit, code);
        f.ChangeChip([&](msp430sim::chip_state& chip) {
            chip.code = code;
            chip.code[0x0123] ^= 0x40;
            chip.code[0x3000] ^= 0x40;
        });
        f.Check("1023", true);
        f.Check("1026", false);
        f.Forget();

        f.dlg->OnVerify();

        QCOMPARE(f.Boxes(),
                 QStringList{"Program memory verification FAILED! First difference at 0xC123: 0x23 in "
                             "the image, 0x63 in the chip.\n"});
        QCOMPARE(f.dlg->m_strStatus, QString("Ready!"));

        // Quick & Easy whose read-back fails: the window's first address, as detail.
        f.FailCall("MSP430_Memory", 3);
        f.Forget();
        f.dlg->OnQuickEasy();
        QCOMPARE(f.Boxes(), QStringList{"Error during verification!"});
        QCOMPARE(f.services.boxes.shown[0].detail,
                 std::string("Program memory: first difference at 0xC000."));
    }

    void unsavedEditsMarkTheTitleAndAreNotReplacedSilently_data()
    {
        QTest::addColumn<int>("nAnswer");
        QTest::newRow("replace") << int(msgbox::Answer::Yes);
        QTest::newRow("keep") << int(msgbox::Answer::No);
    }

    void unsavedEditsMarkTheTitleAndAreNotReplacedSilently()
    {
        QFETCH(int, nAnswer);
        const bool bReplace = nAnswer == int(msgbox::Answer::Yes);
        TargetFixture f;
        f.ChangeChip(
            [](msp430sim::chip_state& chip) { std::fill(chip.code.begin(), chip.code.end(), 0x11); });
        f.Check("1040", true);
        const QString strTitle = f.dlg->windowTitle();
        f.dlg->m_progEdit.setFocus();
        QTextCursor cursor = f.dlg->m_progEdit.textCursor();
        cursor.setPosition(0);
        cursor.setPosition(1, QTextCursor::KeepAnchor);
        f.dlg->m_progEdit.setTextCursor(cursor);
        QTest::keyClicks(&f.dlg->m_progEdit, "ab");
        QCOMPARE(f.dlg->windowTitle(), strTitle + " *");
        f.Forget();

        f.services.boxes.answers = {msgbox::Answer(nAnswer)};
        f.dlg->OnRead();

        QCOMPARE(f.Boxes(), QStringList{"The memory panes hold unsaved edits.\nReplace them?"});
        QCOMPARE(f.services.boxes.shown[0].buttons, msgbox::Buttons::YesNo);
        QCOMPARE(TargetFixture::PaneBytes(f.dlg->m_progEdit)[0], bReplace ? 0x11 : 0xAB);
        QCOMPARE(f.Trace().isEmpty(), !bReplace);
        QCOMPARE(f.dlg->windowTitle(), bReplace ? strTitle : strTitle + " *");

        // A device change asks the same question.
        if (!bReplace)
        {
            f.Forget();
            f.services.boxes.answers = {msgbox::Answer::No};
            const int nF1211 = f.dlg->m_deviceCombo->findText("MSP430F1211");
            f.dlg->m_deviceCombo->setCurrentIndex(nF1211);
            emit f.dlg->m_deviceCombo->activated(nF1211);
            QCOMPARE(f.Boxes(), QStringList{"The memory panes hold unsaved edits.\nReplace them?"});
            QCOMPARE(f.dlg->m_deviceCombo->currentText(), QString("MSP430G2553"));
            QCOMPARE(f.dlg->m_progEdit.m_nStart, kCodeStart);
            QCOMPARE(TargetFixture::PaneBytes(f.dlg->m_progEdit)[0], 0xAB);
        }
    }
};

QTEST_MAIN(TestTargetSafety)
#include "tst_target_safety.moc"
