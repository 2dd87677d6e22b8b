// Tarvon through the serial boot loader library: the device path typed
// into the port box (and kept in settings.ini), and Quick & Easy, Read and
// Verify on the simulator's boot loader served on a real pseudo-terminal.

#include <QLineEdit>

#include "bsl_server.h"
#include "target_fixture.h"
#include "targetloader.h"

class TestTargetBsl : public QObject
{
    Q_OBJECT

private slots:
    void quickAndEasyReadAndVerifyOverTheBootLoader()
    {
        struct UseBootLoaderLibrary
        {
            UseBootLoaderLibrary()
            {
                GetTargetOps();  // the default is loaded once per process; load ours after it
                LoadTargetLibrary(BSL_LIBRARY);
            }
            ~UseBootLoaderLibrary() { LoadTargetLibrary(TargetLibraryPath()); }
        } bsl;
        QVERIFY(LoadedTargetIsBootLoader());

        TargetFixture f;
        bsl_server server(MSP430SIM_PATH, f.Path(".").toStdString(), {});
        QVERIFY(!server.path().empty());
        // The library keeps the vectors it wrote in the configuration folder: the test's own.
        qputenv("XDG_CONFIG_HOME", f.Path("config").toLocal8Bit());

        // Typed, not chosen from the list: a device path is taken as it is.
        f.dlg->m_portCombo->setEditText(QString::fromStdString(server.path()));
        emit f.dlg->m_portCombo->lineEdit()->editingFinished();
        QCOMPARE(f.dlg->m_portCombo->currentText(), QString::fromStdString(server.path()));
        QCOMPARE(std::string(f.dlg->m_pszPort), server.path());

        Bytes code = TargetFixture::Pattern(kCodeSize, 7, 1);
        code[kCodeSize - 2] = 0x00;  // the reset vector: the code's start
        code[kCodeSize - 1] = 0xC0;
        // The boot loader cannot write the locked segment: the pane leaves it blank.
        Bytes info = TargetFixture::Pattern(kInfoSize, 3, 5);
        std::fill(info.begin() + (kCalStart - kInfoStart), info.end(), 0xFF);
        TargetFixture::SetPane(f.dlg->m_progEdit, code);
        TargetFixture::SetPane(f.dlg->m_dataEdit, info);
        f.Forget();

        // A new chip: the erase that Quick & Easy starts with opens the loader.
        f.dlg->OnQuickEasy();
        QCOMPARE(f.Boxes(), QStringList());
        QCOMPARE(f.StatusTexts().last(), QString("Quick & Easy succeeded!"));
        QCOMPARE(f.Code(), code);
        QCOMPARE(f.Info(), info);

        // Programmed and locked again: Read needs the password, which the
        // error box says how to give; with it the chip reads back and verifies.
        for (const char* pszBox : {"1023", "1026", "1040", "1041"})
            f.Check(pszBox, true);
        TargetFixture::SetPane(f.dlg->m_progEdit, Bytes(kCodeSize, 0xFF));
        f.dlg->OnRead();
        QCOMPARE(f.Boxes().size(), 1);
        QVERIFY(QString::fromStdString(f.services.boxes.shown[0].detail).contains("MSP430_BSL_PASSWORD"));
        f.Forget();

        QString strVectors;
        for (int i = kCodeSize - 32; i < kCodeSize; ++i)
            strVectors += QString("%1").arg(code[static_cast<size_t>(i)], 2, 16, QChar('0'));
        qputenv("MSP430_BSL_PASSWORD", strVectors.toLatin1());
        f.dlg->OnRead();
        QCOMPARE(TargetFixture::PaneBytes(f.dlg->m_progEdit), code);
        f.dlg->OnVerify();
        qunsetenv("MSP430_BSL_PASSWORD");
        qunsetenv("XDG_CONFIG_HOME");
        QCOMPARE(f.Boxes(),
                 QStringList{"Program memory verification SUCEEDED!\nData memory verification SUCEEDED!"});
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
