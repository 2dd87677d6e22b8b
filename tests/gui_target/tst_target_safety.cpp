// What keeps the chip and the user's work safe: commands need a device, the
// calibration segment is kept by default, outcomes are visible, unsaved
// edits are not replaced without a question.

#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

#include "target_fixture.h"

namespace {

using Command = void (CTarvonDlg::*)();

// The test database and an FRAM part, whose JTAG signature is at 0xFF80.
const QByteArray kFramDatabase =
    QByteArray(kTargetDatabase) + ":MSP430FR2433 0000C400 0000FFFF 00001800 000019FF\r\n";
// The signature takes four bytes from this address. The tests fill them with 0x55, which the
// dialog reports as the two words 0x5555 0x5555.
constexpr int kSignature = 0xFF80;
// Turns an address into an index of the FRAM part's code: 0xFF80 - 0xC400 = 0x3B80.
constexpr int kFramCodeStart = 0xC400;

// The chosen part on the probe: the library identifies the chip it finds.
void PutOnProbe(TargetFixture& f, const char* pszModel)
{
    // The chip is replaced as a whole by a new one of the catalog's layout, so changes a test
    // wants in its memory have to follow this call. A failing QVERIFY leaves only the lambda, and
    // the caller runs on with the old chip.
    f.ChangeChip([&](msp430sim::chip_state& chip) {
        msp430sim::chip_layout layout;
        QVERIFY(msp430sim::catalog_layout(pszModel, layout));
        chip = msp430sim::new_chip(layout);
        chip.trace = true;
    });
}

// A part whose device id the catalog knows, at the G2553's windows, so the
// simulated G2553 can stand in for it; their ids differ.
const QByteArray kOtherPartDatabase =
    QByteArray(kTargetDatabase) + ":MSP430F2274 0000C000 0000FFFF 00001000 000010FF\r\n";

}  // namespace

// Registers the member pointer type with Qt's metatype system, through which QTest keeps its data
// columns. The macro has to stand at global scope, hence its place after the namespace.
Q_DECLARE_METATYPE(Command)

class TestTargetSafety : public QObject
{
    Q_OBJECT

private slots:
    void commandsWithoutADeviceMakeNoLibraryCall_data()
    {
        // Fire and Protect are in the table too, so the device check has to come before their own
        // questions as well.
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
        // While the dialog is built, the XDG configuration directory points at a path that does
        // not exist, so files of the user who runs the test have no part in the result. Together
        // with the null database this leaves the dialog with no device to choose.
        qputenv("XDG_CONFIG_HOME", "/nonexistent/zelkon-test");
        TargetFixture f(std::nullopt, true, false, nullptr);
        qunsetenv("XDG_CONFIG_HOME");
        // Copies of the chip's memory from before the command. They are compared at the end, so a
        // change would be noticed even if the trace missed it.
        const Bytes code = f.Code();
        const Bytes info = f.Info();
        f.Forget();
        // The answers are Yes on purpose: a command that wrongly went on to a question would be
        // let through, and the comparisons below would then fail.
        f.services.boxes.answers = {msgbox::Answer::Yes, msgbox::Answer::Yes};

        (f.dlg.get()->*command)();

        // Exactly one box is allowed, so neither of the prepared answers may have been asked for.
        QCOMPARE(f.Boxes(), QStringList{"No device chosen!"});
        QCOMPARE(f.services.boxes.shown[0].caption, std::string("Error"));
        QCOMPARE(f.Trace(), QStringList());
        QCOMPARE(f.Code(), code);
        QCOMPARE(f.Info(), info);
    }

