// A part without information memory (the database gives it an empty
// information range): the data pane and ticks are greyed, every command
// works on the program memory alone, and files load and save its code.

#include <QCheckBox>
#include <QTest>

#include "chip_state.h"
#include "target_fixture.h"

namespace {

// The information range runs from 0x1800 to 0x17FF, so its last address lies one below its first:
// 0x17FF - 0x1800 + 1 = 0 bytes. The code range 0xFC00 to 0xFFFF holds 1024.
const QByteArray kDatabase = QByteArray(kTargetDatabase) + ":MSP430FR2100 0000FC00 0000FFFF 00001800 000017FF\r\n";
// Object names of the information memory's check boxes, one each for Erase, Verify, Write and Read
// in that order. The program memory's counterparts are 1022, 1023, 1024 and 1040.
const char* const kDataTicks[] = {"1025", "1026", "1027", "1041"};
using Command = void (CTarvonDlg::*)();

}  // namespace

// Each test builds its own fixture from kDatabase and calls ChooseFr2100, so the dialog's chosen
// device and the simulated chip agree before a command runs.
class TestTargetNoInfo : public QObject
{
    Q_OBJECT

    // The dialog on the FR2100, which the simulated probe carries.
    static void ChooseFr2100(TargetFixture& f)
    {
        // QVERIFY inside the lambda returns from the lambda alone: an unknown model name marks the
        // test as failed and leaves the old chip in place. The assignment replaces the whole chip
        // state, so the trace that the tests compare is switched on after it.
        f.ChangeChip([](msp430sim::chip_state& chip) {
            msp430sim::chip_layout layout;
            QVERIFY(msp430sim::catalog_layout("MSP430FR2100", layout));
            chip = msp430sim::new_chip(layout);
            chip.trace = true;
        });
        f.SelectDevice("MSP430FR2100");
    }

private slots:
    void theDataPaneAndTicksAreGreyedWhileSuchAPartIsChosen()
    {
        TargetFixture f(std::nullopt, true, false, kDatabase.constData());
        ChooseFr2100(f);
        QCOMPARE(f.dlg->m_dataEdit.GetSize(), 0);
        QVERIFY(!f.dlg->m_dataEdit.isEnabled());
        for (const char* pszId : kDataTicks)
            QVERIFY2(!f.dlg->findChild<QCheckBox*>(pszId)->isEnabled(), pszId);

        // Greying must not outlast the part. Only the dialog is looked at here and no command
        // runs, so the FR2100 can stay on the probe.
        f.SelectDevice("MSP430G2553");
        QCOMPARE(f.dlg->m_dataEdit.GetSize(), kInfoSize);
        QVERIFY(f.dlg->m_dataEdit.isEnabled());
        for (const char* pszId : kDataTicks)
            QVERIFY2(f.dlg->findChild<QCheckBox*>(pszId)->isEnabled(), pszId);
    }

    void everyCommandWorksOnTheProgramMemoryAlone_data()
    {
        QTest::addColumn<Command>("command");
        QTest::addColumn<bool>("bProgTicked");
        QTest::addColumn<QStringList>("calls");  // the memory calls
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("status");
        // Address and length come from the database's code range: 0xFFFF - 0xFC00 + 1 = 1024. The
        // last argument of MSP430_Memory tells a read (1) from a write (0).
        const QString read = "MSP430_Memory(0xFC00, 1024, 1) = 0";
        const QString write = "MSP430_Memory(0xFC00, 1024, 0) = 0";
        const QString verify = "MSP430_VerifyMem(0xFC00, 1024) = 0";
        QTest::newRow("erase") << &CTarvonDlg::OnErase << true << QStringList{"MSP430_Erase(1, 0xFFFE, 2) = 0"}
                               << QStringList{} << "Erase succeeded!";
        // With the program tick off, the ticked data boxes must not count as a choice: the command
        // ends before any memory call, with the status for nothing ticked.
        QTest::newRow("erase, data ticked alone")
            << &CTarvonDlg::OnErase << false << QStringList{} << QStringList{}
            << "Nothing erased: no memory is ticked beside Erase.";
        // Blank check is the command that mentions the lack of data memory in its message box; the
        // others pass over it.
        QTest::newRow("blank check")
            << &CTarvonDlg::OnBlankCheck << true << QStringList{"MSP430_EraseCheck(0xFC00, 1024) = 0"}
            << QStringList{"Program memory is blank!\nThe device has no data memory."} << "Blank check succeeded!";
        QTest::newRow("write") << &CTarvonDlg::OnWrite << true << QStringList{write, verify} << QStringList{}
                               << "Write succeeded!";
        QTest::newRow("verify") << &CTarvonDlg::OnVerify << true << QStringList{verify}
                                << QStringList{"Program memory verification SUCEEDED!\n"} << "Verify succeeded!";
        QTest::newRow("read") << &CTarvonDlg::OnRead << true << QStringList{read} << QStringList{}
                              << "Read succeeded!";
        QTest::newRow("read, data ticked alone")
            << &CTarvonDlg::OnRead << false << QStringList{} << QStringList{}
            << "Nothing read: no memory is ticked beside Read.";
        // The calls are compared as an ordered list, so this row also fixes the sequence erase,
        // write, verify. Its erase passes 2 where the plain Erase command passes 1.
        QTest::newRow("quick & easy") << &CTarvonDlg::OnQuickEasy << true
                                      << QStringList{"MSP430_Erase(2, 0xFFFE, 2) = 0", write, verify}
                                      << QStringList{} << "Quick & Easy succeeded!";
    }

