// The library on its own thread: while a slow probe works, the dialog keeps
// handling events and painting, takes no input and cannot be closed; the
// command's texts, calls, boxes and outcome are those of a quick probe.
// MSP430SIM_DELAY_MS makes every simulated call take its time.

#include <QAbstractButton>
#include <QKeyEvent>
#include <QMenuBar>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <functional>
#include <new>
#include <set>

#include <csignal>
#include <unistd.h>

#include "librarythread.h"
#include "stopsignals.h"
#include "target_fixture.h"
#include "targetops.h"

namespace {

// Slow enough that timers fire and input arrives inside every call.
constexpr int kDelayMs = 40;

class SlowProbe
{
public:
    explicit SlowProbe(int nMs) { qputenv("MSP430SIM_DELAY_MS", QByteArray::number(nMs)); }
    ~SlowProbe() { qunsetenv("MSP430SIM_DELAY_MS"); }
};

// The threads the library was called from: the loaded table, with every
// call noted on its way through.
const TargetOps* g_pReal = nullptr;
std::set<QThread*> g_callers;

template <auto Member, typename... A>
auto Noted(A... args)
{
    g_callers.insert(QThread::currentThread());
    return ((*g_pReal).*Member)(args...);
}

TargetOps NotingOps(const TargetOps& real)
{
    g_pReal = &real;
    TargetOps ops = real;
    ops.Initialize = &Noted<&TargetOps::Initialize, char*, int32_t*>;
    ops.FET_FwUpdate = &Noted<&TargetOps::FET_FwUpdate, char*, MSP430_FwNotifyFunc, int32_t>;
    ops.GetExtVoltage = &Noted<&TargetOps::GetExtVoltage, int32_t*, int32_t*>;
    ops.GetCurVCCT = &Noted<&TargetOps::GetCurVCCT, int32_t*>;
    ops.VCC = &Noted<&TargetOps::VCC, int32_t>;
    ops.Configure = &Noted<&TargetOps::Configure, int32_t, int32_t>;
    ops.Identify = &Noted<&TargetOps::Identify, char*, int32_t, int32_t>;
    ops.Erase = &Noted<&TargetOps::Erase, int32_t, int32_t, int32_t>;
    ops.EraseCheck = &Noted<&TargetOps::EraseCheck, int32_t, int32_t>;
    ops.Memory = &Noted<&TargetOps::Memory, int32_t, char*, int32_t, int32_t>;
    ops.Reset = &Noted<&TargetOps::Reset, int32_t, int32_t, int32_t>;
    ops.Secure = &Noted<&TargetOps::Secure>;
    ops.Close = &Noted<&TargetOps::Close, int32_t>;
    ops.Error_Number = &Noted<&TargetOps::Error_Number>;
    ops.Error_String = &Noted<&TargetOps::Error_String, int32_t>;
    if (real.Run)
        ops.Run = &Noted<&TargetOps::Run, int32_t, int32_t>;
    return ops;
}

// Both panes filled and the calibration area on over the locked segment, as
// for a Quick & Easy that keeps the chip's calibration.
void SetUpCalibratedWrite(TargetFixture& f)
{
    TargetFixture::SetPane(f.dlg->m_progEdit, TargetFixture::Pattern(kCodeSize, 3, 5));
    TargetFixture::SetPane(f.dlg->m_dataEdit, TargetFixture::Pattern(kInfoSize, 5, 1));
    f.Check("1031", true);
    f.dlg->OnCalibrationEnable();
    f.dlg->m_calStartEdit->setText("10C0");
    f.dlg->m_calStopEdit->setText("10FF");
}

// A memory write that runs out of memory once, as a library call copying a
// large block might.
bool g_bThrowOnWrite = false;

int32_t ThrowingMemory(int32_t nAddress, char* pBuffer, int32_t nCount, int32_t nMode)
{
    if (nMode == MSP430_MEMORY_WRITE && g_bThrowOnWrite)
    {
        g_bThrowOnWrite = false;
        throw std::bad_alloc();
    }
    return g_pReal->Memory(nAddress, pBuffer, nCount, nMode);
}

// Boxes that note the thread they were shown on.
class NotingServices : public ScriptedDialogServices
{
public:
    msgbox::Answer Show(const std::string& text, const std::string& caption, msgbox::Buttons buttons,
                        msgbox::Icon icon) override
    {
        Note();
        return ScriptedDialogServices::Show(text, caption, buttons, icon);
    }
    void ShowError(const std::string& text, const std::string& detail) override
    {
        Note();
        ScriptedDialogServices::ShowError(text, detail);
    }
    int nBoxes = 0;
    int nOffGuiThread = 0;

private:
    void Note()
    {
        ++nBoxes;
        nOffGuiThread += QThread::currentThread() != qApp->thread() ? 1 : 0;
    }
};

// Everything a command leaves behind that the user or the chip can see.
struct Outcome
{
    std::vector<Shown> statuses;
    QStringList trace;
    QStringList boxes;
    QStringList details;
    Bytes code;
    Bytes info;
    Bytes prog;
    Bytes data;
    QString status;
    int progress = -1;
    bool connectionOpen = true;
};

struct Case
{
    const char* pszButton;
    std::function<void(TargetFixture&)> setup;
};

Outcome Collect(TargetFixture& f)
{
    Outcome out;
    out.statuses = f.Statuses();
    out.trace = f.Trace();
    out.boxes = f.Boxes();
    for (const ShownMessage& box : f.services.boxes.shown)
        out.details << QString::fromStdString(box.detail);
    out.code = f.Code();
    out.info = f.Info();
    out.prog = TargetFixture::PaneBytes(f.dlg->m_progEdit);
    out.data = TargetFixture::PaneBytes(f.dlg->m_dataEdit);
    out.status = f.dlg->m_strStatus;
    out.progress = f.dlg->m_progress->value();
    out.connectionOpen = f.Chip().last_connection.open;
    return out;
}

void CompareOutcomes(const Outcome& slow, const Outcome& quick)
{
    QCOMPARE(slow.statuses, quick.statuses);
    QCOMPARE(slow.trace, quick.trace);
    QCOMPARE(slow.boxes, quick.boxes);
    QCOMPARE(slow.details, quick.details);
    QVERIFY(slow.code == quick.code);
    QVERIFY(slow.info == quick.info);
    QVERIFY(slow.prog == quick.prog);
    QVERIFY(slow.data == quick.data);
    QCOMPARE(slow.status, quick.status);
    QCOMPARE(slow.progress, quick.progress);
    // Left open only where the command failed before its close.
    QCOMPARE(slow.connectionOpen, quick.connectionOpen);
}

}  // namespace