    void imageThatLocksJtagIsWrittenOnlyAfterTheProtectQuestions_data()
    {
        // Each row pairs the answers given with the number of Protect questions they lead to. The
        // first No ends the asking, so "no" gives one question and "yes, no" gives two.
        QTest::addColumn<QString>("device");
        QTest::addColumn<Command>("command");
        QTest::addColumn<bool>("bProgTicked");
        QTest::addColumn<QList<msgbox::Answer>>("answers");
        QTest::addColumn<int>("nQuestions");  // 0: the image does not lock this chip
        QTest::addColumn<bool>("bWritten");
        using A = msgbox::Answer;
        const QString fr = "MSP430FR2433";
        QTest::newRow("Write, no") << fr << &CTarvonDlg::OnWrite << true << QList<A>{A::No} << 1 << false;
        QTest::newRow("Write, yes, no")
            << fr << &CTarvonDlg::OnWrite << true << QList<A>{A::Yes, A::No} << 2 << false;
        QTest::newRow("Write, yes, yes")
            << fr << &CTarvonDlg::OnWrite << true << QList<A>{A::Yes, A::Yes} << 2 << true;
        // The program tick is off here and the question still comes: Quick & Easy writes the
        // program memory whatever is ticked beside Write.
        QTest::newRow("Quick, no") << fr << &CTarvonDlg::OnQuickEasy << false << QList<A>{A::No} << 1
                                   << false;
        // Write leaves an unticked pane alone, so its bytes lock nothing.
        QTest::newRow("Write, program pane not ticked")
            << fr << &CTarvonDlg::OnWrite << false << QList<A>{} << 0 << false;
        // On a flash part those bytes are plain data.
        QTest::newRow("flash part") << "MSP430G2553" << &CTarvonDlg::OnWrite << true << QList<A>{} << 0
                                    << true;
    }

    // The chip on the probe is not the chosen part: before anything is
    // erased the user is asked, No by default, and a No lets the probe go.
    void chipThatIsNotTheChosenPartIsWorkedOnOnlyWhenTheUserSaysSo_data()
    {
        QTest::addColumn<bool>("bAgree");
        QTest::newRow("No") << false;
        QTest::newRow("Yes") << true;
    }

    void chipThatIsNotTheChosenPartIsWorkedOnOnlyWhenTheUserSaysSo()
    {
        QFETCH(bool, bAgree);
        // The probe keeps the fixture's G2553 while the dialog is set to the F2274. Both have the
        // same address windows, so the identification is what tells them apart.
        TargetFixture f(std::nullopt, true, false, kOtherPartDatabase.constData());
        f.SelectDevice("MSP430F2274");
        // A byte that is not blank marks the chip: after an erase it reads 0xFF, and without one
        // it stays 0x12.
        f.ChangeChip([](msp430sim::chip_state& chip) { chip.code[0] = 0x12; });
        f.Check("1022", true);
        f.Check("1025", false);
        f.Forget();
        f.services.boxes.answers = {bAgree ? msgbox::Answer::Yes : msgbox::Answer::No};

        f.dlg->OnErase();

        // The question appears in both rows. Only a No adds a second box, which reports that the
        // command was given up.
        QStringList boxes = {"The chip on the probe is not an MSP430F2274: the library identifies it as "
                             "MSP430G2xx3.\n\nThe chosen device's memory map decides every address. Go on with "
                             "the chip as an MSP430F2274?"};
        if (!bAgree)
            boxes << "Operation aborted by user!";
        QCOMPARE(f.Boxes(), boxes);
        // The fixture notes the questions whose default button is No. One entry means that
        // pressing Enter here would not erase the chip.
        QCOMPARE(f.services.defaultNoQuestions.size(), qsizetype(1));
        const QStringList trace = f.Trace();
        // Unlike the Protect questions, this one can be asked only after the probe is open,
        // because the chip has to be identified first. A No therefore still leaves calls in the
        // trace, and the last must be the close.
        QVERIFY(trace.contains("MSP430_GetFoundDevice(100) = 0"));
        QCOMPARE(f.Calls("MSP430_Erase").size(), bAgree ? 1 : 0);
        QCOMPARE(trace.last(), QString("MSP430_Close(0) = 0"));
        QCOMPARE(f.Code()[0], (unsigned char)(bAgree ? 0xFF : 0x12));
    }

