// The operation commands end to end against the simulated chip: status texts
// and progress in order, message boxes, the library calls and the chip's
// contents afterwards.

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include "target_error.h"
#include "target_fixture.h"
#include "targetloader.h"

namespace {

// Connecting to a board without its own supply over USB with JTAG. The chip
// is identified by opening whatever device is there; the library has no
// verification mode and says so with "invalid parameter" (3).
const QStringList kConnectCalls = {
    "MSP430_Initialize(\"USB\") = 0",
    "MSP430_GetExtVoltage() = 0",
    "MSP430_VCC(3000) = 0",
    "MSP430_Configure(8, 2) = 0",
    "MSP430_OpenDevice(\"DEVICE_UNKNOWN\", \"\", 0, 0, 0) = 0",
    "MSP430_GetFoundDevice(100) = 0",
    "MSP430_Configure(0, 1) = -1",
    "MSP430_Error_Number() = 3",
    "MSP430_Error_String(3) = \"Invalid parameter(s): there is no verification mode; verify by reading "
    "back\"",
    "MSP430_Configure(5, 1) = 0",
};
// Painted in this order while connecting, one text per step. Stepped derives the bar's value from
// a text's position, so these five account for 10 to 50 and a command's own first step comes at
// 60. The comparison is exact, letter for letter.
const QStringList kConnectTexts = {"Initializing...", "Setting power souce...", "Configuring interface...",
                                   "Identifying target device...", "Configuring..."};

// Lets a test write kConnectCalls + "one" + "two". The left side is copied, so the shared
// constants stay as they are. A chain has to begin with a list, since two string literals cannot
// be added.
QStringList operator+(const QStringList& a, const char* pszLine)
{
    QStringList out = a;
    out << pszLine;
    return out;
}

// The painted statuses of a command: the step texts with the bar advancing
// by 10 from 0, then its success text with the bar full, or "Ready!" at 0
// when it did not succeed.
std::vector<Shown> Stepped(const QStringList& texts, const QString& strSucceeded = QString())
{
    // Two steps and a success text give {first, 10}, {second, 20}, {success, 100}. The last entry
    // does not depend on the number of steps, so the bar may jump, for instance from 70 to 100.
    std::vector<Shown> shown;
    int nProgress = 0;
    // The increment happens before the value is stored, so the first step is expected at 10 and
    // not at 0.
    for (const QString& text : texts)
        shown.push_back({text, nProgress += 10});
    // An empty success text also stands for a command that ran all its steps but had a bad result
    // to report, such as a verify that found a difference.
    shown.push_back(strSucceeded.isEmpty() ? Shown{"Ready!", 0} : Shown{strSucceeded, 100});
    return shown;
}

}  // namespace

// Each test builds its own TargetFixture, so chip, folder and dialog start afresh for each test
// and each data row. The usual order is: prepare chip, panes and boxes, call Forget, run one
// command, then compare statuses, calls, message boxes and chip contents. A slot ending in _data
// feeds the rows to the slot of the same name. Box ids by memory, program then data: Erase 1022
// and 1025, Verify 1023 and 1026, Write 1024 and 1027, Read 1040 and 1041.
class TestTargetCommands : public QObject
{
    Q_OBJECT

private slots:
    // With both boxes ticked the command must not issue a program erase and a data erase one after
    // the other: a single erase of type 2 covers both memories, the calibration segment included.
    void eraseWithBothBoxesErasesAllFlashInOneCall()
    {
        TargetFixture f;
        // Neither value is 0xFF, and they differ from each other, so a memory that was not erased
        // shows up in the comparison below.
        f.ChangeChip([](msp430sim::chip_state& chip) {
            std::fill(chip.code.begin(), chip.code.end(), 0x12);
            std::fill(chip.info.begin(), chip.info.end(), 0x34);
        });
        f.Check("1022", true);
        f.Check("1025", true);
        // Comes after the preparation and right before the command, so that the trace, the boxes
        // and the recorded statuses hold this one command and can be compared whole.
        f.Forget();

        f.Click("1005");

        // Five connecting steps and two more: the bar reaches 70 at the closing step and then
        // jumps to 100 with the success text.
        QCOMPARE(f.Statuses(), Stepped(kConnectTexts + "Erasing all memories..." + "Closing connection...",
                                       "Erase succeeded!"));
        QCOMPARE(f.Trace(), kConnectCalls + "MSP430_Erase(2, 0xFFFE, 2) = 0" + "MSP430_Close(0) = 0");
        // A successful erase speaks through the status line alone; a box here would mean something
        // went wrong.
        QCOMPARE(f.Boxes(), QStringList());
        QCOMPARE(f.Code(), Bytes(kCodeSize, 0xFF));
        QCOMPARE(f.Info(), Bytes(kInfoSize, 0xFF));
        // The outcome stays until the next command.
        QCOMPARE(f.dlg->m_strStatus, QString("Erase succeeded!"));
        QCOMPARE(f.dlg->m_progress->value(), 100);
    }

    // An old result is about another chip or other bytes: a device change
    // and a file opened clear it.
    void aDeviceChangeOrAnOpenClearsTheLastResult()
    {
        // Works in two rounds, because the first clearing leaves no result for the second to
        // clear: erase and change the device, then erase again and open a file.
        TargetFixture f;
        f.Check("1022", true);
        f.Click("1005");
        QCOMPARE(f.dlg->m_strStatus, QString("Erase succeeded!"));
        // Setting the index from code does not emit activated, which Qt reserves for a choice made
        // by the user. The test emits it itself to go through the dialog's own connection instead
        // of calling the handler.
        const int nF1211 = f.dlg->m_deviceCombo->findText("MSP430F1211");
        f.dlg->m_deviceCombo->setCurrentIndex(nF1211);
        emit f.dlg->m_deviceCombo->activated(nF1211);
        QCOMPARE(f.dlg->m_strStatus, QString("Ready!"));
        QCOMPARE(f.dlg->m_progress->value(), 0);

        // Back to the device the simulated chip really is, so that the second erase can succeed
        // and leave a new result.
        f.SelectDevice("MSP430G2553");
        f.Click("1005");
        QCOMPARE(f.dlg->m_strStatus, QString("Erase succeeded!"));
        f.WriteFile("app.hex", ":02C00000AABB79\r\n:00000001FF\r\n");
        // The scripted services answer the open dialog with this name, so no real file dialog
        // comes up.
        f.services.openNames = {f.Path("app.hex")};
        f.dlg->OnFileOpen();
        QCOMPARE(f.dlg->m_strStatus, QString("Ready!"));
    }