    void everyCommandWorksOnTheProgramMemoryAlone()
    {
        QFETCH(Command, command);
        QFETCH(bool, bProgTicked);
        QFETCH(QStringList, calls);
        QFETCH(QStringList, boxes);
        QFETCH(QString, status);
        TargetFixture f(std::nullopt, true, false, kDatabase.constData());
        ChooseFr2100(f);
        // Ticked out of habit: they count for nothing on this part.
        for (const char* pszId : kDataTicks)
            f.Check(pszId, true);
        // The program ticks of all four commands move together, so one flag per row serves
        // whichever command the row names.
        for (const char* pszId : {"1022", "1023", "1024", "1040"})
            f.Check(pszId, bProgTicked);
        // Forget comes after the setup, so the boxes and calls compared below are those of the
        // command alone.
        f.Forget();

        (f.dlg.get()->*command)();

        QCOMPARE(f.Boxes(), boxes);
        // Calls that touch no memory, such as opening and closing the probe, are filtered out.
        // Each remaining entry is compared with its arguments and result.
        QCOMPARE(f.Trace().filter(QRegularExpression("^MSP430_(Memory|Erase|EraseCheck|VerifyMem)\\(")), calls);
        QCOMPARE(f.dlg->m_statusStatic->text(), status);
    }

    void aFileLoadsAndSavesTheCodeAlone()
    {
        TargetFixture f(std::nullopt, true, false, kDatabase.constData());
        ChooseFr2100(f);
        // Two records of 16 bytes, at 0x1800 and at 0xFC00. The first checksum: 0x10 + 0x18 + 0x78
        // (the sum of 0 to 15) = 0xA0, whose two's complement is 0x60. Address 0x1800 is also
        // where the empty range starts, so a bounds check off by one would show here.
        f.WriteFile("both.hex", ":10180000000102030405060708090A0B0C0D0E0F60\r\n"
                                ":10FC0000000102030405060708090A0B0C0D0E0F7C\r\n"
                                ":00000001FF\r\n");
        f.Forget();
        // The information bytes have nowhere to go; the user goes on.
        f.services.boxes.answers = {msgbox::Answer::Yes};
        f.services.openNames = {f.Path("both.hex")};
        f.dlg->OnFileOpen();
        QCOMPARE(f.Boxes(), (QStringList{"Found data at address unavailable in the device!\nContinue processing file?",
                                         "16 bytes of the file lie outside the device's memory (the first at "
                                         "0x1800) and were NOT loaded!"}));
        // One byte more than the record holds is compared: the 0xFF after it shows that the rest
        // of the pane stayed blank.
        QCOMPARE(TargetFixture::Slice(TargetFixture::PaneBytes(f.dlg->m_progEdit), 0, 17),
                 (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0xFF}));

        f.Forget();
        f.services.saveNames = {f.Path("saved.hex")};
        f.dlg->OnFileSaveAs();
        QCOMPARE(f.Boxes(), QStringList());
        const QByteArray saved = f.ReadFile("saved.hex");
        // The code record comes back byte for byte, checksum included, while no 16-byte record at
        // 0x18xx may appear: the skipped information bytes must not return through the save.
        QVERIFY(saved.contains(":10FC0000000102030405060708090A0B0C0D0E0F7C\r\n"));
        QVERIFY(!saved.contains(":1018"));
        QVERIFY(saved.endsWith(":00000001FF\r\n"));
    }
};

// QTEST_MAIN supplies main(). The moc output is included below it because the Q_OBJECT class is
// defined in this source file and not in a header.
QTEST_MAIN(TestTargetNoInfo)
#include "tst_target_noinfo.moc"