    void imageThatLocksJtagIsWrittenOnlyAfterTheProtectQuestions()
    {
        QFETCH(QString, device);
        QFETCH(Command, command);
        QFETCH(bool, bProgTicked);
        QFETCH(QList<msgbox::Answer>, answers);
        QFETCH(int, nQuestions);
        QFETCH(bool, bWritten);
        TargetFixture f(std::nullopt, true, false, kFramDatabase.constData());
        // The flash row keeps the chip the fixture starts with; only the FRAM rows need another
        // chip on the probe.
        if (device == "MSP430FR2433")
            PutOnProbe(f, "MSP430FR2433");
        f.SelectDevice(device);
        // Read after SelectDevice, since the pane's window moves with the device. The signature's
        // index is then 0xFF80 - 0xC400 = 0x3B80 on the FRAM part and 0xFF80 - 0xC000 = 0x3F80 on
        // the G2553.
        const int nStart = f.dlg->m_progEdit.m_nStart;
        // The rest of the image is blank, so the four signature bytes alone decide whether it
        // locks the chip.
        Bytes image(f.dlg->m_progEdit.GetSize(), 0xFF);
        std::fill_n(image.begin() + (kSignature - nStart), 4, 0x55);
        TargetFixture::SetPane(f.dlg->m_progEdit, image);
        // With the data tick off below, a write is a single MSP430_Memory call, which the counts
        // at the end rely on.
        f.Check("1024", bProgTicked);
        f.Check("1027", false);
        f.Forget();
        f.services.boxes.answers.assign(answers.begin(), answers.end());

        (f.dlg.get()->*command)();

        // The expected boxes are built up in the order they appear: a notice about the image, the
        // first question, the second, then the abort message. "Write, no" thus gives three boxes
        // (notice, question, abort), and so does "yes, yes" (notice and two questions).
        QStringList questions;
        if (nQuestions > 0)
            questions << "The image would lock JTAG: it holds 0x5555 0x5555 at the JTAG signature 0xFF80. "
                         "Writing it secures the device like Protect.";
        if (nQuestions >= 1)
            questions << "Protect blows the JTAG fuse of the connected chip: it can never again be read, "
                         "written, erased or debugged through JTAG.\n\nSecure the device?";
        if (nQuestions >= 2)
            questions
                << "ARE YOU ABSOLUTELY SURE THAT YOU WANT TO SECURE DEVICE. OPERATION IS IRREVERSIBLE!!!";
        // A row with no questions is not a refusal even when nothing is written, so it expects no
        // abort message.
        const bool bDeclined = nQuestions > 0 && !bWritten;
        if (bDeclined)
            questions << "Operation aborted by user!";
        QCOMPARE(f.Boxes(), questions);
        // The image is checked in the pane and the questions are asked before the probe is opened,
        // so a refusal leaves the trace completely empty.
        if (bDeclined)
            QCOMPARE(f.Trace(), QStringList());
        // The chip itself is read, at an offset from its own code start. Where nothing was
        // written, the fresh chip still holds 0xFF in all four bytes.
        const Bytes signature = TargetFixture::Slice(
            f.Code(), kSignature - (device == "MSP430FR2433" ? kFramCodeStart : kCodeStart), 4);
        QCOMPARE(signature, bWritten ? Bytes(4, 0x55) : Bytes(4, 0xFF));
        // A write is verified.
        const QStringList memory = f.Calls("MSP430_Memory");
        // Exactly one transfer and one verification for the program memory, and neither when the
        // write is refused or the pane is not ticked.
        QCOMPARE(memory.size(), bWritten ? 1 : 0);
        QCOMPARE(f.Calls("MSP430_VerifyMem").size(), bWritten ? 1 : 0);
    }

    // The written image locks JTAG at the chip's next boot, which any reset
    // would be: the chosen reset and run are left to the next power-up, as
    // after Protect, and the command succeeds.
    void lockingImageLeavesTheResetToTheNextPowerUp_data()
    {
        // The last row is the control: with no reset or run chosen there is nothing to put off, so
        // the extra message must not appear.
        QTest::addColumn<Command>("command");
        QTest::addColumn<bool>("bReset");
        QTest::newRow("Write, soft reset and run") << &CTarvonDlg::OnWrite << true;
        QTest::newRow("Quick & Easy, soft reset and run") << &CTarvonDlg::OnQuickEasy << true;
        QTest::newRow("Write, nothing after") << &CTarvonDlg::OnWrite << false;
    }