    // One row for each way of ticking fewer than two boxes; both boxes together have a test of
    // their own. The program erase is type 1 with an address inside the code memory, the data
    // erase type 0 with the whole information window, 0x1000 and 256 bytes.
    void eraseChoosesTheEraseByTheBoxes_data()
    {
        QTest::addColumn<bool>("bProg");
        QTest::addColumn<bool>("bData");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("eraseCalls");
        QTest::newRow("program") << true << false << QStringList{"Erasing program memory..."}
                                 << QStringList{"MSP430_Erase(1, 0xFFFE, 2) = 0"};
        QTest::newRow("data") << false << true << QStringList{"Erasing data memory..."}
                              << QStringList{"MSP430_Erase(0, 0x1000, 256) = 0"};
        QTest::newRow("neither") << false << false << QStringList() << QStringList();
    }

    // Runs one row: the expected call must be the only erase, and the memory whose box is not
    // ticked must keep its fill value.
    void eraseChoosesTheEraseByTheBoxes()
    {
        QFETCH(bool, bProg);
        QFETCH(bool, bData);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, eraseCalls);
        TargetFixture f;
        f.ChangeChip([](msp430sim::chip_state& chip) {
            std::fill(chip.code.begin(), chip.code.end(), 0x12);
            std::fill(chip.info.begin(), chip.info.end(), 0x34);
        });
        // Both boxes are set explicitly, also to false, so that the row does not depend on what
        // the dialog ticks by default.
        f.Check("1022", bProg);
        f.Check("1025", bData);
        f.Forget();

        f.dlg->OnErase();

