// The target object's steps one by one against the simulated probe and
// chip: connecting under each supply state and probe firmware, the latch,
// calibration ranges, verification results, and the progress bar's steps.

#include <QComboBox>
#include <QProcess>
#include <QTest>

#include "target_error.h"
#include "target_fixture.h"
#include "targetops.h"

namespace {

// A probe that reports a supply state the library does not define.
int32_t StrangeSupply(int32_t* pVoltage, int32_t* pState)
{
    *pVoltage = 0;
    *pState = 40;
    // The call itself succeeds, so it is the state value that Connect has to reject, not a failed
    // call.
    return 0;
}

}  // namespace

// Most tests call the target object directly rather than through a dialog command. Its steps
// return true on failure, so a negated call means success. A failed step sets a latch that makes
// the later steps fail without doing anything until ShowReady clears it. Forget drops the records
// of the setup, and often of a first Connect, so the expected lists hold just the step under test.
class TestTargetSteps : public QObject
{
    Q_OBJECT

private slots:
    void connectFollowsTheSupplyState_data()
    {
        QTest::addColumn<int>("nSupply");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("error");
        using K = msp430sim::supply_kind;
        // The one state in which the probe has to power the board, and so the one row with a VCC
        // call.
        QTest::newRow("none: the probe supplies 3000 mV")
            << int(K::none) << QStringList{"MSP430_GetExtVoltage() = 0", "MSP430_VCC(3000) = 0"} << QString();
        QTest::newRow("in range: own supply")
            << int(K::ok) << QStringList{"MSP430_GetExtVoltage() = 0"} << QString();
        QTest::newRow("too low") << int(K::low) << QStringList{"MSP430_GetExtVoltage() = 0"}
                                 << "Detected power supply is too low!";
        QTest::newRow("too high") << int(K::high) << QStringList{"MSP430_GetExtVoltage() = 0"}
                                  << "Detected power supply is too high!";
    }

    void connectFollowsTheSupplyState()
    {
        QFETCH(int, nSupply);
        QFETCH(QStringList, calls);
        QFETCH(QString, error);
        TargetFixture f;
        f.ChangeChip([&](msp430sim::chip_state& chip) { chip.supply = msp430sim::supply_kind(nSupply); });
        f.Forget();

        const bool bFailed = f.dlg->m_pTarget->Connect("USB", false);

        QCOMPARE(bFailed, !error.isEmpty());
        QCOMPARE(f.Trace().filter(QRegularExpression("GetExtVoltage|VCC")), calls);
        QCOMPARE(f.Boxes(), error.isEmpty() ? QStringList() : QStringList{error});
        // The two lines are the open and the supply query. Unlike a failed call, a supply out of
        // range makes no request for the library's error number.
        if (!error.isEmpty())
            QCOMPARE(f.Trace().size(), 2);  // nothing after the power step
        // With any supply on the board, even one out of range, the probe's own output must stay at
        // 0.
        QCOMPARE(f.Chip().probe_vcc, nSupply == int(msp430sim::supply_kind::none) ? 3000 : 0);
    }

    void anUndefinedSupplyStateIsAnUnknownError()
    {
        TargetFixture f;
        TargetOps ops = GetTargetOps();
        // Just this entry is replaced; the other calls still reach the simulator.
        ops.GetExtVoltage = StrangeSupply;
        SetTargetOps(&ops);
        f.Forget();

        const bool bFailed = f.dlg->m_pTarget->Connect("USB", false);
        // Restored before the checks, because a failing check returns from the test and would
        // leave the replaced table in use for the next one.
        SetTargetOps(nullptr);

        QVERIFY(bFailed);
        QCOMPARE(f.Boxes(), QStringList{"Unknown error!"});
        // StrangeSupply writes no trace line, so the open is the last call seen; nothing may
        // follow the unknown state.
        QCOMPARE(f.Trace(), QStringList{"MSP430_Initialize(\"USB\") = 0"});
    }

    void outdatedProbeFirmwareIsUpdatedFirst()
    {
        TargetFixture f;
        f.ChangeChip([](msp430sim::chip_state& chip) { chip.firmware_current = false; });
        f.Forget();

        QVERIFY(!f.dlg->m_pTarget->Connect("USB", true));

        QCOMPARE(f.StatusTexts(),
                 (QStringList{"Initializing...", "Updating programmer firmware...", "Setting power souce...",
                              "Configuring interface...", "Identifying target device...", "Configuring..."}));
        // The update must come straight after the open, before the supply or the interface is
        // touched.
        QCOMPARE(f.Trace().mid(0, 2),
                 (QStringList{"MSP430_Initialize(\"USB\") = 0", "MSP430_FET_FwUpdate() = 0"}));
        QCOMPARE(f.Calls("MSP430_Configure").value(0), QString("MSP430_Configure(8, 1) = 0"));
        QVERIFY(f.Chip().firmware_current);
    }