    void lockingImageLeavesTheResetToTheNextPowerUp()
    {
        QFETCH(Command, command);
        QFETCH(bool, bReset);
        TargetFixture f(std::nullopt, true, false, kFramDatabase.constData());
        PutOnProbe(f, "MSP430FR2433");
        f.SelectDevice("MSP430FR2433");
        Bytes image(f.dlg->m_progEdit.GetSize(), 0xFF);
        std::fill_n(image.begin() + (kSignature - f.dlg->m_progEdit.m_nStart), 4, 0x55);
        TargetFixture::SetPane(f.dlg->m_progEdit, image);
        f.Check("1024", true);
        f.Check("1027", false);
        // These two boxes choose the reset and the run that would normally follow the command.
        f.Check("1042", bReset);
        f.Check("1045", bReset);
        f.Forget();
        f.services.boxes.answers = {msgbox::Answer::Yes, msgbox::Answer::Yes};

        (f.dlg.get()->*command)();

        const QStringList boxes = f.Boxes();
        // Three boxes belong to the locking image: the notice and the two Protect questions. The
        // fourth is the message that the reset and run are put off.
        QCOMPARE(boxes.size(), bReset ? 4 : 3);
        if (bReset)
            QCOMPARE(boxes.last(), QString("The chosen reset and run are left to the chip's next power-up."));
        // Not even an attempt at a reset or run may be in the trace, whichever the row chose. The
        // probe is still closed in the usual way.
        QCOMPARE(f.Calls("MSP430_Reset"), QStringList());
        QCOMPARE(f.Calls("MSP430_Run"), QStringList());
        QCOMPARE(f.Trace().last(), QString("MSP430_Close(0) = 0"));
        // Only the ending is compared because the status begins with the name of the command,
        // which differs between the rows.
        QVERIFY2(f.dlg->m_statusStatic->text().endsWith("succeeded!"), qPrintable(f.dlg->m_statusStatic->text()));
        QCOMPARE(TargetFixture::Slice(f.Code(), kSignature - kFramCodeStart, 4), Bytes(4, 0x55));
    }

    void firstStartKeepsTheFactoryCalibration_data()
    {
        // An empty first address stands for a device without a default range: the box is then off,
        // the start field is disabled and both fields are empty.
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::newRow("G2553: segment A") << "MSP430G2553"
                                          << "10C0"
                                          << "10FF";
        QTest::newRow("F1211: no locked segment") << "MSP430F1211" << QString() << QString();
    }

    void firstStartKeepsTheFactoryCalibration()
    {
        QFETCH(QString, device);
        QFETCH(QString, first);
        QFETCH(QString, last);
        // No settings.ini: nothing stored, the safe default holds and follows
        // the device chosen after the start.
        TargetFixture f(std::nullopt, true, true);
        // The device is chosen after the start, so this checks that the default is worked out
        // again on a device change and not just once when the dialog opens.
        f.SelectDevice(device);
        QCOMPARE(f.dlg->findChild<QCheckBox*>("1031")->isChecked(), !first.isEmpty());
        QCOMPARE(f.dlg->m_calStartEdit->isEnabled(), !first.isEmpty());
        QCOMPARE(f.dlg->m_calStartEdit->text(), first);
        QCOMPARE(f.dlg->m_calStopEdit->text(), last);

        // The segment's bytes are copied before the command runs, because Quick & Easy erases the
        // information memory as well. Equal bytes afterwards mean they were saved and written
        // back, and the empty box list shows that this needed no question.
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
        // A settings file without a :CALIBRATION line is a stored choice of "off". It differs from
        // having no settings file at all, where the device's default applies.
        QTest::newRow("saved with calibration off")
            << QByteArray(":MSP MSP430G2553\r\n:PORT 2\r\n") << false << QString();
        // The range 10F0 to 10FF is not the G2553's default of 10C0 to 10FF, so it counts as the
        // user's own and has to survive a device change.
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
        // keyClicks sends key events, so the field sees typing by the user and not a text set by
        // the program. One key is enough to end the following, even though the result is not a
        // range the device would give.
        QTest::keyClicks(f.dlg->m_calStartEdit, "0");  // 10C00 after the default's text
        f.SelectDevice("MSP430F1211");
        QCOMPARE(f.dlg->m_calStartEdit->text(), QString("10C00"));
    }

