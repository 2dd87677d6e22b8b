// Tarvon through the serial boot loader library: the device path typed
// into the port box (and kept in settings.ini), and Quick & Easy, Read and
// Verify on the simulator's boot loader served on a real pseudo-terminal.

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

#include "bsl_server.h"
#include "target_fixture.h"
#include "targetloader.h"

namespace {

// The boot loader library in place of the default one for a test's life.
struct UseBootLoaderLibrary
{
    UseBootLoaderLibrary()
    {
        GetTargetOps();  // the default is loaded once per process; load ours after it
        LoadTargetLibrary(BSL_LIBRARY);
        qunsetenv("MSP430_BSL_PASSWORD");
    }
    ~UseBootLoaderLibrary()
    {
        LoadTargetLibrary(TargetLibraryPath());
        qunsetenv("MSP430_BSL_PASSWORD");
    }
};

// Typed, not chosen from the list: a device path is taken as it is.
void UsePort(TargetFixture& f, const bsl_server& server)
{
    QVERIFY(!server.path().empty());
    f.dlg->m_portCombo->setEditText(QString::fromStdString(server.path()));
    emit f.dlg->m_portCombo->lineEdit()->editingFinished();
    QCOMPARE(std::string(f.dlg->m_pszPort), server.path());
}

// A program with its reset vector in the panes; the data pane leaves the
// locked segment blank (the boot loader cannot write it).
Bytes Program(TargetFixture& f, int nMul)
{
    Bytes code = TargetFixture::Pattern(kCodeSize, nMul, 1);
    code[kCodeSize - 2] = 0x00;
    code[kCodeSize - 1] = 0xC0;
    Bytes info = TargetFixture::Pattern(kInfoSize, 3, 5);
    std::fill(info.begin() + (kCalStart - kInfoStart), info.end(), 0xFF);
    TargetFixture::SetPane(f.dlg->m_progEdit, code);
    TargetFixture::SetPane(f.dlg->m_dataEdit, info);
    return code;
}

Bytes Calibration(const Bytes& info)
{
    return TargetFixture::Slice(info, kCalStart - kInfoStart, kCalSize);
}

}  // namespace

class TestTargetBsl : public QObject
{
    Q_OBJECT

private slots:
    // The walk of a new user: a new G2553 (its loader locked, no password
    // given), the calibration kept as the first start ticks it. The locked
    // loader asks; "Erased chip" opens it and Quick & Easy programs the chip
    // with its calibration untouched. The password then follows what was
    // written: Read and Verify open the loader without a question.
    void aNewChipIsProgrammedOverTheBootLoaderKeepingItsCalibration()
    {
        const UseBootLoaderLibrary bsl;
        TargetFixture f(std::nullopt, true, true);
        QVERIFY(f.dlg->m_bCalibration);
        const bsl_server server(MSP430SIM_PATH, f.Path(".").toStdString(), {});
        UsePort(f, server);
        QVERIFY(f.dlg->m_bslPasswordButton && f.dlg->m_bslPasswordButton->isVisible());
        QVERIFY(!f.dlg->m_spyBiWireCheck->isVisible());
        const Bytes factory = f.Info();
        const Bytes code = Program(f, 7);
        f.Forget();

        f.services.choices = {0};  // Erased chip
        f.dlg->OnQuickEasy();

        QCOMPARE(f.services.choiceQuestions.size(), 1);
        QVERIFY(f.services.choiceQuestions[0].contains(
            "[Erased chip | Image file... | Erase all, calibration lost | Cancel]"));
        QVERIFY(f.services.choiceQuestions[0].contains("the calibration is LOST"));
        QCOMPARE(f.Boxes(), QStringList());
        QCOMPARE(f.dlg->m_strStatus, QString("Quick & Easy succeeded!"));
        QCOMPARE(f.Code(), code);
        QCOMPARE(Calibration(f.Info()), Calibration(factory));
        QCOMPARE(f.dlg->m_bslPasswordButton->text(), QString("Written image"));

        for (const char* pszBox : {"1023", "1026", "1040", "1041"})
            f.Check(pszBox, true);
        TargetFixture::SetPane(f.dlg->m_progEdit, Bytes(kCodeSize, 0xFF));
        f.Forget();
        f.dlg->OnRead();
        QCOMPARE(TargetFixture::PaneBytes(f.dlg->m_progEdit), code);
        f.dlg->OnVerify();
        QCOMPARE(f.services.choiceQuestions.size(), 1);
        QCOMPARE(f.Boxes(),
                 QStringList{"Program memory verification SUCEEDED!\nData memory verification SUCEEDED!"});
    }