    void eachConnectFailureHasItsMessage_data()
    {
        // nCall picks which call of the operation fails. Connect calls Configure three times with
        // a different message for each, so those rows fail the first, second and third call in
        // turn.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("nCall");
        QTest::addColumn<QString>("message");
        QTest::newRow("open") << "MSP430_Initialize" << 1 << "Cannot connect to programmer!";
        QTest::newRow("supply state")
            << "MSP430_GetExtVoltage" << 1 << "Cannot get power state of target board";
        QTest::newRow("supply") << "MSP430_VCC" << 1 << "Cannot set power for target board";
        QTest::newRow("interface") << "MSP430_Configure" << 1
                                   << "Cannot configure interface with target device!";
        QTest::newRow("open device") << "MSP430_OpenDevice" << 1 << "Cannot identify target device!";
        QTest::newRow("device record") << "MSP430_GetFoundDevice" << 1 << "Cannot identify target device!";
        QTest::newRow("verification") << "MSP430_Configure" << 2 << "Error configuring programmer!";
        QTest::newRow("unlock") << "MSP430_Configure" << 3 << "Error unlocking flash memory!";
    }

    void eachConnectFailureHasItsMessage()
    {
        QFETCH(QString, operation);
        QFETCH(int, nCall);
        QFETCH(QString, message);
        TargetFixture f;
        f.FailCall(operation.toStdString(), nCall);
        f.Forget();

        QVERIFY(f.dlg->m_pTarget->Connect("USB", false));

        QCOMPARE(f.Boxes(), QStringList{message});
        // The failed call, then the library's reason for the box.
        const QStringList trace = f.Trace();
        // The result is part of the pattern because earlier calls of the same operation may have
        // succeeded: in the unlock row two Configure lines end in 0 and the third in -1.
        QVERIFY(trace.filter(QRegularExpression("^" + operation + "\\(.* = -1$")).size() >= 1);
        // These are the last two lines of the trace, so Connect does not close the probe itself
        // after a failure.
        QCOMPARE(trace.value(trace.size() - 2), QString("MSP430_Error_Number() = 35"));
        QVERIFY(trace.last().startsWith("MSP430_Error_String(35) = "));
        // Only a failed open adds advice on reaching the probe; the other failures show the
        // library's text alone.
        const QString advice = operation == "MSP430_Initialize"
                                   ? "\n" + QString::fromStdString(ProbeOpenAdvice(true))
                                   : QString();
        QCOMPARE(QString::fromStdString(f.services.boxes.shown[0].detail), f.LibraryText(35) + advice);
        QCOMPARE(f.dlg->m_strStatus, QString("Error occured!"));
        // Steps before the failure have moved the bar, so the error must set it back to 0.
        QCOMPARE(f.dlg->m_progress->value(), 0);
        QVERIFY(f.dlg->m_pTarget->HasError());
    }