    void failedVerificationNamesTheFirstDifferentAddress()
    {
        TargetFixture f;
        const Bytes code = TargetFixture::Pattern(kCodeSize, 1, 0);
        TargetFixture::SetPane(f.dlg->m_progEdit, code);
        // Two bytes differ by one flipped bit each, which guarantees a difference whatever the
        // pattern holds there. The message must name the lower one: 0xC000 + 0x0123 = 0xC123.
        f.ChangeChip([&](msp430sim::chip_state& chip) {
            chip.code = code;
            chip.code[0x0123] ^= 0x40;
            chip.code[0x3000] ^= 0x40;
        });
        // Only the program memory is verified, so the box holds a single line about it and none
        // about the data memory.
        f.Check("1023", true);
        f.Check("1026", false);
        f.Forget();

        f.dlg->OnVerify();

        const QString strExpected = QString::asprintf("Program memory verification FAILED! First difference "
                                                      "at 0xC123 (chip 0x%02X, expected 0x%02X).\n",
                                                      code[0x123] ^ 0x40, code[0x123]);
        QCOMPARE(f.Boxes(), QStringList{strExpected});
        // A failed verification returns the status to "Ready!", so no success text is left
        // standing beside the error.
        QCOMPARE(f.dlg->m_strStatus, QString("Ready!"));

        // Quick & Easy whose verify fails: the window's first address, as detail.
        f.FailCall("MSP430_VerifyMem", 1);
        f.Forget();
        f.dlg->OnQuickEasy();
        QCOMPARE(f.Boxes(), QStringList{"Error during verification!"});
        // With no chip byte to show, the detail falls back on the start of the window, 0xC000, and
        // gives the reason in place of the two values.
        QCOMPARE(f.services.boxes.shown[0].detail,
                 std::string("Program memory: first difference at 0xC000 (the chip could not be read)."));
    }

    void unsavedEditsMarkTheTitleAndAreNotReplacedSilently_data()
    {
        QTest::addColumn<int>("nAnswer");
        QTest::addColumn<bool>("bDataPane");
        QTest::newRow("replace") << int(msgbox::Answer::Yes) << false;
        QTest::newRow("keep") << int(msgbox::Answer::No) << false;
        // Edits made only in the data pane count as much.
        QTest::newRow("replace data") << int(msgbox::Answer::Yes) << true;
        QTest::newRow("keep data") << int(msgbox::Answer::No) << true;
    }

    void unsavedEditsMarkTheTitleAndAreNotReplacedSilently()
    {
        QFETCH(int, nAnswer);
        QFETCH(bool, bDataPane);
        const bool bReplace = nAnswer == int(msgbox::Answer::Yes);
        TargetFixture f;
        // The two memories get different fill values, so the byte found in a pane after a read
        // also shows which memory it came from.
        f.ChangeChip([](msp430sim::chip_state& chip) {
            std::fill(chip.code.begin(), chip.code.end(), 0x11);
            std::fill(chip.info.begin(), chip.info.end(), 0x22);
        });
        // Just the edited pane is ticked for reading, so the question must depend on that pane's
        // own edits.
        f.Check("1040", !bDataPane);
        f.Check("1041", bDataPane);
        // Taken before the edit, this is the title without its mark, and the later comparisons
        // build on it.
        const QString strTitle = f.dlg->windowTitle();
        auto& pane = bDataPane ? f.dlg->m_dataEdit : f.dlg->m_progEdit;
        const int nChipByte = bDataPane ? 0x22 : 0x11;
        pane.setFocus();
        // Selects the first character of the pane and types two digits from there. The pane's
        // first byte becomes 0xAB, which differs from both chip values, 0x11 and 0x22.
        QTextCursor cursor = pane.textCursor();
        cursor.setPosition(0);
        cursor.setPosition(1, QTextCursor::KeepAnchor);
        pane.setTextCursor(cursor);
        QTest::keyClicks(&pane, "ab");
        QCOMPARE(f.dlg->windowTitle(), strTitle + " *");
        f.Forget();

        f.services.boxes.answers = {msgbox::Answer(nAnswer)};
        f.dlg->OnRead();

        QCOMPARE(f.Boxes(), QStringList{"The memory panes hold unsaved edits.\nReplace them?"});
        QCOMPARE(f.services.boxes.shown[0].buttons, msgbox::Buttons::YesNo);
        // Enter keeps the edits.
        QCOMPARE(f.services.defaultNoQuestions,
                 QStringList{"The memory panes hold unsaved edits.\nReplace them?"});
        // Yes brings in the chip's byte; No leaves the typed 0xAB.
        QCOMPARE(TargetFixture::PaneBytes(pane)[0], bReplace ? nChipByte : 0xAB);
        // The question comes before the probe is opened, so a No leaves no library call in the
        // trace.
        QCOMPARE(f.Trace().isEmpty(), !bReplace);
        QCOMPARE(f.dlg->windowTitle(), bReplace ? strTitle : strTitle + " *");

        // A device change asks the same question.
        if (!bReplace && !bDataPane)
        {
            f.Forget();
            f.services.boxes.answers = {msgbox::Answer::No};
            const int nF1211 = f.dlg->m_deviceCombo->findText("MSP430F1211");
            // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the
            // user. The test therefore sends the signal itself, with the combo box already showing
            // the new device as it would after a real choice.
            f.dlg->m_deviceCombo->setCurrentIndex(nF1211);
            emit f.dlg->m_deviceCombo->activated(nF1211);
            QCOMPARE(f.Boxes(), QStringList{"The memory panes hold unsaved edits.\nReplace them?\n"
                                            "The device changes to MSP430F1211."});
            // The combo box has already moved when the question is asked, so a No has to set it
            // back; otherwise it would name a device whose memory map the panes do not use.
            QCOMPARE(f.dlg->m_deviceCombo->currentText(), QString("MSP430G2553"));
            QCOMPARE(f.dlg->m_progEdit.m_nStart, kCodeStart);
            QCOMPARE(TargetFixture::PaneBytes(f.dlg->m_progEdit)[0], 0xAB);

            // Yes: the new device's blank panes hold nothing unsaved.
            f.services.boxes.answers = {msgbox::Answer::Yes};
            f.dlg->m_deviceCombo->setCurrentIndex(nF1211);
            emit f.dlg->m_deviceCombo->activated(nF1211);
            // The window now starts at the F1211's code, and the mark is gone from the title
            // because the edits went with the old panes.
            QCOMPARE(f.dlg->m_progEdit.m_nStart, 0xF000);
            QCOMPARE(f.dlg->windowTitle(), strTitle);
        }
    }