class TestTargetThread : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        SetTargetOps(nullptr);
        g_callers.clear();
    }

    void slowProbeChangesNothingButTheWait_data()
    {
        QTest::addColumn<int>("nCase");
        QTest::newRow("read both memories") << 0;
        QTest::newRow("quick and easy with calibration and serial") << 1;
        QTest::newRow("blank check") << 2;
        QTest::newRow("write failing half way") << 3;
    }

    // The same command against a quick and a slow probe, each on a fresh
    // chip: during the slow one timers fire, the dialog paints, every call
    // runs on one thread other than the dialog's, and the boxes of the
    // command are still asked on the dialog's thread.
    void slowProbeChangesNothingButTheWait()
    {
        QFETCH(int, nCase);
        const Case cases[] = {
            {"1003",
             [](TargetFixture& f) {
                 f.ChangeChip([](msp430sim::chip_state& chip) {
                     for (size_t i = 0; i < chip.code.size(); ++i)
                         chip.code[i] = static_cast<uint8_t>(i * 7 + 1);
                 });
                 f.Check("1040", true);
                 f.Check("1041", true);
             }},
            {"1021",
             [](TargetFixture& f) {
                 SetUpCalibratedWrite(f);
                 f.Check("1035", true);
                 f.dlg->OnSerializationEnable();
                 f.dlg->m_serAddrEdit->setText("C010");
                 f.dlg->m_serStartEdit->setText("100");
                 f.dlg->m_serEndEdit->setText("200");
                 f.dlg->m_serCurrentEdit->setText("150");
                 f.Check("1043", true);
                 f.Check("1045", true);
             }},
            {"1007", [](TargetFixture&) {}},
            {"1004",
             [](TargetFixture& f) {
                 TargetFixture::SetPane(f.dlg->m_progEdit, TargetFixture::Pattern(kCodeSize, 1, 0));
                 TargetFixture::SetPane(f.dlg->m_dataEdit, TargetFixture::Pattern(kInfoSize, 1, 0));
                 f.Check("1024", true);
                 f.Check("1027", true);
                 // The program memory is written, the data memory's write fails.
                 f.FailCall("MSP430_Memory", 2);
             }},
        };
        const Case& c = cases[nCase];

        Outcome quick;
        {
            TargetFixture f;
            c.setup(f);
            f.Forget();
            f.Click(c.pszButton);
            quick = Collect(f);
        }

        TargetFixture f;
        NotingServices services;
        f.dlg->SetDialogServices(&services);
        c.setup(f);
        f.Forget();
        const TargetOps noting = NotingOps(GetTargetOps());
        SetTargetOps(&noting);

        int nTicks = 0;
        int nPaints = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            if (!f.dlg->IsCommandRunning())
                return;
            ++nTicks;
            f.dlg->m_deviceCombo->update();
        });
        struct PaintCounter : QObject
        {
            int* pCount;
            const CTarvonDlg* pDlg;
            bool eventFilter(QObject*, QEvent* pEvent) override
            {
                if (pEvent->type() == QEvent::Paint && pDlg->IsCommandRunning())
                    ++*pCount;
                return false;
            }
        } painter;
        painter.pCount = &nPaints;
        painter.pDlg = f.dlg.get();
        f.dlg->m_deviceCombo->installEventFilter(&painter);
        ticker.start(5);
        {
            const SlowProbe slow(kDelayMs);
            f.Click(c.pszButton);
        }
        ticker.stop();
        f.dlg->m_deviceCombo->removeEventFilter(&painter);
        SetTargetOps(nullptr);

        // Collected from the fixture's own recorder; the boxes went to ours.
        f.services.boxes.shown = services.boxes.shown;
        CompareOutcomes(Collect(f), quick);
        QVERIFY(!f.dlg->IsCommandRunning());
        QVERIFY2(nTicks > 0, "no timer fired while the library worked");
        QVERIFY2(nPaints > 0, "the dialog did not paint while the library worked");
        QCOMPARE(g_callers.size(), size_t(1));
        QVERIFY(*g_callers.begin() != qApp->thread());
        QCOMPARE(services.nBoxes, int(quick.boxes.size()));
        QCOMPARE(services.nOffGuiThread, 0);
    }

    // Clicks, keys, menus and closing that reach the dialog while a command
    // runs are dropped: no second command, no changed box, the window stays
    // and the probe is closed at the end. Afterwards it takes input again.
    void inputAndClosingAreRefusedWhileACommandRuns()
    {
        TargetFixture f;
        f.Check("1040", true);
        f.Check("1041", true);
        f.Check("1022", true);
        f.Check("1025", true);
        f.Check("1024", false);
        f.Forget();

        QCheckBox* pSoftReset = f.dlg->findChild<QCheckBox*>("1042");
        const bool bSoftReset = pSoftReset->isChecked();
        int nTries = 0;
        QString strRefusedClose;
        QTimer intruder;
        QStringList statusesAfterRefusal;
        QObject::connect(&intruder, &QTimer::timeout, [&] {
            if (f.dlg->IsCommandRunning() && nTries > 0)
                statusesAfterRefusal << f.dlg->m_strStatus;
            if (!f.dlg->IsCommandRunning() || nTries > 0)
                return;
            ++nTries;
            f.Click("1005");  // Erase
            f.Click("1004");  // Write
            QTest::mouseClick(pSoftReset, Qt::LeftButton);
            QTest::keyClick(f.dlg->m_deviceCombo, Qt::Key_F7);
            QTest::keyClick(f.dlg->m_deviceCombo, Qt::Key_Down);
            f.dlg->close();
            strRefusedClose = f.dlg->m_strStatus;
        });
        const int nDevice = f.dlg->m_deviceCombo->currentIndex();
        intruder.start(5);
        {
            const SlowProbe slow(kDelayMs);
            f.Click("1003");  // Read
        }
        intruder.stop();

        QCOMPARE(nTries, 1);
        QVERIFY(f.dlg->isVisible());
        // The refused close said why, in the status line.
        QCOMPARE(strRefusedClose,
                 QString("Not closed: a command is running. Close the window again when it has ended."));
        // It stays while the command's steps go on, until the result.
        statusesAfterRefusal.removeAll(strRefusedClose);
        QCOMPARE(statusesAfterRefusal, QStringList());
        QCOMPARE(pSoftReset->isChecked(), bSoftReset);
        QCOMPARE(f.dlg->m_deviceCombo->currentIndex(), nDevice);
        // Exactly one Read: one connection, two reads, no erase, no write.
        QCOMPARE(f.Calls("MSP430_Initialize").size(), 1);
        QCOMPARE(f.Calls("MSP430_Erase").size(), 0);
        QCOMPARE(f.Calls("MSP430_Memory"),
                 QStringList({"MSP430_Memory(0xC000, 16384, 1) = 0", "MSP430_Memory(0x1000, 256, 1) = 0"}));
        QCOMPARE(f.Calls("MSP430_Close"), QStringList({"MSP430_Close(0) = 0"}));
        QVERIFY(!f.Chip().last_connection.open);
        QCOMPARE(f.dlg->m_strStatus, QString("Read succeeded!"));

        // The command is over: the same input works again.
        QTest::mouseClick(pSoftReset, Qt::LeftButton);
        QCOMPARE(pSoftReset->isChecked(), !bSoftReset);
        f.dlg->close();
        QVERIFY(!f.dlg->isVisible());
    }

    // A command cannot start inside another, whatever calls its handler.
    void aCommandDoesNotStartInsideAnother()
    {
        TargetFixture f;
        f.Check("1040", true);
        f.Forget();
        int nNested = 0;
        QTimer nester;
        QObject::connect(&nester, &QTimer::timeout, [&] {
            if (f.dlg->IsCommandRunning() && nNested == 0)
            {
                ++nNested;
                f.dlg->OnErase();
                f.dlg->OnQuickEasy();
            }
        });
        nester.start(5);
        {
            const SlowProbe slow(kDelayMs);
            f.dlg->OnRead();
        }
        nester.stop();
        QCOMPARE(nNested, 1);
        QCOMPARE(f.Calls("MSP430_Initialize").size(), 1);
        QCOMPARE(f.Calls("MSP430_Erase").size(), 0);
        QCOMPARE(f.dlg->m_strStatus, QString("Read succeeded!"));
    }

    // A command whose call throws stops like a failed step: the calibration
    // bytes go back, the connection is closed, the box says why, and the
    // dialog takes the next command.
    void aThrowingCommandStopsLikeAFailedStep()
    {
        TargetFixture f;
        f.ChangeChip([](msp430sim::chip_state& chip) {
            for (size_t i = 0xC0; i < chip.info.size(); ++i)
                chip.info[i] = static_cast<uint8_t>(i ^ 0x5A);
        });
        const Bytes calibration = TargetFixture::Slice(f.Info(), 0xC0, 0x40);
        SetUpCalibratedWrite(f);
        f.Forget();
        TargetOps ops = GetTargetOps();
        g_pReal = &GetTargetOps();
        ops.Memory = &ThrowingMemory;
        SetTargetOps(&ops);
        g_bThrowOnWrite = true;

        f.Click("1021");

        QVERIFY(!g_bThrowOnWrite);
        QVERIFY(!f.dlg->IsCommandRunning());
        QCOMPARE(f.Calls("MSP430_Erase").size(), 1);
        QCOMPARE(f.Calls("MSP430_Close").size(), 1);
        QCOMPARE(TargetFixture::Slice(f.Info(), 0xC0, 0x40), calibration);
        const QStringList boxes = f.Boxes();
        QVERIFY2(boxes.contains("Command stopped!"), qPrintable(boxes.join('|')));
        QCOMPARE(f.dlg->m_strStatus, QString("Ready!"));

        // The next command runs as usual.
        f.Forget();
        f.Check("1040", true);
        f.Click("1003");
        QCOMPARE(f.Boxes(), QStringList());
        QCOMPARE(f.dlg->m_strStatus, QString("Read succeeded!"));
    }

    // A logout's TERM during Quick & Easy: the running call completes, the
    // command stops as a failed step would (the box says why, the
    // calibration goes back, the probe is let go), a second signal cuts
    // nothing short, and the dialog closes. A signal during the code write
    // keeps the information write from following it.
    void aStopSignalEndsTheCommandLikeAFailedStepThenTheDialog_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("writes");
        const QString restore = "MSP430_Memory(0x10C0, 64, 0) = 0";
        QTest::newRow("during the erase") << "Erasing all memories..." << QStringList{restore};
        QTest::newRow("during the code write") << "Writing to code flash memory..."
                                               << QStringList{"MSP430_Memory(0xC000, 16384, 0) = 0", restore};
    }

    void aStopSignalEndsTheCommandLikeAFailedStepThenTheDialog()
    {
        QFETCH(QString, status);
        QFETCH(QStringList, writes);
        TargetFixture f;
        f.ChangeChip([](msp430sim::chip_state& chip) {
            for (size_t i = 0xC0; i < chip.info.size(); ++i)
                chip.info[i] = static_cast<uint8_t>(i ^ 0xA5);
        });
        const Bytes calibration = TargetFixture::Slice(f.Info(), 0xC0, 0x40);
        SetUpCalibratedWrite(f);
        f.Forget();
        const SlowProbe slow(kDelayMs);
        const CStopSignals stopSignals([&f](int nSignal) { f.dlg->OnStopSignal(nSignal); });
        bool bSent = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (bSent || f.dlg->m_strStatus != status)
                return;
            bSent = true;
            ::kill(getpid(), SIGTERM);
            ::kill(getpid(), SIGHUP);
        });
        watch.start(5);

        f.Click("1021");
        watch.stop();

        QVERIFY(bSent);
        QCOMPARE(f.dlg->StopSignal(), SIGTERM);
        QVERIFY(!f.dlg->IsCommandRunning());
        QCOMPARE(f.Calls("MSP430_Erase").size(), 1);
        QCOMPARE(f.Calls("MSP430_Memory").filter(", 0) = "), writes);
        QCOMPARE(f.Calls("MSP430_Close").size(), 1);
        QCOMPARE(TargetFixture::Slice(f.Info(), 0xC0, 0x40), calibration);
        const QStringList boxes = f.Boxes();
        QVERIFY2(boxes.contains("Stopped by SIGTERM."), qPrintable(boxes.join('|')));
        QVERIFY2(boxes.contains("Calibration data restored."), qPrintable(boxes.join('|')));
        QTRY_VERIFY(!f.dlg->isVisible());
    }

    // What a call throws on the library's thread reaches its caller, and the
    // thread takes the next call as before.
    void aThrowingCallReachesItsCaller()
    {
        CLibraryThread library;
        QThread* pWorker = nullptr;
        bool bCaught = false;
        try
        {
            library.Run([&]() -> int {
                pWorker = QThread::currentThread();
                throw std::bad_alloc();
            });
        }
        catch (const std::bad_alloc&)
        {
            bCaught = true;
        }
        QVERIFY(bCaught);
        QVERIFY(pWorker != nullptr && pWorker != QThread::currentThread());
        QVERIFY(!library.IsRunning());
        QCOMPARE(library.Run([] { return 7; }), 7);
    }
};

QTEST_MAIN(TestTargetThread)
#include "tst_target_thread.moc"