    void theLatchSkipsEveryStepSilently()
    {
        TargetFixture f;
        f.FailCall("MSP430_Initialize");
        CTarget& target = *f.dlg->m_pTarget;
        // This failure sets the latch that the calls below run into.
        QVERIFY(target.Connect("USB", false));
        f.Forget();
        const QString strStatus = f.dlg->m_strStatus;

        bool bProgBlank = false;
        bool bDataBlank = false;
        // Both flags start as true, so a skipped Verify that reported a mismatch would show up at
        // the end.
        bool bProgMatch = true;
        bool bDataMatch = true;
        std::unique_ptr<uint8_t[]> pCal;
        uint8_t byte = 0;
        QVERIFY(target.Connect("USB", false));
        QVERIFY(target.Erase(true, true));
        QVERIFY(target.BlankCheck(bProgBlank, bDataBlank));
        QVERIFY(target.ReadCalibration(kCalStart, kCalStart + 1, pCal));
        QVERIFY(target.WriteCalibration(kCalStart, kCalStart, &byte));
        QVERIFY(target.ReadMemory(f.dlg->m_progEdit.m_pData, f.dlg->m_dataEdit.m_pData));
        QVERIFY(target.Verify(f.dlg->m_progEdit.m_pData, f.dlg->m_dataEdit.m_pData, bProgMatch, bDataMatch));
        QVERIFY(target.WriteMemory(f.dlg->m_progEdit.m_pData, f.dlg->m_dataEdit.m_pData));
        QVERIFY(target.Reset(1, true));
        QVERIFY(target.Close());

        QCOMPARE(f.Trace(), QStringList());
        QCOMPARE(f.Boxes(), QStringList());
        QCOMPARE(f.Statuses(), std::vector<Shown>());
        QCOMPARE(f.dlg->m_strStatus, strStatus);
        // The pointer is still null because the skipped read allocates nothing; a caller must look
        // at the result before using it.
        QVERIFY(!pCal);
        QVERIFY(bProgMatch && bDataMatch);

        // Only the ready state clears it.
        f.dlg->ShowReady();
        QVERIFY(!target.HasError());
        // The injected failure was used up by the first Connect, so this one succeeds once the
        // latch is cleared.
        QVERIFY(!target.Connect("USB", false));
    }

    void eraseOfBothNeverUsesTheDataWindow()
    {
        TargetFixture f;
        // A data pane without a range: erasing both memories still erases all flash.
        f.dlg->m_dataEdit.SetRange(1, 0);
        QVERIFY(!f.dlg->m_pTarget->Connect("USB", false));
        f.Forget();

        QVERIFY(!f.dlg->m_pTarget->Erase(true, true));
        // A single call covers both memories, and its address owes nothing to the data pane's
        // range of 1 to 0.
        QCOMPARE(f.Trace(), QStringList{"MSP430_Erase(2, 0xFFFE, 2) = 0"});

        f.Forget();
        // With neither memory chosen the step succeeds without a call or a status text.
        QVERIFY(!f.dlg->m_pTarget->Erase(false, false));
        QCOMPARE(f.Trace(), QStringList());
        QCOMPARE(f.Statuses(), std::vector<Shown>());
    }

    void calibrationRangesMustLieInOneWindow_data()
    {
        QTest::addColumn<int>("nFirst");
        QTest::addColumn<int>("nLast");
        QTest::addColumn<QStringList>("calls");
        // Both ends are inclusive: 0x10C0 to 0x10FF is 64 bytes.
        QTest::newRow("factory calibration")
            << kCalStart << kCalStart + kCalSize - 1 << QStringList{"MSP430_Memory(0x10C0, 64, 1) = 0"};
        // 0xFFFE - 0xFF00 + 1 = 255 bytes, one short of the end of the code memory.
        QTest::newRow("ends before the window's end")
            << 0xFF00 << 0xFFFE << QStringList{"MSP430_Memory(0xFF00, 255, 1) = 0"};
        // The information memory ends at 0x10FF, so the last address is one too far.
        QTest::newRow("passes the window's end") << 0x10F0 << 0x1100 << QStringList();
        // Each end lies in a valid window, but not in the same one, so checking the ends
        // separately would not be enough.
        QTest::newRow("straddles both windows") << 0x10F0 << 0xC010 << QStringList();
        // Reversed by one, which would give a length of 0.
        QTest::newRow("first after last") << 0x10C1 << 0x10C0 << QStringList();
    }

    void calibrationRangesMustLieInOneWindow()
    {
        QFETCH(int, nFirst);
        QFETCH(int, nLast);
        QFETCH(QStringList, calls);
        TargetFixture f;
        QVERIFY(!f.dlg->m_pTarget->Connect("USB", false));
        f.Forget();

        std::unique_ptr<uint8_t[]> pCal;
        const bool bFailed = f.dlg->m_pTarget->ReadCalibration(nFirst, nLast, pCal);

        // An empty list of calls also stands for the expected failure: a bad range is refused
        // before the library is called.
        QCOMPARE(bFailed, calls.isEmpty());
        QCOMPARE(f.Trace(), calls);
        // The status text appears before the range is checked, so refused ranges show it too.
        QCOMPARE(f.StatusTexts().value(0), QString("Reading calibration data..."));
        QCOMPARE(f.Boxes(), calls.isEmpty() ? QStringList{"Error reading calibration data!"} : QStringList());
        if (!bFailed)
        {
            // The address decides which memory to compare with. For 0x10C0 the slice starts at
            // 0x10C0 - 0x1000 = 0xC0 in the information memory; for 0xFF00 it starts at 0x3F00 in
            // the code memory.
            const Bytes chip = nFirst < kCodeStart ? f.Info() : f.Code();
            const int nBase = nFirst < kCodeStart ? kInfoStart : kCodeStart;
            QCOMPARE(Bytes(pCal.get(), pCal.get() + (nLast - nFirst + 1)),
                     TargetFixture::Slice(chip, nFirst - nBase, nLast - nFirst + 1));
        }
    }