    void aCommandWithNoMemoryTickedSaysSoAndCallsNothing_data()
    {
        QTest::addColumn<Command>("command");
        QTest::addColumn<QString>("status");
        QTest::newRow("Read") << &CTarvonDlg::OnRead << "Nothing read: no memory is ticked beside Read.";
        QTest::newRow("Write") << &CTarvonDlg::OnWrite
                               << "Nothing written: no memory is ticked beside Write.";
        QTest::newRow("Erase") << &CTarvonDlg::OnErase << "Nothing erased: no memory is ticked beside Erase.";
        QTest::newRow("Verify") << &CTarvonDlg::OnVerify
                                << "Nothing verified: no memory is ticked beside Verify.";
    }

    void aCommandWithNoMemoryTickedSaysSoAndCallsNothing()
    {
        QFETCH(Command, command);
        QFETCH(QString, status);
        TargetFixture f;
        // Program and data ticks of all four commands are cleared, so a command that looked at
        // another command's boxes would find nothing there either.
        for (const char* pszId : {"1022", "1023", "1024", "1025", "1026", "1027", "1040", "1041"})
            f.Check(pszId, false);
        // A reset is chosen as well: it belongs to a command that did some work and must not open
        // the probe by itself.
        f.Check("1042", true);
        f.Forget();
        (f.dlg.get()->*command)();
        QCOMPARE(f.Trace(), QStringList());
        QCOMPARE(f.Boxes(), QStringList());
        // The stored status and the label on the screen are both compared, as the label is the
        // only place where the user learns that nothing happened; no box is shown.
        QCOMPARE(f.dlg->m_strStatus, status);
        QCOMPARE(f.dlg->m_statusStatic->text(), status);
    }

