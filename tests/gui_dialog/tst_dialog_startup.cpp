// Start-up state, window, menu, keys and the application commands of the
// main dialog.

#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "aboutdlg.h"
#include "filldialog.h"
#include "dialog_fixture.h"
#include "statuslabel.h"
#include "linereader.h"
#include "qtdialogservices.h"
#include "targetops.h"

namespace {

// Every call the dialog makes into the debug library, in order. The probe is
// absent, so each command that connects fails at its first call.
std::vector<std::string> g_calls;

// The command stubs below ignore their arguments, leave the output parameters untouched and log a
// bare name. Two traces are therefore equal when the same functions were called in the same order,
// whatever values were passed.
int32_t RecInitialize(char*, int32_t*)
{
    g_calls.push_back("Initialize");
    return -1;
}
int32_t RecFwUpdate(char*, MSP430_FwNotifyFunc, int32_t)
{
    g_calls.push_back("FwUpdate");
    return -1;
}
int32_t RecGetExtVoltage(int32_t*, int32_t*)
{
    g_calls.push_back("GetExtVoltage");
    return -1;
}
int32_t RecGetCurVCCT(int32_t*)
{
    g_calls.push_back("GetCurVCCT");
    return -1;
}
int32_t RecVCC(int32_t)
{
    g_calls.push_back("VCC");
    return -1;
}
int32_t RecConfigure(int32_t, int32_t)
{
    g_calls.push_back("Configure");
    return -1;
}
int32_t RecIdentify(char*, int32_t, int32_t)
{
    g_calls.push_back("Identify");
    return -1;
}
int32_t RecErase(int32_t, int32_t, int32_t)
{
    g_calls.push_back("Erase");
    return -1;
}
int32_t RecEraseCheck(int32_t, int32_t)
{
    g_calls.push_back("EraseCheck");
    return -1;
}
int32_t RecMemory(int32_t, char*, int32_t, int32_t)
{
    g_calls.push_back("Memory");
    return -1;
}
int32_t RecReset(int32_t, int32_t, int32_t)
{
    g_calls.push_back("Reset");
    return -1;
}
int32_t RecSecure()
{
    g_calls.push_back("Secure");
    return -1;
}
int32_t RecClose(int32_t)
{
    g_calls.push_back("Close");
    return -1;
}
// The two error queries are answered but not logged, so g_calls holds the commands alone and does
// not depend on how often a failure's text is looked up.
int32_t RecErrorNumber()
{
    return 1;
}
// A string literal lives as long as the program, so a caller may hold on to the returned pointer.
const char* RecErrorString(int32_t)
{
    return "no probe";
}

// The entries are matched to the members of TargetOps by position, so a stub has to stand exactly
// where its member is declared. The last two members are left null. The table has static storage,
// which keeps the pointer given to SetTargetOps() valid for the whole run.
const TargetOps kRecordingOps = {RecInitialize, RecFwUpdate, RecGetExtVoltage, RecGetCurVCCT,  RecVCC,
                                 RecConfigure,  RecIdentify, RecErase,         RecEraseCheck,  RecMemory,
                                 RecReset,      RecSecure,   RecClose,         RecErrorNumber, RecErrorString,
                                 nullptr,       nullptr};

// What one command did: library calls and message texts.
struct Trace
{
    std::vector<std::string> calls;
    std::vector<std::string> texts;
    // The defaulted comparison takes calls and texts element by element, so a different order or a
    // repeated entry makes two traces unequal.
    bool operator==(const Trace&) const = default;
};

}  // namespace