    void writeCalibrationWithoutBytesFails()
    {
        TargetFixture f;
        QVERIFY(!f.dlg->m_pTarget->Connect("USB", false));
        f.Forget();
        // The range is valid, so the null pointer alone causes the failure, and it is caught
        // before any library call.
        QVERIFY(f.dlg->m_pTarget->WriteCalibration(kCalStart, kCalStart + 1, nullptr));
        QCOMPARE(f.Boxes(), QStringList{"Could not write calibration data!"});
        QCOMPARE(f.Trace(), QStringList());
    }

    void verifyLeavesTheFlagOfAMissingImageAlone()
    {
        TargetFixture f;
        QVERIFY(!f.dlg->m_pTarget->Connect("USB", false));
        f.Forget();

        // Starts as false, so the true found afterwards must have been set by Verify.
        bool bProgMatch = false;
        bool bDataMatch = true;
        QVERIFY(!f.dlg->m_pTarget->Verify(f.dlg->m_progEdit.m_pData, nullptr, bProgMatch, bDataMatch));
        QVERIFY(bProgMatch);
        QVERIFY(bDataMatch);
        // No call for the data memory: a null image means that memory is not compared at all.
        QCOMPARE(f.Trace(), QStringList{"MSP430_VerifyMem(0xC000, 16384) = 0"});

        // Neither image: the status is still shown once.
        f.Forget();
        QVERIFY(!f.dlg->m_pTarget->Verify(nullptr, nullptr, bProgMatch, bDataMatch));
        QCOMPARE(f.StatusTexts(), QStringList{"Verifying flash memories..."});
        QCOMPARE(f.Trace(), QStringList());
    }

    void theProgressBarStepsByTenAndWraps()
    {
        TargetFixture f;
        f.dlg->ShowReady();
        for (int i = 0; i < 5; ++i)
            f.dlg->SetStatus("step");
        // Five steps of ten from the 0 that ShowReady leaves.
        QCOMPARE(f.dlg->m_progress->value(), 50);
        for (int i = 0; i < 5; ++i)
            f.dlg->SetStatus("step");
        QCOMPARE(f.dlg->m_progress->value(), 100);
        f.dlg->SetStatus("past the end");
        // The eleventh step starts a new round at 10, neither staying at 100 nor showing 0 first.
        QCOMPARE(f.dlg->m_progress->value(), 10);
        QCOMPARE(f.dlg->m_statusStatic->text(), QString("past the end"));
    }

    void theLibraryLoadFailureIsTheConnectError()
    {
        // Run in a child so the process's loaded table stays the simulator's.
        if (qEnvironmentVariableIsSet("TST_TARGET_STEPS_MISSING_LIBRARY"))
        {
            GetTargetOps();  // loads the named library before the fixture clears the name
            TargetFixture f;
            f.Forget();
            QVERIFY(f.dlg->m_pTarget->Connect("USB", false));
            QCOMPARE(f.Boxes(), QStringList{"Cannot connect to programmer!"});
            return;
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The marker sends the child into the branch above; without it the child would start a
        // child of its own, and so on.
        env.insert("TST_TARGET_STEPS_MISSING_LIBRARY", "1");
        env.insert("MSP430_TARGET_LIBRARY", "/nonexistent/libmsp430.so");
        child.setProcessEnvironment(env);
        // The argument is the test function's name, which makes Qt Test run that one alone in the
        // child.
        child.start(QCoreApplication::applicationFilePath(), {"theLibraryLoadFailureIsTheConnectError"});
        QVERIFY(child.waitForFinished(60000));
        // Qt Test's exit code is 0 when no test failed; otherwise the child's output becomes this
        // test's message, as its own checks are not seen here.
        QVERIFY2(child.exitCode() == 0, child.readAllStandardOutput().constData());
    }
};

QTEST_MAIN(TestTargetSteps)
#include "tst_target_steps.moc"