    void aWriteReadsBackWhatItWrote()
    {
        // Flash over programmed bytes: the write only clears bits, so the
        // chip keeps 0x00 where the pane asks for 0x12.
        TargetFixture f;
        // The pane asks for 0x12 throughout and the chip holds 0x00. Programming can only turn
        // ones into zeros, so the result is 0x00 & 0x12 = 0x00 and the very first byte, at 0xC000,
        // already differs.
        const Bytes code = TargetFixture::Pattern(kCodeSize, 0, 0x12);
        TargetFixture::SetPane(f.dlg->m_progEdit, code);
        f.ChangeChip(
            [](msp430sim::chip_state& chip) { std::fill(chip.code.begin(), chip.code.end(), 0x00); });
        f.Check("1024", true);
        f.Check("1027", false);
        f.Forget();

        f.dlg->OnWrite();

        QCOMPARE(f.Boxes(), QStringList{"The chip does not hold what was written!"});
        QCOMPARE(f.services.boxes.shown[0].detail,
                 std::string("Program memory: first difference at 0xC000 (chip 0x00, expected 0x12).\n"
                             "Flash that is not blank must be erased before it is written."));
        QCOMPARE(f.dlg->m_strStatus, QString("Ready!"));
        // The list of status texts is searched because the verifying text is shown only in passing
        // and "Ready!" has replaced it by now.
        QVERIFY(f.StatusTexts().contains("Verifying flash memories..."));

        // Erased first, the same write holds and says so.
        f.ChangeChip(
            [](msp430sim::chip_state& chip) { std::fill(chip.code.begin(), chip.code.end(), 0xFF); });
        f.Forget();
        f.dlg->OnWrite();
        QCOMPARE(f.Boxes(), QStringList());
        QCOMPARE(f.dlg->m_strStatus, QString("Write succeeded!"));
        QCOMPARE(f.Code(), code);
    }

    void theCalibrationDefaultFollowsTheDeviceAfterARestart()
    {
        // Filled inside the block below and used after it. The block's end destroys the first
        // dialog, so the next fixture is a real restart that knows only what the settings file
        // holds.
        QByteArray saved;
        {
            TargetFixture f(std::nullopt, false, true);
            QCOMPARE(f.dlg->m_calStartEdit->text(), QString("10C0"));
            // OnExit writes the settings file, so the file is read after it and before the fixture
            // goes away.
            f.dlg->OnExit();
            saved = f.ReadFile("settings.ini");
        }
        // The range is kept for older readers; the added key marks it as the device's.
        QVERIFY(saved.contains(":CALIBRATION 10C0 10FF\r\n"));
        QVERIFY(saved.contains(":CALIBRATION_AUTO \r\n"));

        // This file lacks the added key, but its range equals the G2553's default, so it is taken
        // to follow the device too. The range 10F0 to 10FF in aStoredChoiceWins does not match and
        // stays the user's.
        const QByteArray older = ":MSP MSP430G2553\r\n:PORT 2\r\n:CALIBRATION 10C0 10FF\r\n";
        for (const QByteArray& settings : {saved, older})
        {
            TargetFixture f(settings, false);
            QCOMPARE(f.dlg->m_calStartEdit->text(), QString("10C0"));
            // There and back again: the F1211 clears the box and the field, and the return to the
            // G2553 must restore the range, which shows that following goes on after the default
            // was once empty.
            f.SelectDevice("MSP430F1211");
            QVERIFY(!f.dlg->findChild<QCheckBox*>("1031")->isChecked());
            QCOMPARE(f.dlg->m_calStartEdit->text(), QString());
            f.SelectDevice("MSP430G2553");
            QVERIFY(f.dlg->findChild<QCheckBox*>("1031")->isChecked());
            QCOMPARE(f.dlg->m_calStopEdit->text(), QString("10FF"));
        }

        // Once the user ticks the box off, that is saved as the user's choice.
        QByteArray off;
        {
            // Starts from the saved file in which the range follows the device, so the box is
            // ticked and the click turns it off.
            TargetFixture f(saved, false);
            QTest::mouseClick(f.dlg->findChild<QCheckBox*>("1031"), Qt::LeftButton);
            f.dlg->OnExit();
            off = f.ReadFile("settings.ini");
        }
        // The search text is also the beginning of :CALIBRATION_AUTO, so this rules out both keys
        // at once.
        QVERIFY(!off.contains(":CALIBRATION"));
        // The stored device is still the G2553, whose default would tick the box. It stays off, so
        // the missing key is read as the user's choice.
        TargetFixture f(off, false);
        QVERIFY(!f.dlg->findChild<QCheckBox*>("1031")->isChecked());
    }
};

QTEST_MAIN(TestTargetSafety)
#include "tst_target_safety.moc"