        if (!bProg && !bData)
        {
            // Nothing to erase: said so, and the chip is not even connected.
            QCOMPARE(f.Trace(), QStringList());
            QCOMPARE(f.dlg->m_strStatus, QString("Nothing erased: no memory is ticked beside Erase."));
        }
        else
        {
            // Only the one step text between connecting and closing varies from row to row: it
            // comes at 60 and the closing step at 70.
            QCOMPARE(f.Statuses(), Stepped(kConnectTexts + texts + QStringList{"Closing connection..."},
                                           "Erase succeeded!"));
        }
        QCOMPARE(f.Calls("MSP430_Erase"), eraseCalls);
        // Checked in both directions: for the "program" row the code reads 0xFF while the
        // information memory still holds 0x34. For "neither" both fill values survive.
        QCOMPARE(f.Code(), Bytes(kCodeSize, bProg ? 0xFF : 0x12));
        QCOMPARE(f.Info(), Bytes(kInfoSize, bData ? 0xFF : 0x34));
    }

    // Follows a failure in the middle of connecting through all it touches: statuses, library
    // calls, the message box, the error state kept by the dialog's target object, and the command
    // after it.
    void failedIdentifyShowsOneBoxAndSkipsEveryLaterStep()
    {
        TargetFixture f;
        // Both erases and a software reset are ticked, so there are later steps that would show in
        // the trace if the failure did not stop the command.
        f.Check("1022", true);
        f.Check("1025", true);
        f.Check("1042", true);
        // Fails the first OpenDevice call only. It is set before Forget, which clears what was
        // recorded but leaves a pending failure in place.
        f.FailCall("MSP430_OpenDevice");
        f.Forget();

        f.dlg->OnErase();

        // Written out because Stepped has no form for a failure: the bar falls from 40 to 0 with
        // the error text, and "Ready!" follows at 0.
        const std::vector<Shown> expected = {{"Initializing...", 10},
                                             {"Setting power souce...", 20},
                                             {"Configuring interface...", 30},
                                             {"Identifying target device...", 40},
                                             {"Error occured!", 0},
                                             {"Ready!", 0}};
        QCOMPARE(f.Statuses(), expected);
        // The library's reason is fetched for the box and nothing else is called.
        QStringList expectedCalls = kConnectCalls.mid(0, 4);
        // The expected error text is taken from the trace itself, so this line checks the order
        // and the arguments of the calls, not the wording. The wording is looked at separately
        // below.
        expectedCalls << "MSP430_OpenDevice(\"DEVICE_UNKNOWN\", \"\", 0, 0, 0) = -1"
                      << "MSP430_Error_Number() = 35"
                      << "MSP430_Error_String(35) = \"" + f.LibraryText(35) + "\"";
        QCOMPARE(f.Trace(), expectedCalls);
        QCOMPARE(f.Boxes(), QStringList{"Cannot identify target device!"});
        QCOMPARE(f.services.boxes.shown[0].caption, std::string("Error"));
        QCOMPARE(f.services.boxes.shown[0].icon, msgbox::Icon::Error);
        // LibraryText gives "<not fetched>" when the trace holds no such call, so this also proves
        // that a real text was fetched.
        QVERIFY(f.LibraryText(35).contains("ommunication"));
        QCOMPARE(QString::fromStdString(f.services.boxes.shown[0].detail), f.LibraryText(35));
        // The error must be cleared once it has been reported; left set, it would carry over into
        // the next command.
        QVERIFY(!f.dlg->m_pTarget->HasError());

        // The connection was left open; the next command connects anew.
        f.Check("1042", true);
        // Drops the failed command's calls, so that the first trace line below belongs to Fire.
        // The injected failure is used up by now, so this time the chip is identified.
        f.Forget();
        f.dlg->OnFire();
        // value(0) gives an empty string for an empty trace, so a command that never connected
        // fails the comparison instead of reading past the list.
        QCOMPARE(f.Trace().value(0), QString("MSP430_Initialize(\"USB\") = 0"));
        QCOMPARE(f.Boxes(), QStringList());
    }

    // The library's reason under the box's own text, for the failures a user
    // meets first: no probe, a blown fuse, a parallel port.
    void connectFailuresSayWhy_data()
    {
        QTest::addColumn<int>("nPort");  // index in the port box
        QTest::addColumn<bool>("bFuseBlown");
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("nError");
        QTest::newRow("parallel port") << 0 << false << "Cannot connect to programmer!" << 91;
        QTest::newRow("fuse blown") << 2 << true << "Cannot identify target device!" << 30;
    }

    // Uses Read as the command, but fails before any memory is touched. The number and text of the
    // library's error must both arrive in the box's detail.
    void connectFailuresSayWhy()
    {
        QFETCH(int, nPort);
        QFETCH(bool, bFuseBlown);
        QFETCH(QString, box);
        QFETCH(int, nError);
        TargetFixture f;
        f.dlg->m_portCombo->setCurrentIndex(nPort);
        // Called by hand, because setting the index from code does not run the dialog's handler
        // for a port chosen by the user.
        f.dlg->OnSelchangePort();
        f.ChangeChip([&](msp430sim::chip_state& chip) { chip.fuse_blown = bFuseBlown; });
        // Read needs a ticked memory; without one it would end before connecting and there would
        // be no failure to report.
        f.Check("1040", true);
        f.Forget();

        f.dlg->OnRead();

        QCOMPARE(f.Boxes(), QStringList{box});
        QVERIFY(f.Trace().contains(QString("MSP430_Error_Number() = %1").arg(nError)));
        QVERIFY(!f.LibraryText(nError).isEmpty());
        // A probe that does not open is followed by what to check next.
        const QString advice =
            nError == 91 ? "\n" + QString::fromStdString(ProbeOpenAdvice(true)) : QString();
        // The detail is the library's text alone for error 30, and the text, a line break and the
        // advice for error 91.
        QCOMPARE(QString::fromStdString(f.services.boxes.shown[0].detail), f.LibraryText(nError) + advice);
    }

    // Quick & Easy works on both memories whatever is ticked. The test takes away all the erase,
    // write, verify and read ticks and still expects the complete sequence.
    void quickSequenceIgnoresTheMemoryBoxes()
    {
        TargetFixture f;
        // Byte i is i * 7 + 1, cut to eight bits: 0x01, 0x08, 0x0F and so on, with byte 37
        // wrapping from 260 to 0x04. The two panes use different factors, so bytes sent to the
        // wrong memory would be noticed.
        const Bytes code = TargetFixture::Pattern(kCodeSize, 7, 1);
        const Bytes info = TargetFixture::Pattern(kInfoSize, 3, 5);
        TargetFixture::SetPane(f.dlg->m_progEdit, code);
        TargetFixture::SetPane(f.dlg->m_dataEdit, info);
        for (const char* pszBox : {"1022", "1025", "1023", "1026", "1024", "1027", "1040", "1041"})
            f.Check(pszBox, false);
        f.Forget();

        f.Click("1021");

        // Ten steps, so the closing step already stands at 100 and the success text follows at the
        // same value.
        QCOMPARE(f.Statuses(),
                 Stepped(kConnectTexts + "Erasing all memories..." + "Writing to code flash memory..." +
                             "Writing to data flash memory..." + "Verifying flash memories..." +
                             "Closing connection...",
                         "Quick & Easy succeeded!"));
        // The erase has to come before the writes, and both writes before the first verify. The
        // single status "Verifying flash memories..." covers two library calls. The last argument
        // of MSP430_Memory is 0 for a write and 1 for a read.
        QCOMPARE(f.Trace(), kConnectCalls + "MSP430_Erase(2, 0xFFFE, 2) = 0" +
                                "MSP430_Memory(0xC000, 16384, 0) = 0" + "MSP430_Memory(0x1000, 256, 0) = 0" +
                                "MSP430_VerifyMem(0xC000, 16384) = 0" + "MSP430_VerifyMem(0x1000, 256) = 0" +
                                "MSP430_Close(0) = 0");
        QCOMPARE(f.Boxes(), QStringList());
        QCOMPARE(f.Code(), code);
        QCOMPARE(f.Info(), info);
    }

    // The older generation of the library (C long everywhere) runs the
    // commands with the same calls and results.
    void olderLibraryGenerationRunsTheCommands()
    {
        // Swaps the library for the length of this test. The destructor puts the default back even
        // when a failed QCOMPARE returns early, so later tests do not run on the older one. It is
        // declared before the fixture and therefore destroyed after it, when the dialog is already
        // gone.
        struct UseOlderLibrary
        {
            UseOlderLibrary()
            {
                GetTargetOps();  // the default is loaded once per process; load the older one after it
                LoadTargetLibrary(LEGACY_LIBRARY);
            }
            ~UseOlderLibrary() { LoadTargetLibrary(TargetLibraryPath()); }
        } older;
        // Without this check the test could pass on the default library if the older one had not
        // been loaded.
        QCOMPARE(LoadedTargetAbi(), TargetAbi::Long);
        TargetFixture f;
        const Bytes code = TargetFixture::Pattern(kCodeSize, 7, 1);
        const Bytes info = TargetFixture::Pattern(kInfoSize, 3, 5);
        TargetFixture::SetPane(f.dlg->m_progEdit, code);
        TargetFixture::SetPane(f.dlg->m_dataEdit, info);
        // The run box, so that Quick & Easy leaves the processor running, which is checked on the
        // chip afterwards.
        f.Check("1045", true);
        f.Forget();

        f.dlg->OnQuickEasy();

        QCOMPARE(f.Boxes(), QStringList());
        // Only the connecting part of the trace is compared; what follows is judged by the chip's
        // contents.
        QCOMPARE(f.Trace().mid(0, kConnectCalls.size()), kConnectCalls);
        QCOMPARE(f.Code(), code);
        QCOMPARE(f.Info(), info);
        QVERIFY(f.Chip().cpu_running);

        for (const char* pszBox : {"1023", "1026", "1040", "1041"})
            f.Check(pszBox, true);
        // Blanks the pane, so that the comparison after the read can only pass with bytes that
        // came from the chip.
        TargetFixture::SetPane(f.dlg->m_progEdit, Bytes(kCodeSize, 0xFF));
        f.dlg->OnRead();
        QCOMPARE(TargetFixture::PaneBytes(f.dlg->m_progEdit), code);
        f.dlg->OnVerify();
        // No Forget since Quick & Easy, so this one box is the total for all three commands.
        QCOMPARE(f.Boxes(),
                 QStringList{"Program memory verification SUCEEDED!\nData memory verification SUCEEDED!"});
    }

    // A mismatch differs from a failed call: the session is still closed in order and the serial
    // number moves on, but the command ends with an error box instead of a success text.
    void quickSequenceReportsAMismatchAndStillAdvancesTheSerial()
    {
        TargetFixture f;
        // Serialization is switched on through its box and handler first, then given its address,
        // end and current number. A single run should take the current number from 7 to 8.
        f.Check("1035", true);
        f.dlg->OnSerializationEnable();
        f.dlg->m_serAddrEdit->setText("C000");
        f.dlg->m_serEndEdit->setText("FF");
        f.dlg->m_serCurrentEdit->setText("7");
        // The verify of the program memory fails: a mismatch, not a failure.
        f.FailCall("MSP430_VerifyMem", 1);
        f.Forget();

        f.dlg->OnQuickEasy();

        QCOMPARE(f.Boxes(), QStringList{"Error during verification!"});
        QCOMPARE(f.services.boxes.shown[0].caption, std::string("Error"));
        // "Closing connection..." comes before the error text: the mismatch is reported only after
        // the session has ended. The extra parentheses keep the commas inside the braces from
        // splitting the macro's arguments.
        QCOMPARE(f.StatusTexts().mid(f.StatusTexts().size() - 3),
                 (QStringList{"Closing connection...", "Error occured!", "Ready!"}));
        // The writes come before the verify, so the chip may already carry number 7 when the
        // mismatch is found; going on to 8 avoids giving it out twice.
        QCOMPARE(f.dlg->m_serCurrentEdit->text(), QString("8"));
    }

    // The check has no boxes of its own. The erase and verify boxes are cleared to show that they
    // do not limit it.
    void blankCheckReportsBothMemoriesWhateverTheBoxes()
    {
        TargetFixture f;
        for (const char* pszBox : {"1022", "1025", "1023", "1026"})
            f.Check(pszBox, false);
        f.Forget();

        // A fresh chip: blank code memory, calibration data in the information memory.
        f.Click("1007");

        QCOMPARE(f.Boxes(), QStringList{"Program memory is blank!\nData memory is NOT blank!"});
        QCOMPARE(f.services.boxes.shown[0].caption, std::string("Blank check result"));
        QCOMPARE(f.services.boxes.shown[0].icon, msgbox::Icon::None);
        // The -1 for the information memory is an answer here, not a failure: it becomes "NOT
        // blank" in the box.
        QCOMPARE(f.Calls("MSP430_EraseCheck"), (QStringList{"MSP430_EraseCheck(0xC000, 16384) = 0",
                                                            "MSP430_EraseCheck(0x1000, 256) = -1"}));
        // Success means that the check was made, so the text appears although one memory is not
        // blank.
        QCOMPARE(f.Statuses(), Stepped(kConnectTexts + "Blank checking device..." + "Closing connection...",
                                       "Blank check succeeded!"));
    }

    // "Not blank" is the library's verification error; any other error of
    // the check is a failure, never a result.
    void blankCheckThatCouldNotBeMadeIsAFailure_data()
    {
        QTest::addColumn<int>("nCall");
        QTest::addColumn<QString>("box");
        QTest::newRow("program") << 1 << "Error blank checking PROGRAM memory!";
        QTest::newRow("data") << 2 << "Error blank checking DATA memory!";
    }

    // The injected failure carries error 35, a communication error, where a memory that is not
    // blank gives the verification error. Only that difference separates this from a normal
    // result.
    void blankCheckThatCouldNotBeMadeIsAFailure()
    {
        QFETCH(int, nCall);
        QFETCH(QString, box);
        TargetFixture f;
        f.FailCall("MSP430_EraseCheck", nCall);
        f.Forget();

        f.dlg->OnBlankCheck();

        QCOMPARE(f.Boxes(), QStringList{box});
        QCOMPARE(QString::fromStdString(f.services.boxes.shown[0].detail), f.LibraryText(35));
        // With nCall 1 the data memory is no longer checked; with nCall 2 the program memory was
        // checked and the second call failed.
        QCOMPARE(f.Calls("MSP430_EraseCheck").size(), nCall);
        QCOMPARE(f.Calls("MSP430_Close"), QStringList());
    }

    // Both checks are complete when closing fails, yet their result is held back: the box about
    // the connection is the only one.
    void blankCheckAfterAFailureShowsNoResult()
    {
        TargetFixture f;
        f.FailCall("MSP430_Close");
        f.Forget();
        f.dlg->OnBlankCheck();
        QCOMPARE(f.Boxes(), QStringList{"Cannot close the JTAG connection"});
    }

    // Each row gives the complete box text. The line break stands between the two halves even when
    // one is absent, so the "data only" text begins with it and the "program only" text ends with
    // it.
    void verifyShowsTheTickedMemories_data()
    {
        QTest::addColumn<bool>("bProg");
        QTest::addColumn<bool>("bData");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<int>("nVerifies");
        QTest::addColumn<int>("nReadBacks");  // only a memory that differs is read back
        QTest::addColumn<QString>("succeeded");
        // The panes are blank; a fresh chip has calibration data in its
        // information memory, from 0x10C0 on.
        QTest::newRow("both")
            << true << true
            << QStringList{"Program memory verification SUCEEDED!\nData memory verification FAILED! "
                           "First difference at 0x10C0 (chip 0x5A, expected 0xFF)."}
            << 2 << 1 << QString();
        QTest::newRow("data only") << false << true
                                   << QStringList{"\nData memory verification FAILED! First difference at "
                                                  "0x10C0 (chip 0x5A, expected 0xFF)."}
                                   << 1 << 1 << QString();
        QTest::newRow("program only")
            << true << false << QStringList{"Program memory verification SUCEEDED!\n"} << 1 << 0
            << QString("Verify succeeded!");
        // Nothing to verify: said so, and the chip is not even connected.
        QTest::newRow("neither") << false << false << QStringList() << 0 << 0 << QString();
    }

    // An empty success text in the row means that the status line has to end at "Ready!", because
    // a difference was found.
    void verifyShowsTheTickedMemories()
    {
        QFETCH(bool, bProg);
        QFETCH(bool, bData);
        QFETCH(QStringList, boxes);
        QFETCH(int, nVerifies);
        QFETCH(int, nReadBacks);
        QFETCH(QString, succeeded);
        TargetFixture f;
        f.Check("1023", bProg);
        f.Check("1026", bData);
        f.Forget();

        f.Click("1006");

        QCOMPARE(f.Boxes(), boxes);
        for (const ShownMessage& box : f.services.boxes.shown)
            QCOMPARE(box.caption, std::string("Verification result"));
        QCOMPARE(f.Calls("MSP430_VerifyMem").size(), nVerifies);
        // Verify writes nothing, so each MSP430_Memory call counted here is a read-back to find
        // the first difference.
        QCOMPARE(f.Calls("MSP430_Memory").size(), nReadBacks);
        if (!bProg && !bData)
        {
            QCOMPARE(f.Trace(), QStringList());
            QCOMPARE(f.dlg->m_strStatus, QString("Nothing verified: no memory is ticked beside Verify."));
            return;
        }
        // The steps are the same with or without a difference, since the session is closed either
        // way; only the final status changes.
        QCOMPARE(f.Statuses(),
                 Stepped(kConnectTexts + "Verifying flash memories..." + "Closing connection...", succeeded));
    }

    // The probe finds the one wrong byte; only then is the memory read back,
    // to name it.
    void verifyNamesASingleWrongByte()
    {
        TargetFixture f;
        const Bytes code = TargetFixture::Pattern(kCodeSize, 5, 3);
        TargetFixture::SetPane(f.dlg->m_progEdit, code);
        f.ChangeChip([&](msp430sim::chip_state& chip) {
            chip.code = code;
            chip.code[0x2345] ^= 0x08;
        });
        f.Check("1023", true);
        f.Check("1026", false);
        f.Forget();

        f.dlg->OnVerify();

        QCOMPARE(f.Boxes(),
                 QStringList{QString::asprintf("Program memory verification FAILED! First difference "
                                               "at 0xE345 (chip 0x%02X, expected 0x%02X).\n",
                                               code[0x2345] ^ 0x08, code[0x2345])});
        // One failing verify over the whole window, then one read of the same window; the address
        // in the box comes from comparing that read with the pane.
        QCOMPARE(f.Calls("MSP430_VerifyMem"), QStringList{"MSP430_VerifyMem(0xC000, 16384) = -1"});
        QCOMPARE(f.Calls("MSP430_Memory"), QStringList{"MSP430_Memory(0xC000, 16384, 1) = 0"});
    }

    // The chip differs from the blank pane in its first byte only, 0x3C. Verify therefore succeeds
    // only if it takes the typed text into account and not the bytes from before the edit.
    void verifyComparesTheUnsavedEditsOfThePane()
    {
        TargetFixture f;
        f.ChangeChip([](msp430sim::chip_state& chip) { chip.code[0] = 0x3C; });
        f.Check("1023", true);
        f.Check("1026", false);
        // Typed into the pane, never synced by hand.
        f.dlg->m_progEdit.setFocus();
        QTextCursor cursor = f.dlg->m_progEdit.textCursor();
        // Selects the first character, so that typing begins on the first digit of the byte at
        // 0xC000.
        cursor.setPosition(0);
        cursor.setPosition(1, QTextCursor::KeepAnchor);
        f.dlg->m_progEdit.setTextCursor(cursor);
        QTest::keyClicks(&f.dlg->m_progEdit, "3c");
        f.Forget();

        f.dlg->OnVerify();

        QCOMPARE(f.Boxes(), QStringList{"Program memory verification SUCEEDED!\n"});
    }

    // The way the pane groups and orders bytes on screen must not reach the data: after a read,
    // the stored order is the chip's.
    void readShowsWhatTheChipHolds()
    {
        TargetFixture f;
        const Bytes code = TargetFixture::Pattern(kCodeSize, 5, 9);
        const Bytes info = TargetFixture::Pattern(kInfoSize, 11, 2);
        f.ChangeChip([&](msp430sim::chip_state& chip) {
            chip.code = code;
            chip.info = info;
        });
        f.Check("1040", true);
        f.Check("1041", true);
        // Shown in groups of 2, swapped: the buffer read stays the chip's order.
        f.dlg->OnViewGroup(2);
        f.dlg->OnViewByteOrder(2);
        f.Forget();

        // The key goes to the pane and not to the dialog, so this also shows that F5 works while
        // the pane has the focus.
        QTest::keyClick(&f.dlg->m_progEdit, Qt::Key_F5);

        QCOMPARE(f.Statuses(), Stepped(kConnectTexts + "Reading program memory..." +
                                           "Reading data memory..." + "Closing connection...",
                                       "Read succeeded!"));
        QCOMPARE(TargetFixture::PaneBytes(f.dlg->m_progEdit), code);
        QCOMPARE(TargetFixture::PaneBytes(f.dlg->m_dataEdit), info);
        // The chip's first two bytes are 0x09 and 0x0E (0 * 5 + 9 and 1 * 5 + 9), shown swapped as
        // 0E09.
        QVERIFY(f.dlg->m_progEdit.toPlainText().startsWith("0E09  "));
    }

    // Loading a file that covers two bytes must change just those and leave the other bytes as the
    // chip gave them, even with swapped groups of four on screen.
    void partialLoadAfterAReadKeepsTheRestAsRead()
    {
        TargetFixture f;
        const Bytes code = TargetFixture::Pattern(kCodeSize, 5, 9);
        f.ChangeChip([&](msp430sim::chip_state& chip) { chip.code = code; });
        f.Check("1040", true);
        f.dlg->OnViewByteOrder(2);
        f.dlg->OnViewGroup(4);
        f.dlg->OnRead();

        // The record holds the two bytes 00 C0 for address 0xFFFE. That is offset 0xFFFE - 0xC000
        // = 0x3FFE, the last two bytes of the code pane.
        f.WriteFile("vector.hex", ":02FFFE0000C041\r\n:00000001FF\r\n");
        f.dlg->m_strFileName = f.Path("vector.hex");
        // LoadFile takes the name from m_strFileName, so setting that first does without the open
        // dialog.
        f.dlg->LoadFile();

        Bytes patched = code;
        patched[kCodeSize - 2] = 0x00;
        patched[kCodeSize - 1] = 0xC0;
        QCOMPARE(TargetFixture::PaneBytes(f.dlg->m_progEdit), patched);
    }

    // Two reasons to read nothing: no memory is ticked, or the connection fails. They differ in
    // box and status, but the panes must come out the same.
    void readKeepsThePanesWhenNothingIsRead_data()
    {
        QTest::addColumn<bool>("bBoxes");
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("status");
        QTest::newRow("no box ticked")
            << false << QString() << QStringList() << "Nothing read: no memory is ticked beside Read.";
        QTest::newRow("connect fails") << true << QString("MSP430_Initialize")
                                       << QStringList{"Cannot connect to programmer!"} << "Ready!";
    }

    // The chip is all zeros and the program pane counts 00, 01, 02, so a pane overwritten by
    // mistake would show at once.
    void readKeepsThePanesWhenNothingIsRead()
    {
        QFETCH(bool, bBoxes);
        QFETCH(QString, failing);
        QFETCH(QStringList, boxes);
        QFETCH(QString, status);
        TargetFixture f;
        f.ChangeChip([](msp430sim::chip_state& chip) { std::fill(chip.code.begin(), chip.code.end(), 0); });
        const Bytes code = TargetFixture::Pattern(kCodeSize, 1, 0);
        TargetFixture::SetPane(f.dlg->m_progEdit, code);
        const QString strDataText = f.dlg->m_dataEdit.toPlainText();
        f.Check("1040", bBoxes);
        f.Check("1041", bBoxes);
        if (!failing.isEmpty())
            f.FailCall(failing.toStdString());
        f.Forget();

        f.dlg->OnRead();

        QCOMPARE(f.Boxes(), boxes);
        QCOMPARE(f.Calls("MSP430_Memory"), QStringList());
        QCOMPARE(TargetFixture::PaneBytes(f.dlg->m_progEdit), code);
        // The text is compared and not the bytes, so a needless redraw with other contents would
        // be noticed too.
        QCOMPARE(f.dlg->m_dataEdit.toPlainText(), strDataText);
        QCOMPARE(f.dlg->m_strStatus, status);
    }

    // The program memory is the first MSP430_Memory call and the data memory the second. Failing
    // the second leaves one good result, which is shown, and one pane that must stay as it was.
    void readReShowsOnlyThePaneThatWasRead()
    {
        TargetFixture f;
        f.ChangeChip([](msp430sim::chip_state& chip) { std::fill(chip.code.begin(), chip.code.end(), 0); });
        const QString strDataText = f.dlg->m_dataEdit.toPlainText();
        f.Check("1040", true);
        f.Check("1041", true);
        f.FailCall("MSP430_Memory", 2);
        f.Forget();

        f.dlg->OnRead();

        QCOMPARE(f.Boxes(), QStringList{"Error reading DATA memory!"});
        QCOMPARE(TargetFixture::PaneBytes(f.dlg->m_progEdit), Bytes(kCodeSize, 0));
        QCOMPARE(f.dlg->m_dataEdit.toPlainText(), strDataText);
    }

    // The chip is fresh and its code memory blank, so the pattern can be written without an erase
    // before it. The data box stays clear, and neither its write nor its verify may appear.
    void writePutsTheTickedPanesIntoTheChip()
    {
        TargetFixture f;
        const Bytes code = TargetFixture::Pattern(kCodeSize, 3, 1);
        TargetFixture::SetPane(f.dlg->m_progEdit, code);
        f.Check("1024", true);
        f.Check("1027", false);
        f.Forget();

        // Sent to the dialog itself, whereas the read test sends its key to a pane.
        QTest::keyClick(f.dlg.get(), Qt::Key_F6);

        QCOMPARE(f.Boxes(), QStringList());
        QCOMPARE(f.Statuses(), Stepped(kConnectTexts + "Writing to code flash memory..." +
                                           "Verifying flash memories..." + "Closing connection...",
                                       "Write succeeded!"));
        // What was written is verified: only then is the write known to hold.
        QCOMPARE(f.Calls("MSP430_Memory"), QStringList{"MSP430_Memory(0xC000, 16384, 0) = 0"});
        QCOMPARE(f.Calls("MSP430_VerifyMem"), QStringList{"MSP430_VerifyMem(0xC000, 16384) = 0"});
        QVERIFY(f.Calls("MSP430_Erase").isEmpty());
        QCOMPARE(f.Code(), code);
    }

    // Programming flash turns ones into zeros and never back, so 0xF0 written over 0x0F leaves
    // 0x0F & 0xF0 = 0x00. The write call itself raises no error; the verify after it finds the
    // difference.
    void writeOverProgrammedFlashOnlyClearsBits()
    {
        TargetFixture f;
        f.ChangeChip(
            [](msp430sim::chip_state& chip) { std::fill(chip.code.begin(), chip.code.end(), 0x0F); });
        TargetFixture::SetPane(f.dlg->m_progEdit, Bytes(kCodeSize, 0xF0));
        f.Check("1024", true);
        f.Check("1027", false);
        f.Forget();

        f.dlg->OnWrite();

        // Write does not erase, and the library does not check the result:
        // the read-back tells.
        QCOMPARE(f.Boxes(), QStringList{"The chip does not hold what was written!"});
        QCOMPARE(f.Code(), Bytes(kCodeSize, 0x00));
        QCOMPARE(f.dlg->m_strStatus, QString("Ready!"));
    }

    // The failure hits the first write, that of the code memory. Both memories are ticked, so a
    // second MSP430_Memory call would show that the command had gone on.
    void failedWriteStopsTheCommand()
    {
        TargetFixture f;
        f.Check("1024", true);
        f.Check("1027", true);
        f.FailCall("MSP430_Memory");
        f.Forget();

        f.dlg->OnWrite();

        QCOMPARE(f.Boxes(), QStringList{"Could not write to device flash CODE memory!"});
        QCOMPARE(QString::fromStdString(f.services.boxes.shown[0].detail), f.LibraryText(35));
        // The data memory is not written after the failure, nor is the chip reset or closed.
        QCOMPARE(f.Calls("MSP430_Memory"), QStringList{"MSP430_Memory(0xC000, 16384, 0) = -1"});
        QVERIFY(f.Calls("MSP430_Close").isEmpty());
    }

    // The first argument of MSP430_Reset adds up the ticked methods: 1 for software, 2 for
    // hardware, 4 for the power cycle. Software and power cycle give 5, all three give 7. The
    // other two arguments are 1 when the run box is ticked and 0 otherwise.
    void postSessionBoxesBuildTheReset_data()
    {
        QTest::addColumn<bool>("bSoft");
        QTest::addColumn<bool>("bHard");
        QTest::addColumn<bool>("bPower");
        QTest::addColumn<bool>("bRun");
        QTest::addColumn<QStringList>("resets");
        QTest::newRow("none") << false << false << false << false << QStringList();
        // Without a reset method the chip runs through the library's run operation.
        QTest::newRow("run alone") << false << false << false << true << QStringList{"MSP430_Run(1, 1) = 0"};
        QTest::newRow("software") << true << false << false << false
                                  << QStringList{"MSP430_Reset(1, 0, 0) = 0"};
        QTest::newRow("hardware, run")
            << false << true << false << true << QStringList{"MSP430_Reset(2, 1, 1) = 0"};
        QTest::newRow("software and power cycle")
            << true << false << true << false << QStringList{"MSP430_Reset(5, 0, 0) = 0"};
        QTest::newRow("all") << true << true << true << true << QStringList{"MSP430_Reset(7, 1, 1) = 0"};
    }

    // Fire only connects, performs the ticked action and closes, so the whole trace can be
    // compared without any memory access in it.
    void postSessionBoxesBuildTheReset()
    {
        QFETCH(bool, bSoft);
        QFETCH(bool, bHard);
        QFETCH(bool, bPower);
        QFETCH(bool, bRun);
        QFETCH(QStringList, resets);
        TargetFixture f;
        f.Check("1042", bSoft);
        f.Check("1043", bHard);
        f.Check("1044", bPower);
        f.Check("1045", bRun);
        f.Forget();

        f.Click("1046");

        // With nothing to do, Fire says so and does not open the probe.
        if (resets.isEmpty())
        {
            QCOMPARE(f.Trace(), QStringList());
            QCOMPARE(f.dlg->m_strStatus, QString("Nothing fired: no post-session action is ticked."));
            QVERIFY(f.Boxes().isEmpty());
            return;
        }
        QStringList expected = kConnectCalls + resets;
        expected << "MSP430_Close(0) = 0";
        QCOMPARE(f.Trace(), expected);
        // Run without a reset method takes another library call and another status text, and the
        // chip must then not record a reset.
        const bool bRunOnly = !bSoft && !bHard && !bPower && bRun;
        QStringList texts = kConnectTexts;
        if (!resets.isEmpty())
            texts << (bRunOnly ? "Running device..." : "Resetting device...");
        texts << "Closing connection...";
        QCOMPARE(f.Statuses(), Stepped(texts, "Fire succeeded!"));
        QCOMPARE(f.Chip().last_reset.done, !resets.isEmpty() && !bRunOnly);
    }

    // The number of questions depends on the answers: a first No ends the command, so the second
    // question is not asked.
    void protectAsksTwiceBeforeItSecuresTheChip_data()
    {
        QTest::addColumn<QList<msgbox::Answer>>("answers");
        QTest::addColumn<int>("nQuestions");
        QTest::addColumn<bool>("bSecured");
        using A = msgbox::Answer;
        QTest::newRow("yes, yes") << QList<A>{A::Yes, A::Yes} << 2 << true;
        QTest::newRow("yes, no") << QList<A>{A::Yes, A::No} << 2 << false;
        QTest::newRow("no") << QList<A>{A::No} << 1 << false;
    }

    void protectAsksTwiceBeforeItSecuresTheChip()
    {
        QFETCH(QList<msgbox::Answer>, answers);
        QFETCH(int, nQuestions);
        QFETCH(bool, bSecured);
        TargetFixture f;
        f.Forget();
        // The script is used up one answer per question, in order; the closing message is a box
        // too, but not a question.
        f.services.boxes.answers.assign(answers.begin(), answers.end());

        f.dlg->MenuAction(32784)->trigger();

        const auto& shown = f.services.boxes.shown;
        // One box more than there were questions: the last either confirms the protection or says
        // that it was aborted.
        QCOMPARE(int(shown.size()), nQuestions + 1);
        for (int n = 0; n < nQuestions; ++n)
        {
            QCOMPARE(shown[n].buttons, msgbox::Buttons::YesNo);
            QCOMPARE(shown[n].icon, msgbox::Icon::Warning);
        }
        // The irreversible step's last question defaults to No.
        if (nQuestions == 2)
            QCOMPARE(
                f.services.defaultNoQuestions,
                QStringList{
                    "ARE YOU ABSOLUTELY SURE THAT YOU WANT TO SECURE DEVICE. OPERATION IS IRREVERSIBLE!!!"});
        // The state of the chip decides, not the text of the box: the fuse may be blown only after
        // two times Yes.
        QCOMPARE(f.Chip().fuse_blown, bSecured);
        if (bSecured)
        {
            QCOMPARE(
                QString::fromStdString(shown.back().text),
                QString("Device JTAG should be disabled now!\nFurther communication with device will not be "
                        "possible :("));
            QCOMPARE(f.Calls("MSP430_Secure"), QStringList{"MSP430_Secure() = 0"});
            QCOMPARE(f.Statuses(), Stepped(kConnectTexts + "Securing device..." + "Closing connection...",
                                           "Protect succeeded!"));
        }
        else
        {
            QCOMPARE(shown.back().text, std::string("Operation aborted by user!"));
            // Both questions come before connecting, so a No leaves no library call and no painted
            // status behind.
            QCOMPARE(f.Trace(), QStringList());
            QCOMPARE(f.Statuses(), std::vector<Shown>());
        }
    }

    // The two questions are answered with Yes, but the library call fails. The message that JTAG
    // is disabled must not appear then.
    void failedProtectSaysSoAndClaimsNothing()
    {
        TargetFixture f;
        f.FailCall("MSP430_Secure");
        f.Forget();
        f.services.boxes.answers = {msgbox::Answer::Yes, msgbox::Answer::Yes};

        f.dlg->OnProtect();

        // Skips the two questions; what remains must be the error box alone.
        QCOMPARE(f.Boxes().mid(2), QStringList{"Could not secure device!"});
        QCOMPARE(f.services.boxes.shown.back().caption, std::string("Error"));
        QVERIFY(!f.Chip().fuse_blown);
        QCOMPARE(f.dlg->m_strStatus, QString("Ready!"));
    }

    // Each row names a button, a menu entry and a key for the same command, with a call typical of
    // it. The call is given without its result, since it is searched for as part of a trace line.
    void everySourceOfACommandRunsIt_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("nMenu");
        QTest::addColumn<int>("nKey");
        QTest::addColumn<QString>("ownCall");
        QTest::newRow("Read") << "1003" << 32779 << int(Qt::Key_F5) << "MSP430_Memory(0x1000, 256, 1)";
        QTest::newRow("Write") << "1004" << 32780 << int(Qt::Key_F6) << "MSP430_Memory(0x1000, 256, 0)";
        QTest::newRow("Erase") << "1005" << 32781 << int(Qt::Key_F7) << "MSP430_Erase(0, 0x1000, 256)";
        QTest::newRow("Blank check") << "1007" << 32782 << int(Qt::Key_F8)
                                     << "MSP430_EraseCheck(0x1000, 256)";
        QTest::newRow("Verify") << "1006" << 32783 << int(Qt::Key_F9) << "MSP430_VerifyMem(0x1000, 256)";
        QTest::newRow("Quick") << "1021" << 32791 << int(Qt::Key_F12) << "MSP430_Erase(2, 0xFFFE, 2)";
    }

    void everySourceOfACommandRunsIt()
    {
        QFETCH(QString, button);
        QFETCH(int, nMenu);
        QFETCH(int, nKey);
        QFETCH(QString, ownCall);
        TargetFixture f;
        // Only data-memory boxes: each command's own call names the data window.
        for (const char* pszBox : {"1025", "1026", "1027", "1041"})
            f.Check(pszBox, true);
        // The three ways a user can start the command. The key is sent to the data pane, so it has
        // to work from inside an edit field.
        const std::function<void()> sources[] = {
            [&] { f.Click(button.toUtf8().constData()); },
            [&] { f.dlg->MenuAction(nMenu)->trigger(); },
            [&] { QTest::keyClick(&f.dlg->m_dataEdit, Qt::Key(nKey)); },
        };
        for (const auto& source : sources)
        {
            // One fixture serves all three rounds, so the information memory is blanked before
            // each. The fresh chip's calibration bytes would not match the blank pane when Write
            // verifies its result.
            f.ChangeChip([](msp430sim::chip_state& chip) {
                std::fill(chip.info.begin(), chip.info.end(), 0xFF);  // so that Write succeeds
            });
            f.Forget();
            source();
            const QStringList trace = f.Trace();
            QCOMPARE(trace.value(0), QString("MSP430_Initialize(\"USB\") = 0"));
            // Exactly one match: none means that the source is not connected to the command, two
            // that it started it twice. On failure the whole trace is printed.
            QVERIFY2(trace.filter(ownCall).size() == 1, qPrintable(trace.join('\n')));
            // Closing is the last step, so the command ran to its end instead of stopping at an
            // error.
            QCOMPARE(trace.last(), QString("MSP430_Close(0) = 0"));
        }
    }
};

// Supplies main with the application object that the dialog's widgets need. The moc output is
// included after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestTargetCommands)
#include "tst_target_commands.moc"
