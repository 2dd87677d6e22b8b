// Tarvon against the vendor's own library with no probe attached: the
// command fails at its first step with the connect box, whose detail is the
// library's text for its own error (never empty, never "no error"), and the
// window says nothing of a simulated probe.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "scripted_dialog_services.h"
#include "targetops.h"
#include "tarvondlg.h"

class TestTargetVendor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QByteArray(VENDOR_LIBRARY).isEmpty() || !QFile::exists(VENDOR_LIBRARY))
        {
            const char* pszCi = std::getenv("CI");
            if (pszCi != nullptr && std::strcmp(pszCi, "true") == 0)
                QFAIL("CI=true, but the vendor's library was not built (ZELKON_VENDOR_LIBRARY)");
            QSKIP("SKIPPED: the vendor's library was not built (ZELKON_VENDOR_LIBRARY)");
        }
        qputenv("MSP430_TARGET_LIBRARY", VENDOR_LIBRARY);
        QVERIFY(m_dir.isValid());
        m_oldDir = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
        QFile database("tardev.ini");
        QVERIFY(database.open(QIODevice::WriteOnly));
        database.write(":MSP430G2553 0000C000 0000FFFF 00001000 000010FF\r\n");
    }

    void cleanupTestCase()
    {
        if (!m_oldDir.isEmpty())
            QDir::setCurrent(m_oldDir);
    }

    void eachCommandSaysNoProbeInTheLibrarysWords()
    {
        ScriptedDialogServices services;
        CTarvonDlg dlg;
        dlg.SetDialogServices(&services);
        dlg.OnInitDialog();
        QVERIFY(services.boxes.shown.empty());
        QVERIFY2(!dlg.windowTitle().contains("simulated"), qPrintable(dlg.windowTitle()));
        dlg.m_portCombo->setCurrentIndex(dlg.m_portCombo->findText("USB"));
        dlg.OnSelchangePort();
        dlg.m_deviceCombo->setCurrentIndex(dlg.m_deviceCombo->findText("MSP430G2553"));
        dlg.OnSelchangeDevice();
        dlg.findChild<QCheckBox*>("1022")->setChecked(true);  // erase code memory

        // The second command finds the library as the first left it: closed.
        for (int nRun = 0; nRun < 2; ++nRun)
        {
            services.boxes.shown.clear();
            dlg.OnErase();
            QVERIFY2(services.boxes.shown.size() == 1, qPrintable(dlg.m_statusStatic->text()));
            QCOMPARE(QString::fromStdString(services.boxes.shown[0].text), QString("Cannot connect to programmer!"));
            // The library's own word for "no probe": its Initialize fails with
            // 57 when none is attached (before the first Initialize it gives
            // one fixed text for every number, so it is asked only now).
            const QString strNoProbe = QString::fromUtf8(GetTargetOps().Error_String(57));
            QVERIFY(!strNoProbe.contains("No error", Qt::CaseInsensitive));
            QVERIFY(!strNoProbe.contains("not initialized", Qt::CaseInsensitive));
            // Under it, what to check next: the probe, its udev rule, the library in use.
            const QString strDetail = QString::fromStdString(services.boxes.shown[0].detail);
            QVERIFY2(strDetail.startsWith(strNoProbe + "\nCheck: the probe is plugged in"), qPrintable(strDetail));
            QVERIFY2(strDetail.contains("zelkon-cli --version"), qPrintable(strDetail));
        }
    }

private:
    QTemporaryDir m_dir;
    QString m_oldDir;
};

QTEST_MAIN(TestTargetVendor)
#include "tst_target_vendor.moc"