// Tests that need a dialog build their own DialogFixture, act on the dialog's members or widgets
// directly, and then read what was left behind: widget state, the messages kept by f.services,
// g_calls, or files in the fixture's folder. Widgets are looked up by object name, which is the
// control's number as text.
class TestDialogStartup : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and again before each row of a data-driven one.
    // The log is global and would otherwise still hold the calls of the previous test. The table
    // has to be in place before the test body creates a dialog.
    void init()
    {
        g_calls.clear();
        SetTargetOps(&kRecordingOps);
    }
    // Runs after each test or data row, also after one that failed, so the recording table does
    // not stay installed beyond the test that used it.
    void cleanup() { SetTargetOps(nullptr); }

    // With a probe's library named, nothing claims a simulated target.
    void aProbesLibraryLeavesTheTitleAsItIs()
    {
        // The variable belongs to the whole process, so its value is kept for the tests that
        // follow.
        const QByteArray saved = qgetenv("MSP430_TARGET_LIBRARY");
        qputenv("MSP430_TARGET_LIBRARY", "/opt/msp430/lib/libmsp430.so");
        DialogFixture f;
        // Put back before the first check: a failing QCOMPARE returns from the function at once,
        // and a restore placed after it would be skipped.
        qputenv("MSP430_TARGET_LIBRARY", saved);
        // The title is compared without SimTitle(), unlike in the other tests, and the tooltip is
        // the bare status text with no note about installing a probe's library.
        QCOMPARE(f.dlg->windowTitle(), QString("Tarvon MSP430 Programmer"));
        QCOMPARE(f.dlg->findChild<QLabel*>("1015")->toolTip(), QString("Ready!"));
    }

    void startUpState()
    {
        DialogFixture f;
        CTarvonDlg& dlg = *f.dlg;

        // SimTitle() gives the title expected while the simulated target is in use; the tooltip
        // checked next carries the matching note, while the label's own text stays plain.
        QCOMPARE(dlg.windowTitle(), SimTitle(QString("Tarvon MSP430 Programmer")));
        QVERIFY(dlg.findChild<QLabel*>("1015")->toolTip().contains("For a real probe, install its library"));
        QCOMPARE(dlg.findChild<QLabel*>("1015")->text(), QString("Ready!"));
        QCOMPARE(dlg.m_strStatus, QString("Ready!"));
        QCOMPARE(dlg.m_progress->value(), 0);
        QVERIFY(f.services.boxes.shown.empty());

        // The box is sorted: the file's second device comes first and is applied.
        QCOMPARE(dlg.m_deviceCombo->count(), 2);
        QCOMPARE(dlg.m_deviceCombo->itemText(0), QString("MSP430F1211"));
        QCOMPARE(dlg.m_deviceCombo->currentIndex(), 0);
        QCOMPARE(dlg.m_progEdit.m_nStart, 0xF000);
        QCOMPARE(dlg.m_progEdit.m_nEnd, 0xFFFF);
        QCOMPARE(dlg.m_dataEdit.m_nStart, 0x1000);
        QCOMPARE(dlg.m_dataEdit.m_nEnd, 0x10FF);
        // The end addresses are inclusive: 0xFFFF - 0xF000 + 1 is 4096 bytes and 0x10FF - 0x1000 +
        // 1 is 256. A pane with nothing loaded holds 0xFF throughout.
        QVERIFY(DialogFixture::Bytes(dlg.m_progEdit) == DialogFixture::Filled(4096, 0xFF));
        QVERIFY(DialogFixture::Bytes(dlg.m_dataEdit) == DialogFixture::Filled(256, 0xFF));

        // Today's probes are USB ones.
        QCOMPARE(dlg.m_portCombo->currentText(), QString("USB"));
        // The port is held twice, as the combo box's text and as the string in m_pszPort; both
        // must name the same port from the start.
        QCOMPARE(QString(dlg.m_pszPort), QString("USB"));
        QVERIFY(dlg.m_spyBiWireCheck->isEnabled());
        QVERIFY(!dlg.m_spyBiWireCheck->isChecked());
        for (QLineEdit* pEdit :
             {dlg.m_serAddrEdit, dlg.m_serStartEdit, dlg.m_serEndEdit, dlg.m_serCurrentEdit})
            QVERIFY(!pEdit->isEnabled());
        // No stored choice, and the first device (an F1xx) locks no segment
        // and has no factory calibration: there is nothing to keep.
        QVERIFY(dlg.findChild<QCheckBox*>("1031")->isEnabled());
        QVERIFY(!dlg.findChild<QCheckBox*>("1031")->isChecked());
        QVERIFY(!dlg.m_calStartEdit->isEnabled());
        QCOMPARE(dlg.m_calStartEdit->text(), QString());
        QCOMPARE(dlg.m_calStopEdit->text(), QString());

        // QCOMPARE wants the same type on both sides, hence the conversions to int.
        QCOMPARE(int(dlg.m_byteOrder), 1);
        QCOMPARE(int(dlg.m_groupSize), 1);
        QCOMPARE(dlg.m_progEdit.m_nBytesPerRow, 16);
        QCOMPARE(dlg.m_dataEdit.m_nBytesPerRow, 8);
    }

    // Named pipes block whoever opens them until the other end comes, and a
    // file without line breaks has no end to a line: neither may hold up
    // the start-up or let its memory grow with the file.
    void filesThatAreNoFilesDoNotHoldUpTheStartUp_data()
    {
        // The column "pipe" names the file that is replaced by a named pipe, "settings" is the
        // content for settings.ini if there is any, and "boxes" lists the messages expected in
        // order.
        QTest::addColumn<QString>("pipe");
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("settings.ini")
            << "settings.ini" << QByteArray() << QStringList{"Cannot open \"settings.ini\" file!"};
        QTest::newRow("tardev.ini") << "tardev.ini" << QByteArray()
                                    << QStringList{"Cannot open \"tardev.ini\"\nProgram run incorrectly!"};
        // Here settings.ini is an ordinary file and the image it names is the pipe. An image that
        // cannot be loaded again is passed over in silence, so no message is expected.
        QTest::newRow("remembered image") << "image.hex" << QByteArray(":HEX image.hex\r\n") << QStringList();
    }

    void filesThatAreNoFilesDoNotHoldUpTheStartUp()
    {
        QFETCH(QString, pipe);
        QFETCH(QByteArray, settings);
        QFETCH(QStringList, boxes);
        // The callback prepares the folder before the dialog starts in it. A failing QCOMPARE
        // inside it leaves only the lambda: the test counts as failed, but the fixture is still
        // built and the rest runs.
        DialogFixture f(kTestDatabase, [&](DialogFixture& fixture) {
            // mkfifo() fails if the name is already taken, so a file the fixture may have put
            // there has to go first.
            QFile::remove(fixture.Path(pipe));
            // Nothing in this test ever opens the writing end, so a plain blocking open for
            // reading would never return and the test would hang here instead of failing a check.
            QCOMPARE(mkfifo(fixture.Path(pipe).toLocal8Bit().constData(), 0600), 0);
            if (!settings.isEmpty())
                fixture.WriteFile("settings.ini", settings);
        });
        QStringList shown;
        for (const std::string& text : f.services.texts())
            shown << QString::fromStdString(text);
        QCOMPARE(shown, boxes);
        // For the remembered image this shows that the name from settings.ini was not taken over;
        // for the other two rows there was no name to take.
        QCOMPARE(f.dlg->m_strFileName, QString());
        QCOMPARE(f.dlg->m_strStatus, QString("Ready!"));
    }

    void aDatabaseLineBeyondTheLimitEndsTheDeviceList()
    {
        // One good line is followed by zeros that run past the reader's limit and have no line
        // end. The device read before the bad line must stay in the list, which gives a count of
        // 1.
        const QByteArray database = QByteArray(":MSP430G2553 0000C000 0000FFFF 00001000 000010FF\r\n") +
                                    QByteArray(CLineReader::kMaxLineLength + 2, '0');
        DialogFixture f(database.constData());
        QCOMPARE(f.dlg->m_deviceCombo->count(), 1);
        // One message in all, however long the line is. Only the beginning of its text is fixed
        // here.
        QCOMPARE(f.services.texts().size(), size_t(1));
        QVERIFY(
            QString::fromStdString(f.services.texts()[0]).startsWith("Line too long in the device database"));
    }

    // The designed layout is the window's first and smallest size.
    void windowStartsAtItsDesignedSizeLaidOutInDialogUnits()
    {
        DialogFixture f;
        CTarvonDlg& dlg = *f.dlg;
        // The menu bar's height depends on style and font, so it is measured and added to the 536
        // pixels of the client area instead of being part of a fixed number.
        const int nMenu = dlg.findChild<QMenuBar*>()->height();
        QCOMPARE(dlg.minimumSize(), QSize(801, 536 + nMenu));
        // The maximum has to lie above the designed width, or the maximize button checked below
        // would have nothing to do.
        QVERIFY(dlg.maximumSize().width() > 801);
        QCOMPARE(dlg.width(), 801);
        QCOMPARE(dlg.height(), 536 + nMenu);
        QVERIFY(dlg.windowFlags() & Qt::WindowMaximizeButtonHint);

        // Panes at their pixel rectangles, buttons at their converted positions.
        QCOMPARE(dlg.m_progEdit.geometry(), QRect(QPoint(12, 122), QPoint(555, 331)));
        // A QRect made from two points includes both corners: 12 to 331 is 320 pixels wide and 366
        // to 515 is 150 high. The button's rectangle on the next line is given as position and
        // size instead.
        QCOMPARE(dlg.m_dataEdit.geometry(), QRect(QPoint(12, 366), QPoint(331, 515)));
        QCOMPARE(dlg.findChild<QPushButton*>("1004")->geometry(), QRect(348, 429, 69, 23));
        // A doubled ampersand is drawn as a single one; a lone one would mark the next character
        // as the button's shortcut key.
        QCOMPARE(dlg.findChild<QPushButton*>("1021")->text(), QString("Erase && Write && Verify &&\nRun"));
        // No default button: Enter in a field runs no command.
        for (QPushButton* pButton : dlg.findChildren<QPushButton*>())
            QVERIFY(!pButton->isDefault() && !pButton->autoDefault());
    }

    // A larger window: the panes take the extra height (more rows) and
    // width, the controls beside and below them keep their places against
    // the window's edges, nothing leaves the window; and back again.
    void enlargedWindowGivesThePanesMoreRows()
    {
        DialogFixture f;
        CTarvonDlg& dlg = *f.dlg;
        dlg.show();
        // The positions below are the reference for all later checks, so they are read only once
        // the window is on the screen and laid out.
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        const QSize original = dlg.size();
        const QRect prog = dlg.m_progEdit.geometry();
        const QRect data = dlg.m_dataEdit.geometry();
        auto* pRead = dlg.findChild<QPushButton*>("1003");
        auto* pPort = dlg.findChild<QComboBox*>("1020");
        auto* pStatus = dlg.findChild<QLabel*>("1015");
        const QRect read = pRead->geometry();
        const QRect port = pPort->geometry();
        const int nStatusWidth = pStatus->width();
        const int nRows = dlg.m_progEdit.AddressColumn().Labels().size();

        // The 600 extra pixels of height are shared two to one: 400 go to the program pane and 200
        // to the data pane, which also moves down by the 400 above it. Both the program pane and
        // the status line take the full 300 of extra width.
        dlg.resize(original + QSize(300, 600));
        QCoreApplication::processEvents();
        QCOMPARE(dlg.m_progEdit.height(), prog.height() + 400);
        QCOMPARE(dlg.m_dataEdit.height(), data.height() + 200);
        QCOMPARE(dlg.m_progEdit.width(), prog.width() + 300);
        QCOMPARE(dlg.m_dataEdit.y(), data.y() + 400);
        // The read button stands beside the data pane, so it follows the right edge and the
        // program pane's growth. The port box stands beside the program pane and moves to the
        // right only.
        QCOMPARE(pRead->geometry(), read.translated(300, 400));
        QCOMPARE(pPort->geometry(), port.translated(300, 0));
        QCOMPARE(pStatus->width(), nStatusWidth + 300);
        // 400 more pixels must bring at least 20 more address labels, which holds as long as a row
        // is no higher than 20 pixels.
        QVERIFY2(int(dlg.m_progEdit.AddressColumn().Labels().size()) >= nRows + 20,
                 qPrintable(QString::number(dlg.m_progEdit.AddressColumn().Labels().size())));
        QWidget* pClient = pRead->parentWidget();
        // Only direct children are checked, because a widget's geometry is relative to its own
        // parent and deeper ones could not be compared with this rectangle.
        for (const QWidget* pChild : pClient->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            QVERIFY2(pClient->rect().contains(pChild->geometry()), qPrintable(pChild->objectName()));

        // Going back must give the exact starting rectangles, which shows that positions are
        // worked out from the design and that no rounding adds up from one resize to the next.
        dlg.resize(original);
        QCoreApplication::processEvents();
        QCOMPARE(dlg.m_progEdit.geometry(), prog);
        QCOMPARE(pRead->geometry(), read);
    }

    // The size is kept in settings.ini (only when it is not the designed
    // one) and comes back, never smaller than the designed size.
    void windowSizeIsKept()
    {
        // Declared outside the block so that the file's content and the size outlive the first
        // dialog, which is gone before the second one starts.
        QByteArray saved;
        QSize enlarged;
        {
            DialogFixture f;
            enlarged = f.dlg->size() + QSize(120, 240);
            // Saved at the designed size first: either there is no settings.ini that can be read
            // or it has no :WINDOW line.
            f.dlg->SaveSettings();
            QVERIFY(!QFile(f.Path("settings.ini")).open(QIODevice::ReadOnly) ||
                    !QFile(f.Path("settings.ini")).readAll().contains(":WINDOW"));
            f.dlg->resize(enlarged);
            f.dlg->SaveSettings();
            QFile file(f.Path("settings.ini"));
            QVERIFY(file.open(QIODevice::ReadOnly));
            saved = file.readAll();
        }
        // The size is the last line of the file. For a designed width of 801 the enlarged window
        // is written with a width of 921.
        QVERIFY(saved.endsWith(
            QString(":WINDOW %1 %2\r\n").arg(enlarged.width()).arg(enlarged.height()).toUtf8()));
        DialogFixture again(kTestDatabase, [&](DialogFixture& g) { g.WriteFile("settings.ini", saved); });
        // Up to the screen's room (the offscreen screen is small).
        QCOMPARE(
            again.dlg->size(),
            enlarged.boundedTo(again.dlg->screen()->availableSize()).expandedTo(again.dlg->minimumSize()));
        // On a very small screen the comparison above could hold with both sides at the minimum.
        // This check makes sure that a larger height really came back from the file.
        QVERIFY(again.dlg->height() > again.dlg->minimumHeight());
        // A stored size of 10 by 10 is accepted without harm to the layout: the window opens at
        // its minimum size.
        DialogFixture small(kTestDatabase,
                            [](DialogFixture& g) { g.WriteFile("settings.ini", ":WINDOW 10 10\r\n"); });
        QCOMPARE(small.dlg->size(), small.dlg->minimumSize());
    }

    // A message box is wide enough that a long path in it is never broken.
    void messageBoxesFitTheirPaths()
    {
        const QString strPath = "/dev/serial/by-id/usb-Texas_Instruments_MSP_Tools_Driver_70-zelkon-if00";
        QMessageBox box(QMessageBox::Critical, "Error", "Cannot connect to programmer!", QMessageBox::Ok);
        box.setInformativeText("Cannot open " + strPath + ": no such file.");
        // The function is given nothing but the box, so the texts have to be set before it is
        // called, and the width has to be settled before the box is shown.
        CQtDialogServices::FitTextWidth(box);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        // This is the object name Qt itself gives to the label of the informative text. The label
        // exists only once such a text has been set, so the pointer is checked before use.
        auto* pLabel = box.findChild<QLabel*>("qt_msgbox_informativelabel");
        QVERIFY(pLabel);
        // A path has no blanks to wrap at, so the label must be at least as wide as the whole path
        // on one line.
        QVERIFY2(pLabel->width() >= pLabel->fontMetrics().horizontalAdvance(strPath),
                 qPrintable(QString::number(pLabel->width())));
        box.close();
    }

    // Texts fit their controls: nothing is cut off in the dialog's font.
    void controlTextsFit()
    {
        DialogFixture f;
        // Misfits are collected and reported together at the end, so one run names all the texts
        // that need room and not just the first.
        QStringList cut;
        QWidget* pClient = f.dlg->findChild<QPushButton*>("1004")->parentWidget();
        // Measures a text as it is drawn: "&&" counts as one ampersand, and of several lines the
        // widest decides. "Erase && Write && Verify &&\nRun" is thus measured by its first line
        // with single ampersands.
        auto textWidth = [](const QWidget* pWidget, QString text) {
            text.replace("&&", "&");
            int nWidth = 0;
            for (const QString& line : text.split('\n'))
                nWidth = std::max(nWidth, pWidget->fontMetrics().horizontalAdvance(line));
            return nWidth;
        };
        for (QCheckBox* pCheck : pClient->findChildren<QCheckBox*>())
        {
            const QStyle* pStyle = pCheck->style();
            // A check box needs room for its indicator and the gap after it as well as for the
            // text. Both come from the style in use, as they differ between styles.
            const int nNeeded = textWidth(pCheck, pCheck->text()) +
                                pStyle->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, pCheck) +
                                pStyle->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, pCheck);
            if (nNeeded > pCheck->width())
                cut << pCheck->text();
        }
        for (QPushButton* pButton : pClient->findChildren<QPushButton*>())
        {
            if (textWidth(pButton, pButton->text()) > pButton->width())
                cut << pButton->text();
        }
        for (QLabel* pLabel : pClient->findChildren<QLabel*>())
        {
            if (textWidth(pLabel, pLabel->text()) > pLabel->width())
                cut << pLabel->text();
        }
        CAboutDlg about;
        for (QLabel* pLabel : about.findChildren<QLabel*>())
        {
            // The two small dialogs are checked by geometry: a child that reaches outside the
            // dialog's rectangle is cut off, whatever its text.
            if (!about.rect().contains(pLabel->geometry()))
                cut << pLabel->text();
        }
        // Titles beside a title bar's icon and three buttons, in its bold font.
        CFillDialog fill;
        QFont titleFont = QApplication::font();
        titleFont.setBold(true);
        // The list needs one element type, so both addresses are converted to the common base
        // class.
        for (const QDialog* pDialog : {static_cast<QDialog*>(&about), static_cast<QDialog*>(&fill)})
        {
            // 4 * 24 pixels are set aside for the icon and the three buttons. A dialog 300 pixels
            // wide, for example, has 204 left for its title.
            if (QFontMetrics(titleFont).horizontalAdvance(pDialog->windowTitle()) + 4 * 24 > pDialog->width())
                cut << pDialog->windowTitle();
            for (const QWidget* pChild : pDialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (!pDialog->rect().contains(pChild->geometry()))
                    cut << pChild->objectName();
        }
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(", ")));
    }

    // A text longer than the status line is shown cut at a word's end with
    // "...", readable in full in its tooltip, and the simulator's note stays
    // after it. A text that fits is shown whole.
    void statusTextIsReadableInFull()
    {
        DialogFixture f;
        CTarvonDlg& dlg = *f.dlg;
        auto* pStatus = dlg.findChild<CStatusLabel*>("1015");
        QVERIFY(pStatus);
        const QString strShort = "Nothing erased: no memory is ticked beside Erase.";
        // NothingChosen() serves here as the way to put a text into the status line: with neither
        // flag set it shows the given text and returns true.
        QVERIFY(dlg.NothingChosen(false, false, strShort));
        QCOMPARE(pStatus->ShownText(), strShort);

        const QString strLong =
            "Not closed: a command is running. Close the window again when it has ended. " + strShort;
        QVERIFY(dlg.NothingChosen(false, false, strLong));
        // The label keeps the full text as its text(); only what is painted, given by ShownText(),
        // is shortened.
        QCOMPARE(pStatus->text(), strLong);
        // Guards the test itself: if the text fitted in this font, nothing would be cut and the
        // checks below would mean nothing.
        QVERIFY(pStatus->fontMetrics().horizontalAdvance(strLong) > pStatus->width());
        const QString strShown = pStatus->ShownText();
        QVERIFY2(strShown.endsWith("...") && strShown.size() > 10, qPrintable(strShown));
        // Without its three dots the shown text must be a beginning of the full one, and the next
        // character of the full text must be a blank. "Not closed: a command..." would pass,
        // because a blank follows "command"; "Not closed: a comm..." would not.
        const QString strKept = strShown.chopped(3);
        QVERIFY2(strLong.startsWith(strKept) && strLong[strKept.size()] == ' ', qPrintable(strShown));
        QVERIFY(pStatus->fontMetrics().horizontalAdvance(strShown) <= pStatus->contentsRect().width());
        // The tooltip holds the full text, then an empty line, then the simulator's note, so a
        // long message does not push the note out.
        QVERIFY2(pStatus->toolTip().startsWith(strLong + "\n\n"), qPrintable(pStatus->toolTip()));
        QVERIFY(pStatus->toolTip().contains("For a real probe, install its library"));
    }

    void menuItemsCarryTheirIds_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("text");
        // Some texts occur under two ids, such as "&Data Memory" for 32775 and 32777, so the id is
        // what tells the entries apart. What follows a tab is shown in the menu's shortcut column
        // and does not by itself make the key work.
        const std::pair<int, const char*> items[] = {
            {57601, "&Open..."},
            {57603, "&Save As..."},
            {32774, "&Reload"},
            {32773, "&Exit"},
            {32775, "&Data Memory"},
            {32776, "&Program Memory"},
            {32777, "&Data Memory"},
            {32778, "&Program Memory"},
            {32791, "Quick && Easy\tF12"},
            {32779, "&Read\tF5"},
            {32780, "&Write\tF6"},
            {32781, "&Erase\tF7"},
            {32782, "&Blank Check\tF8"},
            {32783, "&Verify\tF9"},
            {32784, "&Protect\tF10"},
            {32785, "&Help"},
            {32786, "About..."},
        };
        for (const auto& [id, text] : items)
            QTest::newRow(text) << id << QString(text);
    }

    void menuItemsCarryTheirIds()
    {
        QFETCH(int, id);
        QFETCH(QString, text);
        DialogFixture f;
        QAction* pAction = f.dlg->MenuAction(id);
        // The lookup is checked first, so an id without a menu item fails the test instead of
        // crashing it.
        QVERIFY(pAction);
        QCOMPARE(pAction->text(), text);
        // The function keys are routed by the dialog; Open and Save As have
        // the desktop's usual keys.
        const QKeySequence key = id == 57601   ? QKeySequence(QKeySequence::Open)
                                 : id == 57603 ? QKeySequence(QKeySequence::Save)
                                               : QKeySequence();
        // For the items whose text shows a function key, the action's own shortcut must be empty.
        // A shortcut set there as well would give the key a second route beside the dialog's.
        QCOMPARE(pAction->shortcut(), key);
    }

    // Each function key, with a pane focused, does exactly what the menu
    // item and the button of its command do.
    void functionKeysReachTheirCommands_data()
    {
        // Each row ties together the three ways to one command: key, menu id and button name. The
        // key is stored as an int to suit the column's type and turned back into a Qt::Key when it
        // is pressed.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("menuId");
        QTest::addColumn<QString>("buttonId");
        QTest::newRow("F5 read") << int(Qt::Key_F5) << 32779 << "1003";
        QTest::newRow("F6 write") << int(Qt::Key_F6) << 32780 << "1004";
        QTest::newRow("F7 erase") << int(Qt::Key_F7) << 32781 << "1005";
        QTest::newRow("F8 blank check") << int(Qt::Key_F8) << 32782 << "1007";
        QTest::newRow("F9 verify") << int(Qt::Key_F9) << 32783 << "1006";
        QTest::newRow("F10 protect") << int(Qt::Key_F10) << 32784 << "1008";
        QTest::newRow("F12 quick") << int(Qt::Key_F12) << 32791 << "1021";
    }

    void functionKeysReachTheirCommands()
    {
        QFETCH(int, key);
        QFETCH(int, menuId);
        QFETCH(QString, buttonId);
        DialogFixture f;
        CTarvonDlg& dlg = *f.dlg;
        // A memory ticked for each command, so each has something to do.
        for (const char* pszId : {"1022", "1023", "1024", "1040"})
            dlg.findChild<QCheckBox*>(pszId)->setChecked(true);
        dlg.show();
        // Empties both logs, runs one action and returns copies of what it left, so the three
        // traces of a command can be compared although they share the same logs.
        auto run = [&](auto action) {
            g_calls.clear();
            f.services.boxes.shown.clear();
            action();
            return Trace{g_calls, f.services.texts()};
        };

        for (CHexEdit* pPane : {&dlg.m_progEdit, &dlg.m_dataEdit})
        {
            pPane->setFocus();
            // The key goes to the focused pane and not to the dialog, which shows that the pane
            // does not keep a function key for itself.
            const Trace byKey = run([&] { QTest::keyClick(pPane, Qt::Key(key)); });
            const Trace byMenu = run([&] { dlg.MenuAction(menuId)->trigger(); });
            const Trace byButton = run([&] { dlg.findChild<QPushButton*>(buttonId)->click(); });
            // Two empty traces would also be equal, so the command must have left at least one
            // call or message for the comparison to prove something.
            QVERIFY(!byMenu.calls.empty() || !byMenu.texts.empty());
            QVERIFY(byKey == byMenu);
            QVERIFY(byButton == byMenu);
            // The window must still be open, as the next pane's round uses the same dialog.
            QVERIFY(dlg.isVisible());
        }
    }

    void f11DoesNothing()
    {
        DialogFixture f;
        f.dlg->show();
        f.dlg->m_progEdit.setFocus();
        // The pane's text is kept for comparison, since a key that is no command could still
        // change the text it is typed into.
        const QString before = f.dlg->m_progEdit.toPlainText();
        QTest::keyClick(&f.dlg->m_progEdit, Qt::Key_F11);
        QVERIFY(g_calls.empty());
        QVERIFY(f.services.boxes.shown.empty());
        QCOMPARE(f.dlg->m_progEdit.toPlainText(), before);
    }

    void escapeNeverCloses()
    {
        DialogFixture f;
        CTarvonDlg& dlg = *f.dlg;
        // By default QDialog answers Escape with reject(), which hides the dialog and emits
        // finished(). Visibility and this signal together show that this does not happen.
        QSignalSpy finished(&dlg, &QDialog::finished);
        dlg.show();
        // Escape can be handled by the focused widget before the dialog sees it, so it is tried on
        // the dialog itself, both panes, a combo box and a button.
        QWidget* targets[] = {&dlg, &dlg.m_progEdit, &dlg.m_dataEdit, dlg.m_deviceCombo,
                              dlg.findChild<QPushButton*>("1004")};
        for (QWidget* pTarget : targets)
        {
            pTarget->setFocus();
            QTest::keyClick(pTarget, Qt::Key_Escape);
            QVERIFY(dlg.isVisible());
        }
        QCOMPARE(finished.count(), 0);
    }

    void exitAndCloseEndTheDialog()
    {
        // The menu item and the window's close button take different ways into the dialog but must
        // end alike: hidden, finished() emitted once and the settings written.
        for (bool bMenu : {true, false})
        {
            DialogFixture f;
            QSignalSpy finished(f.dlg.get(), &QDialog::finished);
            f.dlg->show();
            if (bMenu)
                f.dlg->MenuAction(32773)->trigger();
            else
                f.dlg->close();
            QVERIFY(!f.dlg->isVisible());
            QCOMPARE(finished.count(), 1);
            // The settings were written on the way out.
            QFile settings(f.Path("settings.ini"));
            QVERIFY(settings.open(QIODevice::ReadOnly));
            // The device is stored by its name. MSP430F1211 is the one applied at start-up, first
            // in the sorted list.
            QVERIFY(settings.readAll().contains(":MSP MSP430F1211"));
        }
    }

    void newAnsweredNoKeepsPanesAndTitle()
    {
        DialogFixture f;
        CTarvonDlg& dlg = *f.dlg;
        // 0x5A differs from the 0xFF of an empty pane, so a pane that was cleared by mistake would
        // be noticed.
        std::vector<unsigned char> bytes(dlg.m_progEdit.GetSize(), 0x5A);
        std::copy(bytes.begin(), bytes.end(), dlg.m_progEdit.m_pData);
        // The bytes were written straight into the pane's buffer, so the pane has to be told to
        // show them.
        dlg.m_progEdit.DisplayData(dlg.m_progEdit.m_pData);
        dlg.m_strFileName = "/some/file.hex";
        dlg.SetTitle("Tarvon - /some/file.hex");

        // The answer is queued before the click, because the question is asked and answered while
        // the click is still being handled.
        f.services.boxes.answers = {msgbox::Answer::No};
        QTest::mouseClick(dlg.findChild<QWidget*>("200"), Qt::LeftButton);

        QCOMPARE(f.services.boxes.shown.size(), size_t(1));
        QCOMPARE(f.services.boxes.shown[0].text, std::string("Do you want to load new file?"));
        QCOMPARE(f.services.boxes.shown[0].caption, std::string("Load new file"));
        QVERIFY(f.services.boxes.shown[0].buttons == msgbox::Buttons::YesNo);
        // The panes still hold that file: the title keeps its name.
        QCOMPARE(dlg.windowTitle(), SimTitle(QString("Tarvon - /some/file.hex")));
        // Answering No must leave all three untouched: title, bytes and file name. If one of them
        // changed, a later save or reload could act on a file that does not match the panes.
        QVERIFY(DialogFixture::Bytes(dlg.m_progEdit) == bytes);
        QCOMPARE(dlg.m_strFileName, QString("/some/file.hex"));
    }

    void newAnsweredYesClearsBothPanes()
    {
        DialogFixture f;
        CTarvonDlg& dlg = *f.dlg;
        for (CHexEdit* pPane : {&dlg.m_progEdit, &dlg.m_dataEdit})
        {
            // The fill value must not be 0xFF, or the check for cleared panes would pass without
            // anything having been cleared.
            std::fill(pPane->m_pData, pPane->m_pData + pPane->GetSize(), 0x11);
            pPane->DisplayData(pPane->m_pData);
        }
        f.services.boxes.answers = {msgbox::Answer::Yes};
        // Called directly, without the click used in the test above; the question is the same and
        // takes the queued Yes.
        dlg.OnNewFile();
        QVERIFY(DialogFixture::Bytes(dlg.m_progEdit) == DialogFixture::Filled(4096, 0xFF));
        QVERIFY(DialogFixture::Bytes(dlg.m_dataEdit) == DialogFixture::Filled(256, 0xFF));
        QCOMPARE(dlg.windowTitle(), SimTitle(QString("Tarvon - untitled")));
    }

    void aboutBoxFromTheMenu()
    {
        DialogFixture f;
        f.dlg->MenuAction(32786)->trigger();
        // The scripted services note the title of the requested box, so the menu item can be
        // checked without a modal window that someone has to close.
        QCOMPARE(f.services.aboutTitles, QStringList{"About Tarvon MSP430 Programmer"});
    }

    void aboutBoxShowsTheProjectsVersion()
    {
        CAboutDlg dlgAbout;
        QStringList texts;
        for (QLabel* pLabel : dlgAbout.findChildren<QLabel*>())
            texts << pLabel->text();
        // The macro is a string literal that the compiler joins to "Version ". A list's contains()
        // looks for an equal element, so one label must consist of exactly this text.
        QVERIFY2(texts.contains("Version " ZELKON_PROJECT_VERSION), qPrintable(texts.join('|')));
        // The project has no web address yet: none is made up.
        for (const QString& strText : texts)
            QVERIFY2(!strText.contains("example") && !strText.contains("www") && !strText.contains("http"),
                     qPrintable(strText));
    }

    void tabReachesEveryControlInReadingOrder()
    {
        DialogFixture f;
        CTarvonDlg& dlg = *f.dlg;
        // Every box enabled, so the fields of both areas are on the way.
        QTest::mouseClick(dlg.findChild<QCheckBox*>("1035"), Qt::LeftButton);
        // A click toggles the box, so it is clicked only when it is not ticked yet. Otherwise its
        // fields would be disabled and missing from the way.
        if (!dlg.findChild<QCheckBox*>("1031")->isChecked())
            QTest::mouseClick(dlg.findChild<QCheckBox*>("1031"), Qt::LeftButton);
        dlg.show();
        // focusWidget() is null while no window of the program is active, and the loop below uses
        // it without a check.
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        dlg.m_deviceCombo->setFocus();
        QStringList visited;
        // The walk ends when the focus reaches a name already seen, normally the first one again.
        // The limit of 40 lies above the 35 expected stops and ends the loop if the focus never
        // repeats a name.
        for (int i = 0; i < 40 && !visited.contains(QApplication::focusWidget()->objectName()); ++i)
        {
            visited << QApplication::focusWidget()->objectName();
            // The key is sent to whichever widget has the focus, so the panes are tested too: a
            // text editor that took Tab as input would stop the walk at its own name.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        const QStringList expected = {"1001", "1020", "1028", "1",    "1035", "1034", "1032", "1033", "1036",
                                      "1038", "1037", "1031", "1029", "1030", "2",    "1005", "1022", "1025",
                                      "1006", "1023", "1026", "1004", "1024", "1027", "1003", "1040", "1041",
                                      "1007", "1008", "1042", "1043", "1044", "1045", "1046", "1021"};
        QCOMPARE(visited, expected);
        // Shift+Tab walks back out of a pane.
        dlg.m_dataEdit.setFocus();
        // Shift+Tab arrives in Qt as a key of its own, Key_Backtab, with the Shift modifier still
        // set. The expected stop is 1030, which comes just before the data pane's "2" in the list
        // above.
        QTest::keyClick(&dlg.m_dataEdit, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget()->objectName(), QString("1030"));
    }

    void bothPanesShowEveryColumnAtTheDialogsSize_data()
    {
        QTest::addColumn<int>("nGroup");
        QTest::newRow("groups of 1") << 1;
        QTest::newRow("groups of 2") << 2;
        QTest::newRow("groups of 4") << 4;
    }

    void bothPanesShowEveryColumnAtTheDialogsSize()
    {
        QFETCH(int, nGroup);
        DialogFixture f;
        f.dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.dlg.get()));
        // Changes the grouping in a window already shown, so the font has to be fitted again to
        // the new row width; the events are processed before anything is measured.
        f.dlg->OnViewGroup(nGroup);
        QCoreApplication::processEvents();
        for (CHexEdit* pEdit : {&f.dlg->m_progEdit, &f.dlg->m_dataEdit})
        {
            // The widest row, characters included, fits: nothing to scroll sideways.
            QCOMPARE(pEdit->horizontalScrollBar()->maximum(), 0);
            const QString strRow = pEdit->toPlainText().section('\n', 0, 0);
            // A row has the same length for all three groupings: 4 * 16 + 1 = 65 characters in the
            // program pane and 4 * 8 + 1 = 33 in the data pane.
            QCOMPARE(strRow.size(), 4 * pEdit->m_nBytesPerRow + 1);
            QVERIFY2(QFontMetrics(pEdit->font()).horizontalAdvance(strRow) < pEdit->viewport()->width(),
                     qPrintable(strRow));
            // No smaller than it has to be: the cell-height font, or one
            // pixel more would not fit one of the panes.
            const int nPixels = pEdit->font().pixelSize();
            const QFont cellFont = CAddressStatic::PaneFont();
            // The cell-height font is the upper bound. Only when a smaller one was chosen is there
            // a need to show that the next size up does not fit.
            if (nPixels != cellFont.pixelSize())
            {
                QVERIFY(nPixels < cellFont.pixelSize());
                QFont larger = pEdit->font();
                larger.setPixelSize(nPixels + 1);
                // FittingFont() returns the font that suits the pane. If it gives back the size it
                // was offered, that size fits.
                const auto fits = [&larger](const CHexEdit& edit) {
                    return edit.FittingFont(larger).pixelSize() == larger.pixelSize();
                };
                // Both panes share one font, so the narrower fit decides: it is enough that one of
                // them refuses the larger size.
                QVERIFY(!fits(f.dlg->m_progEdit) || !fits(f.dlg->m_dataEdit));
            }
            // Both panes and their address labels use one font.
            QCOMPARE(pEdit->font(), f.dlg->m_font);
            // The labels' font is compared by size and family only, the two properties that make
            // labels and rows line up.
            QCOMPARE(pEdit->AddressColumn().LabelFont().pixelSize(), pEdit->font().pixelSize());
            QCOMPARE(pEdit->AddressColumn().LabelFont().family(), pEdit->font().family());
        }
    }

    void helpFromTheBuildFolderOpensTheSourceTreePage()
    {
        // The test program runs from the build folder; nothing in the working folder.
        DialogFixture f;
        f.dlg->OnHelp();
        QCOMPARE(f.services.texts(), std::vector<std::string>());
        QCOMPARE(f.services.openedDocuments.size(), qsizetype(1));
        // The path is not fixed, as it depends on where the sources lie. It has to exist and to
        // end in the page's name.
        QVERIFY(QFile::exists(f.services.openedDocuments[0]));
        QVERIFY(f.services.openedDocuments[0].endsWith("/help.html"));
    }

    void startUpMessagesStandOverTheShownWindow()
    {
        // No device database: the start-up has a message to show.
        struct Services : ScriptedDialogServices
        {
            // Set after both objects exist. The services are declared before the dialog and so
            // outlive it, which the dialog's pointer to them relies on.
            CTarvonDlg* pDlg = nullptr;
            std::vector<bool> visible;
            msgbox::Answer Show(const std::string& text, const std::string& caption, msgbox::Buttons buttons,
                                msgbox::Icon icon) override
            {
                // The window's state is noted at the moment the message is asked for; after the
                // modal run it could no longer be told.
                visible.push_back(pDlg->isVisible());
                // Leaves the modal run as soon as it has begun.
                QTimer::singleShot(0, pDlg, [this] { pDlg->OnExit(); });
                // Passed on to the scripted version, which records the text and supplies the
                // answer.
                return ScriptedDialogServices::Show(text, caption, buttons, icon);
            }
        } services;
        // The null database leaves the folder without tardev.ini. The fixture is there for its
        // surroundings only; the dialog under test is the separate one below, run modally.
        DialogFixture f(nullptr, [](DialogFixture&) {});
        CTarvonDlg dlg;
        services.pDlg = &dlg;
        dlg.SetDialogServices(&services);
        // Returns only because the timer started in Show() calls OnExit() once the event loop
        // runs. Without a message there would be no timer and the call would not come back.
        dlg.DoModal();
        QCOMPARE(services.texts(),
                 std::vector<std::string>{"Cannot open \"tardev.ini\"\nProgram run incorrectly!"});
        // The one element says two things: there was a single message, and the window was already
        // visible when it came.
        QCOMPARE(services.visible, std::vector<bool>{true});
    }

    void helpPrefersTheCompiledHelpThenTheHtmlPage()
    {
        DialogFixture f;
        f.dlg->MenuAction(32785)->trigger();
        // Nothing in the working folder: at most the installed copy is opened.
        for (const QString& strPath : f.services.openedDocuments)
            QVERIFY(!strPath.startsWith(f.dlg->m_strAppDir));

        // Whatever the first request opened is dropped, so the next comparison can cover the whole
        // list.
        f.services.openedDocuments.clear();
        f.WriteFile("help.html", "<html></html>");
        f.dlg->OnHelp();
        QCOMPARE(f.services.openedDocuments, QStringList{f.Path("help.html")});

        // The content does not matter, as only the path handed to the services is compared. Both
        // files now exist, and the compiled one must win; last() is used because the list still
        // holds the page opened before.
        f.WriteFile("help.chm", "chm");
        f.dlg->OnHelp();
        QCOMPARE(f.services.openedDocuments.last(), f.Path("help.chm"));
        QVERIFY(f.services.boxes.shown.empty());
    }

    void helpSaysWhenNoProgramCanShowThePage()
    {
        DialogFixture f;
        f.WriteFile("help.html", "<html></html>");
        // Set before the command, so that the attempt to start a viewer is reported as failed. The
        // message then has to give the page's full path, so the user can open it by hand.
        f.services.viewerStarts = false;
        f.dlg->MenuAction(32785)->trigger();
        QCOMPARE(f.services.texts(), std::vector<std::string>{
                                         ("No program to show the help page could be started.\nThe page is " +
                                          f.Path("help.html"))
                                             .toStdString()});
        QCOMPARE(f.services.boxes.shown[0].caption, std::string("Help"));
    }
};

// Provides main() with a QApplication, which widgets need. The class is declared in a source file,
// so its generated meta-object code is included below it.
QTEST_MAIN(TestDialogStartup)
#include "tst_dialog_startup.moc"
