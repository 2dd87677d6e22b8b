#pragma once
// The real main dialog, shown offscreen in a fresh working folder with a
// device database, talking through the real loader to the simulated probe
// and chip, whose state lives in a folder of its own. Message boxes are
// answered from a script; the status line is recorded every time the dialog
// paints it, which is exactly once per status text while a command runs.

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scripted_dialog_services.h"
#include "sim_title.h"
#include "state_store.h"
#include "target.h"
#include "tarvondlg.h"

// The simulated MSP430G2553: code C000-FFFF, information 1000-10FF with the
// factory calibration in its locked top segment 10C0-10FF.
constexpr int kCodeStart = 0xC000;
constexpr int kCodeSize = 0x4000;
constexpr int kInfoStart = 0x1000;
constexpr int kInfoSize = 0x100;
constexpr int kCalStart = 0x10C0;
constexpr int kCalSize = 0x40;

inline const char* const kTargetDatabase = ":MSP430G2553 0000C000 0000FFFF 00001000 000010FF\r\n"
                                           ":MSP430F1211 0000F000 0000FFFF 00001000 000010FF\r\n";

using Bytes = std::vector<unsigned char>;

// One painted status line: its text and the progress bar's value then.
struct Shown
{
    QString text;
    int progress;
    bool operator==(const Shown&) const = default;
};

inline char* toString(const Shown& s)
{
    return QTest::toString(QString("\"%1\" @%2").arg(s.text).arg(s.progress));
}

class StatusRecorder : public QObject
{
public:
    StatusRecorder(QLabel* pLabel, QProgressBar* pProgress) : m_pLabel(pLabel), m_pProgress(pProgress)
    {
        pLabel->installEventFilter(this);
    }
    std::vector<Shown> shown;

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override
    {
        if (pWatched == m_pLabel && pEvent->type() == QEvent::Paint)
            shown.push_back({m_pLabel->text(), m_pProgress->value()});
        return false;
    }

private:
    QLabel* m_pLabel;
    QProgressBar* m_pProgress;
};

class TargetFixture
{
public:
    // Without settings no settings.ini is written, and the calibration area
    // the first start turns on is turned off again (the tests choose it
    // themselves) unless bStartDefaults. With bShow false the dialog is
    // never shown and no status text is recorded. A null database writes no
    // tardev.ini.
    explicit TargetFixture(const std::optional<QByteArray>& settings = std::nullopt, bool bShow = true,
                           bool bStartDefaults = false, const char* pszDatabase = kTargetDatabase)
    {
        m_oldDir = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
        if (pszDatabase)
            WriteFile("tardev.ini", pszDatabase);
        if (settings)
            WriteFile("settings.ini", *settings);

        // The simulator beside the test program, with a chip of its own.
        qunsetenv("MSP430_TARGET_LIBRARY");
        m_state = std::filesystem::path(m_dir.filePath("state").toStdString());
        qputenv("MSP430SIM_STATE", QByteArray::fromStdString(m_state.string()));
        ChangeChip([](msp430sim::chip_state& chip) {
            msp430sim::chip_layout layout;
            layout.model = "MSP430G2553";
            layout.code_start = kCodeStart;
            layout.code_size = kCodeSize;
            layout.info_start = kInfoStart;
            layout.info_size = kInfoSize;
            layout.info_segment = msp430sim::default_info_segment(layout.model, layout.info_size);
            chip = msp430sim::new_chip(layout);
            chip.trace = true;
        });

        dlg = std::make_unique<CTarvonDlg>();
        dlg->SetDialogServices(&services);
        dlg->OnInitDialog();
        // The database's G2553 is the second entry of the sorted box; today's
        // library knows no parallel-port probes, so the USB probe is chosen.
        startupPort = dlg->m_portCombo->currentIndex();
        if (!settings)
        {
            SelectDevice("MSP430G2553");
            dlg->m_portCombo->setCurrentIndex(dlg->m_portCombo->findText("USB"));
            dlg->OnSelchangePort();
            if (!bStartDefaults)
            {
                Check("1031", false);
                dlg->OnCalibrationEnable();
            }
        }
        if (bShow)
        {
            dlg->show();
            if (!QTest::qWaitForWindowExposed(dlg.get()))
                qWarning("dialog not exposed: status texts cannot be recorded");
            QCoreApplication::processEvents();
            m_pRecorder = std::make_unique<StatusRecorder>(dlg->m_statusStatic, dlg->m_progress);
        }
        startupBoxes = services.boxes.shown;
        services.boxes.shown.clear();
    }