    // A chip programmed in an earlier session: the image file opens its
    // loader with the calibration kept; erasing all opens it too, with the
    // calibration gone as the question said; Cancel sends nothing.
    void aProgrammedChipOpensWithItsImageFileOrByErasingAll_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("image file") << 1;
        QTest::newRow("erase all") << 2;
        QTest::newRow("cancel") << 3;
    }

    void aProgrammedChipOpensWithItsImageFileOrByErasingAll()
    {
        QFETCH(int, answer);
        const UseBootLoaderLibrary bsl;
        TargetFixture f(std::nullopt, true, true);
        const bsl_server server(MSP430SIM_PATH, f.Path(".").toStdString(), {});
        UsePort(f, server);
        // Programmed before: the chip holds an older program.
        const Bytes old = TargetFixture::Pattern(kCodeSize, 5, 2);
        f.ChangeChip([&](msp430sim::chip_state& chip) { chip.code = old; });
        const Bytes factory = f.Info();
        QByteArray vectors = "@FFE0\n";
        for (int i = kCodeSize - 32; i < kCodeSize; ++i)
            vectors += QByteArray::number(old[static_cast<size_t>(i)], 16).rightJustified(2, '0') + " ";
        f.WriteFile("old.txt", vectors + "\nq\n");
        const Bytes code = Program(f, 9);
        f.Forget();

        f.services.choices = {answer};
        f.services.openNames = {f.Path("old.txt")};
        f.dlg->OnQuickEasy();

        QCOMPARE(f.services.choiceQuestions.size(), 1);
        if (answer == 3)
        {
            QCOMPARE(f.Boxes(), QStringList{"Operation aborted by user!"});
            QCOMPARE(f.Code(), old);
            QCOMPARE(f.Info(), factory);
            return;
        }
        QCOMPARE(f.Boxes(), QStringList());
        QCOMPARE(f.Code(), code);
        if (answer == 1)
        {
            QCOMPARE(Calibration(f.Info()), Calibration(factory));
        }
        else
        {
            QCOMPARE(Calibration(f.Info()), Bytes(kCalSize, 0xFF));
        }
    }

    // A file that gives no vectors is refused before anything is sent.
    void aPasswordFileWithoutVectorsIsRefused()
    {
        const UseBootLoaderLibrary bsl;
        TargetFixture f;
        f.WriteFile("short.txt", "@C000\n01 02\nq\n");
        f.WriteFile("part.txt", "@FFF0\n01 02\nq\n");
        f.services.openNames = {f.Path("short.txt"), f.Path("part.txt")};
        QVERIFY(!f.dlg->ChooseBslPasswordFile());
        QVERIFY(!f.dlg->ChooseBslPasswordFile());
        QCOMPARE(f.Boxes().size(), 2);
        QVERIFY2(f.Boxes()[1].contains("does not hold all of the interrupt vectors"),
                 qPrintable(f.Boxes()[1]));
        QVERIFY2(f.Boxes()[0].contains("the interrupt vectors 0xFFE0-0xFFFF"), qPrintable(f.Boxes()[0]));
        QCOMPARE(f.dlg->m_bslPasswordButton->text(), QString("No password"));
    }

    // As the program starts it: the window is on the screen before the
    // start-up makes the choice, which still shows; a probe's window keeps
    // its SpyBiWire box there instead.
    void theChoiceShowsInAWindowAlreadyOnTheScreen()
    {
        {
            const UseBootLoaderLibrary bsl;
            TargetFixture f(std::nullopt, false);
            CTarvonDlg dlg;
            dlg.SetDialogServices(&f.services);
            dlg.show();
            dlg.OnInitDialog();
            QVERIFY(dlg.m_bslPasswordButton && dlg.m_bslPasswordButton->isVisible());
            QVERIFY(!dlg.m_spyBiWireCheck->isVisible());
        }
        TargetFixture probe;
        QVERIFY(!probe.dlg->m_bslPasswordButton);
        QVERIFY(probe.dlg->m_spyBiWireCheck->isVisible());
    }

    // The choice is kept for the session only, unless the user keeps it.
    void thePasswordChoiceIsSavedOnlyWhenKept()
    {
        const UseBootLoaderLibrary bsl;
        TargetFixture first;
        first.dlg->SetBslPassword(CTarvonDlg::BslPassword::File, first.Path("app.hex"));
        first.dlg->SaveSettings();
        QVERIFY(!first.ReadFile("settings.ini").contains(":BSLPASSWORD"));
        first.dlg->m_bslPasswordButton->menu()->findChild<QAction*>("bslKeep")->setChecked(true);
        first.dlg->SaveSettings();
        const QByteArray saved = first.ReadFile("settings.ini");
        QVERIFY(saved.contains("\r\n:BSLPASSWORD file " + first.Path("app.hex").toUtf8() + "\r\n"));

        TargetFixture second(saved);
        QCOMPARE(second.dlg->m_bslPasswordButton->text(), QString("app.hex"));
        QVERIFY(second.dlg->m_bKeepBslPassword);
    }

    // A typed path is kept in settings.ini after the list's index; anything
    // else typed into the box is no port and gives way to the list's choice.
    void aTypedDevicePathIsKeptAndOtherTextIsNot()
    {
        TargetFixture first;
        first.dlg->m_portCombo->setEditText("USB3");
        emit first.dlg->m_portCombo->lineEdit()->editingFinished();
        QCOMPARE(first.dlg->m_portCombo->currentText(), QString("USB"));
        QCOMPARE(QString(first.dlg->m_pszPort), QString("USB"));

        first.dlg->m_portCombo->setEditText("/dev/ttyUSB0");
        emit first.dlg->m_portCombo->lineEdit()->editingFinished();
        first.dlg->SaveSettings();
        const QByteArray saved = first.ReadFile("settings.ini");
        QVERIFY(saved.contains("\r\n:PORT 3\r\n:PORTPATH /dev/ttyUSB0\r\n"));

        TargetFixture second(saved);
        QCOMPARE(second.dlg->m_portCombo->currentText(), QString("/dev/ttyUSB0"));
        QCOMPARE(QString(second.dlg->m_pszPort), QString("/dev/ttyUSB0"));
        QCOMPARE(second.startupBoxes.size(), size_t(0));
    }
};

QTEST_MAIN(TestTargetBsl)
#include "tst_target_bsl.moc"