    ~TargetFixture()
    {
        m_pRecorder.reset();
        dlg.reset();
        qunsetenv("MSP430SIM_STATE");
        QDir::setCurrent(m_oldDir);
    }

    QString Path(const QString& strName) const { return m_dir.filePath(strName); }

    void WriteFile(const QString& strName, const QByteArray& content) const
    {
        QFile file(Path(strName));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QByteArray ReadFile(const QString& strName) const
    {
        QFile file(Path(strName));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void SelectDevice(const QString& strName)
    {
        dlg->m_deviceCombo->setCurrentIndex(dlg->m_deviceCombo->findText(strName));
        dlg->OnSelchangeDevice();
    }

    // --- the simulated chip ---
    void ChangeChip(const std::function<void(msp430sim::chip_state&)>& change)
    {
        msp430sim::update_state(m_state, change);
    }
    msp430sim::chip_state Chip() const { return msp430sim::load_state(m_state); }
    Bytes Code() const { return Chip().code; }
    Bytes Info() const { return Chip().info; }
    // The nth call of the operation from now on fails.
    void FailCall(const std::string& operation, int32_t nCall = 1)
    {
        ChangeChip([&](msp430sim::chip_state& chip) { chip.pending_failures[operation] = nCall; });
    }
    QStringList Trace() const
    {
        QStringList lines = QString::fromStdString(msp430sim::read_trace(m_state)).split('\n');
        lines.removeAll(QString());
        return lines;
    }
    // Forgets what earlier steps of a test did: calls, boxes, status texts.
    void Forget()
    {
        msp430sim::clear_trace(m_state);
        services.boxes.shown.clear();
        if (m_pRecorder)
            m_pRecorder->shown.clear();
    }
    // Only the trace lines of one operation, e.g. "MSP430_Erase".
    QStringList Calls(const QString& strOperation) const
    {
        return Trace().filter(QRegularExpression("^" + strOperation + "\\("));
    }

    std::vector<Shown> Statuses() const { return m_pRecorder ? m_pRecorder->shown : std::vector<Shown>(); }
    QStringList StatusTexts() const
    {
        QStringList texts;
        for (const Shown& s : Statuses())
            texts << s.text;
        return texts;
    }
    // The library's text for an error number, as its last Error_String call
    // in the trace gave it.
    QString LibraryText(int nError) const
    {
        const QString strCall = QString("MSP430_Error_String(%1) = \"").arg(nError);
        const QStringList lines = Trace().filter(strCall);
        return lines.isEmpty() ? QString("<not fetched>") : lines.last().mid(strCall.size()).chopped(1);
    }
    QStringList Boxes() const
    {
        QStringList texts;
        for (const std::string& text : services.texts())
            texts << QString::fromStdString(text);
        return texts;
    }

    // --- the dialog's controls ---
    void Check(const char* pszId, bool bChecked) { dlg->findChild<QCheckBox*>(pszId)->setChecked(bChecked); }
    void Click(const char* pszId)
    {
        QTest::mouseClick(dlg->findChild<QAbstractButton*>(pszId), Qt::LeftButton);
    }

    // The pane's bytes as its text shows them, in stored order.
    static Bytes PaneBytes(CHexEdit& edit)
    {
        edit.SyncFromText();
        return Bytes(edit.m_pData, edit.m_pData + edit.GetSize());
    }
    // Puts bytes into a pane the way a file load does.
    static void SetPane(CHexEdit& edit, const Bytes& bytes)
    {
        std::copy(bytes.begin(), bytes.end(), edit.m_pData);
        edit.ReorderData();
        edit.DisplayData(edit.m_pData);
    }
    static Bytes Pattern(size_t nSize, int nMul, int nAdd)
    {
        Bytes bytes(nSize);
        for (size_t i = 0; i < nSize; ++i)
            bytes[i] = static_cast<unsigned char>(i * nMul + nAdd);
        return bytes;
    }
    static Bytes Slice(const Bytes& bytes, size_t nOffset, size_t nCount)
    {
        return Bytes(bytes.begin() + nOffset, bytes.begin() + nOffset + nCount);
    }

    ScriptedDialogServices services;
    std::vector<ShownMessage> startupBoxes;
    int startupPort = -1;  // the port box's choice right after start-up
    std::unique_ptr<CTarvonDlg> dlg;

private:
    QTemporaryDir m_dir;
    QString m_oldDir;
    std::filesystem::path m_state;
    std::unique_ptr<StatusRecorder> m_pRecorder;
};
