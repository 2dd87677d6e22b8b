// The controls of the main dialog and its menu, laid out in dialog units.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <utility>

#include "dialogunits.h"
#include "statuslabel.h"
#include "tarvondlg.h"
#include "libraryselection.h"
#include "targetops.h"

namespace {

// The wheel turns a box only while it has the focus: a scroll over the
// dialog must not pick another device, which would blank both panes.
// Typing into the closed box selects the first entry that begins with the
// letters typed so far, as the user's own choice; Backspace takes one back.
class CTypeAhead : public QObject
{
public:
    // bWouldAsk tells whether a new choice would ask a question first (the
    // panes hold unsaved edits): the letters are then gathered, and the name
    // they make is chosen once, when the typing pauses, Enter is pressed or
    // the box loses the focus; the box shows the chosen device until then.
    // A name that begins no entry chooses nothing: the box goes back to the
    // device it had before the name was begun, and noMatch is told the name.
    CTypeAhead(QComboBox* pCombo, std::function<bool()> bWouldAsk,
               std::function<void(const QString&)> noMatch)
        : QObject(pCombo), m_pCombo(pCombo), m_bWouldAsk(std::move(bWouldAsk)), m_noMatch(std::move(noMatch))
    {
        m_choose.setSingleShot(true);
        m_choose.setInterval(kTypeAheadPauseMs);
        connect(&m_choose, &QTimer::timeout, this, [this] { ChoosePending(); });
    }

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override
    {
        if (pEvent->type() == QEvent::FocusOut)
        {
            ChoosePending();
            m_strTyped.clear();
        }
        if (pEvent->type() != QEvent::KeyPress)
            return QObject::eventFilter(pWatched, pEvent);
        auto* pKey = static_cast<QKeyEvent*>(pEvent);
        if (pKey->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return QObject::eventFilter(pWatched, pEvent);
        if (m_nPending >= 0 && (pKey->key() == Qt::Key_Return || pKey->key() == Qt::Key_Enter))
        {
            ChoosePending();
            return true;
        }
        const QString strKey = pKey->text();
        const bool bBackspace = pKey->key() == Qt::Key_Backspace;
        if (!bBackspace && (strKey.isEmpty() || !strKey[0].isPrint()))
            return QObject::eventFilter(pWatched, pEvent);
        // A pause starts a new name, as in any list box.
        if (!m_lastKey.isValid() || m_lastKey.elapsed() > kTypeAheadPauseMs)
        {
            m_strTyped.clear();
            m_nBefore = m_pCombo->currentIndex();
        }
        m_lastKey.start();
        if (bBackspace)
            m_strTyped.chop(1);
        else
            m_strTyped += strKey;
        if (m_strTyped.isEmpty())
            return true;
        int nIndex = m_pCombo->findText(m_strTyped, Qt::MatchStartsWith);
        // The same letter again steps to the next name that begins with it.
        if (!bBackspace && m_strTyped.size() > 1 && m_strTyped.count(m_strTyped[0]) == m_strTyped.size())
        {
            m_strTyped = m_strTyped.left(1);
            nIndex = NextStartingWith(m_strTyped);
        }
        if (nIndex < 0)
            RefuseTyped();
        else if (m_nPending >= 0 || (m_bWouldAsk && m_bWouldAsk()))
        {
            m_nPending = nIndex;
            m_choose.start();
        }
        else if (nIndex != m_pCombo->currentIndex())
        {
            m_pCombo->setCurrentIndex(nIndex);
            emit m_pCombo->activated(nIndex);
        }
        return true;
    }

private:
    void RefuseTyped()
    {
        // Nothing waits any more, and what the first letters chose is undone.
        m_choose.stop();
        m_nPending = -1;
        if (m_nBefore >= 0 && m_nBefore != m_pCombo->currentIndex())
        {
            m_pCombo->setCurrentIndex(m_nBefore);
            emit m_pCombo->activated(m_nBefore);
        }
        if (m_noMatch)
            m_noMatch(m_strTyped);
    }

    void ChoosePending()
    {
        m_choose.stop();
        const int nIndex = m_nPending;
        m_nPending = -1;
        if (nIndex < 0 || nIndex == m_pCombo->currentIndex())
            return;
        m_pCombo->setCurrentIndex(nIndex);
        emit m_pCombo->activated(nIndex);
    }

    int NextStartingWith(const QString& strPrefix) const
    {
        const int nCount = m_pCombo->count();
        const int nFrom = m_nPending >= 0 ? m_nPending : m_pCombo->currentIndex();
        for (int n = 1; n <= nCount; ++n)
        {
            const int nIndex = (nFrom + n) % nCount;
            if (m_pCombo->itemText(nIndex).startsWith(strPrefix, Qt::CaseInsensitive))
                return nIndex;
        }
        return -1;
    }

    static constexpr int kTypeAheadPauseMs = 1000;
    QComboBox* m_pCombo;
    std::function<bool()> m_bWouldAsk;
    std::function<void(const QString&)> m_noMatch;
    QString m_strTyped;
    // The choice when the name being typed was begun.
    int m_nBefore = -1;
    QElapsedTimer m_lastKey;
    QTimer m_choose;
    // The name typed so far while a choice waits; -1: none waits.
    int m_nPending = -1;
};

class CWheelOnlyWithFocus : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override
    {
        if (pEvent->type() == QEvent::Wheel)
        {
            auto* pWidget = qobject_cast<QWidget*>(pWatched);
            if (pWidget && !pWidget->hasFocus())
            {
                pEvent->ignore();
                return true;
            }
        }
        return QObject::eventFilter(pWatched, pEvent);
    }
};

// A drop-down box with an edit field in which typing changes nothing: the
// choice comes from the list only.
QComboBox* MakeChoiceBox(QWidget* pParent, const char* pszId, QRect rect)
{
    auto* pCombo = new QComboBox(pParent);
    pCombo->setObjectName(pszId);
    pCombo->setEditable(true);
    pCombo->setInsertPolicy(QComboBox::NoInsert);
    pCombo->lineEdit()->setReadOnly(true);
    pCombo->setCompleter(nullptr);
    pCombo->setMaxVisibleItems(12);
    pCombo->setFocusPolicy(Qt::StrongFocus);
    pCombo->installEventFilter(new CWheelOnlyWithFocus(pCombo));
    // The height of a drop-down box follows its font, not the resource.
    rect.setHeight(DialogUnitsToPixelsY(13));
    pCombo->setGeometry(rect);
    return pCombo;
}

}  // namespace

QRect CTarvonDlg::MapDialogRect(int x, int y, int cx, int cy)
{
    return DialogRect(x, y, cx, cy);
}

void CTarvonDlg::CreateControls()
{
    QWidget* p = m_pClient;
    // The layout was designed for frames whose line runs through the middle
    // of the title, not below it: controls near a frame's top stay clear of it.
    p->setStyleSheet("QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 6px; }"
                     "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
                     " left: 6px; padding: 0 2px; }");

    auto group = [p](const char* pszText, int x, int y, int cx, int cy) {
        auto* pBox = new QGroupBox(pszText, p);
        pBox->setGeometry(DialogRect(x, y, cx, cy));
        return pBox;
    };
    auto label = [p](const char* pszText, int x, int y, int cx, int cy) {
        auto* pLabel = new QLabel(pszText, p);
        pLabel->setGeometry(DialogRect(x, y, cx, cy));
        return pLabel;
    };
    auto check = [p](const char* pszId, const char* pszText, int x, int y, int cx, int cy) {
        auto* pCheck = new QCheckBox(pszText, p);
        pCheck->setObjectName(pszId);
        pCheck->setGeometry(DialogRect(x, y, cx, cy));
        return pCheck;
    };
    auto edit = [p](const char* pszId, int x, int y) {
        auto* pEdit = new QLineEdit(p);
        pEdit->setObjectName(pszId);
        pEdit->setGeometry(DialogRect(x, y, 41, 12));
        pEdit->setEnabled(false);
        return pEdit;
    };
    auto button = [p](const char* pszId, const char* pszText, int x, int y, int cx, int cy) {
        auto* pButton = new QPushButton(pszText, p);
        pButton->setObjectName(pszId);
        pButton->setGeometry(DialogRect(x, y, cx, cy));
        // The dialog has no default button: Enter in a field runs nothing.
        pButton->setAutoDefault(false);
        return pButton;
    };

    group("Progress", 7, 24, 224, 35);
    // As wide as the bar below it: longer texts fit, the rest is cut with "...".
    m_statusStatic = new CStatusLabel("Status:", p);
    m_statusStatic->setGeometry(DialogRect(11, 33, 215, 8));
    m_statusStatic->setObjectName("1015");
    if (m_bSimulatedProbe)
        m_statusStatic->setToolTip(QString::fromStdString(SimulatorNoticeTarget(TargetLibraryPath()) + "\n" +
                                                          SimulatorNoticeHowTo()));
    m_progress = new QProgressBar(p);
    m_progress->setObjectName("1014");
    m_progress->setGeometry(DialogRect(11, 43, 215, 10));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);

    group("Device", 236, 24, 131, 35);
    m_deviceCombo = MakeChoiceBox(p, "1001", DialogRect(245, 38, 118, 134));
    // Hundreds of devices: a taller list, and typing the name picks it with the list closed.
    m_deviceCombo->setMaxVisibleItems(30);
    // The box keeps the focus (its edit field's focus goes to it), and it
    // hands keys to that field directly, past any filter there.
    m_deviceCombo->installEventFilter(new CTypeAhead(
        m_deviceCombo, [this] { return m_progEdit.IsModified() || m_dataEdit.IsModified(); },
        [this](const QString& strTyped) { OnNoPartNamed(strTyped); }));

    group("Port", 376, 24, 142, 35);
    // Wide enough for a device path such as /dev/ttyUSB0 (the tooltip
    // holds a longer one whole).
    m_portCombo = MakeChoiceBox(p, "1020", DialogRect(381, 38, 70, 42));
    m_portCombo->addItems({"LPT1", "LPT2", "USB"});
    m_portCombo->setCurrentIndex(-1);
    // Beside the list, a device path may be typed (a serial adapter, one
    // particular probe).
    m_portCombo->lineEdit()->setReadOnly(false);
    m_spyBiWireCheck = check("1028", "SpyBiWire", 455, 40, 51, 10);
    m_spyBiWireCheck->setEnabled(false);

    group("Program memory", 7, 64, 365, 145);
    group("Data memory", 7, 214, 216, 109);

    group("Serialization information (32bit value)", 376, 64, 142, 81);
    check("1035", "Enable", 383, 75, 38, 10);
    label("Address", 379, 88, 28, 8);
    label("Start", 379, 103, 28, 8);
    label("End", 379, 117, 28, 8);
    label("Current", 379, 132, 28, 8);
    m_serAddrEdit = edit("1034", 409, 87);
    m_serStartEdit = edit("1032", 409, 101);
    m_serEndEdit = edit("1033", 409, 115);
    m_serCurrentEdit = edit("1036", 409, 130);
    m_bigEndianCheck = check("1038", "BIG endian", 465, 88, 51, 10);
    m_bigEndianCheck->setEnabled(false);
    m_randomCheck = check("1037", "Random", 465, 100, 43, 10);
    m_randomCheck->setEnabled(false);
    label("* All in HEX", 476, 135, 40, 8)->setEnabled(false);

    group("Calibration area", 376, 153, 141, 56);
    check("1031", "Enable", 383, 164, 38, 10);
    label("Start", 379, 179, 28, 8);
    label("Stop", 379, 192, 28, 8);
    m_calStartEdit = edit("1029", 409, 177);
    m_calStopEdit = edit("1030", 409, 192);
    label("* All in HEX", 475, 199, 40, 8)->setEnabled(false);

    group("Operations", 226, 214, 204, 109);
    button("1005", "Erase", 232, 224, 46, 14);
    button("1006", "Verify", 232, 244, 46, 14);
    button("1004", "Write", 232, 264, 46, 14);
    button("1003", "Read", 232, 284, 46, 14);
    // Wider than designed, up to the next column, so the text is not cut.
    check("1022", "Program memory", 292, 226, 76, 10);
    check("1023", "Program memory", 292, 246, 76, 10);
    check("1024", "Program memory", 292, 266, 76, 10);
    check("1040", "Program memory", 292, 286, 76, 10);
    check("1025", "Data memory", 370, 226, 57, 10);
    check("1026", "Data memory", 370, 246, 57, 10);
    check("1027", "Data memory", 370, 266, 57, 10);
    check("1041", "Data memory", 370, 286, 57, 10);
    button("1007", "Blank check", 232, 306, 60, 14);
    button("1008", "Protect", 378, 306, 46, 14);

    group("Post-session actions", 434, 214, 93, 62);
    check("1042", "Software reset", 445, 225, 70, 10);
    check("1043", "Hardware reset", 445, 237, 70, 10);
    check("1044", "Power cycle", 445, 249, 60, 10);
    check("1045", "Run", 445, 261, 35, 10);

    group("Quick && Easy", 433, 279, 94, 44)->setObjectName("1039");
    button("1021", "Erase && Write && Verify &&\nRun", 439, 288, 81, 31);
    button("1046", "Fire", 485, 262, 38, 12);
}

void CTarvonDlg::CreatePanes()
{
    struct Pane
    {
        CHexEdit& edit;
        const char* pszId;
        QRect rect;
        int nBytesPerRow;
    };
    const Pane panes[] = {
        {m_progEdit, "1", QRect(QPoint(12, 122), QPoint(556 - 1, 332 - 1)), 16},
        {m_dataEdit, "2", QRect(QPoint(12, 366), QPoint(332 - 1, 516 - 1)), 8},
    };
    for (const Pane& pane : panes)
    {
        pane.edit.setParent(m_pClient);
        pane.edit.setObjectName(pane.pszId);
        pane.edit.setGeometry(pane.rect);
        pane.edit.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        pane.edit.SetLayout(pane.nBytesPerRow, 1);
        pane.edit.LimitText(CHexEdit::kDefaultTextLimit);
        pane.edit.InitAddressColumn();
    }
    // The fixed-pitch fonts at hand are wider than the one the panes were
    // drawn for: at the 15-pixel cell a row of either pane runs past its
    // area. Both panes share one font, the cell-height one or, where it is
    // too wide, the largest smaller size at which every row fits.
    for (const Pane& pane : panes)
        m_font = pane.edit.FittingFont(m_font);
    for (const Pane& pane : panes)
    {
        pane.edit.setFont(m_font);
        pane.edit.show();
    }
}

void CTarvonDlg::SetTabOrder()
{
    // As the eye reads the dialog: the choices at the top, the program pane
    // and the fields beside it, the data pane and the commands beside it.
    const char* const order[] = {"1001", "1020", "1028", "1",    "1035", "1034", "1032", "1033", "1036",
                                 "1038", "1037", "1031", "1029", "1030", "2",    "1005", "1022", "1025",
                                 "1006", "1023", "1026", "1004", "1024", "1027", "1003", "1040", "1041",
                                 "1007", "1008", "1042", "1043", "1044", "1045", "1046", "1021"};
    QWidget* pPrevious = nullptr;
    for (const char* pszId : order)
    {
        auto* pWidget = m_pClient->findChild<QWidget*>(pszId, Qt::FindDirectChildrenOnly);
        if (!pWidget)
            continue;
        if (pPrevious)
            QWidget::setTabOrder(pPrevious, pWidget);
        pPrevious = pWidget;
    }
}

void CTarvonDlg::CreateMenu()
{
    m_pMenuBar = new QMenuBar(this);
    auto item = [this](QMenu* pMenu, const char* pszText, int nId, auto handler) {
        QAction* pAction = pMenu->addAction(pszText);
        pAction->setObjectName(QString::number(nId));
        connect(pAction, &QAction::triggered, this, [this, handler] { RunHandler(handler); });
        return pAction;
    };

    QMenu* pFile = m_pMenuBar->addMenu("&File");
    item(pFile, "&Open...", 57601, &CTarvonDlg::OnFileOpen)->setShortcut(QKeySequence::Open);
    item(pFile, "&Save As...", 57603, &CTarvonDlg::OnFileSaveAs)->setShortcut(QKeySequence::Save);
    item(pFile, "&Reload", 32774, &CTarvonDlg::OnFileReload);
    pFile->addSeparator();
    item(pFile, "&Exit", 32773, &CTarvonDlg::OnExit);

    QMenu* pEdit = m_pMenuBar->addMenu("&Edit");
    QMenu* pClear = pEdit->addMenu("&Clear");
    item(pClear, "&Data Memory", 32775, &CTarvonDlg::OnClearData);
    item(pClear, "&Program Memory", 32776, &CTarvonDlg::OnClearProg);
    QMenu* pFill = pEdit->addMenu("&Fill with");
    item(pFill, "&Data Memory", 32777, &CTarvonDlg::OnFillData);
    item(pFill, "&Program Memory", 32778, &CTarvonDlg::OnFillProg);

    QMenu* pCommand = m_pMenuBar->addMenu("&Command");
    item(pCommand, "Quick && Easy\tF12", 32791, &CTarvonDlg::OnQuickEasy);
    pCommand->addSeparator();
    item(pCommand, "&Read\tF5", 32779, &CTarvonDlg::OnRead);
    item(pCommand, "&Write\tF6", 32780, &CTarvonDlg::OnWrite);
    item(pCommand, "&Erase\tF7", 32781, &CTarvonDlg::OnErase);
    item(pCommand, "&Blank Check\tF8", 32782, &CTarvonDlg::OnBlankCheck);
    item(pCommand, "&Verify\tF9", 32783, &CTarvonDlg::OnVerify);
    item(pCommand, "&Protect\tF10", 32784, &CTarvonDlg::OnProtect);

    QMenu* pHelp = m_pMenuBar->addMenu("&Help");
    item(pHelp, "&Help", 32785, &CTarvonDlg::OnHelp);
    pHelp->addSeparator();
    item(pHelp, "About...", 32786, &CTarvonDlg::OnAbout);
}

QAction* CTarvonDlg::MenuAction(int nId) const
{
    return m_pMenuBar ? m_pMenuBar->findChild<QAction*>(QString::number(nId)) : nullptr;
}

void CTarvonDlg::ConnectControls()
{
    auto onClick = [this](const char* pszId, auto handler) {
        auto* pButton = m_pClient->findChild<QAbstractButton*>(pszId);
        connect(pButton, &QAbstractButton::clicked, this, [this, handler] { RunHandler(handler); });
    };
    onClick("1003", &CTarvonDlg::OnRead);
    onClick("1004", &CTarvonDlg::OnWrite);
    onClick("1005", &CTarvonDlg::OnErase);
    onClick("1006", &CTarvonDlg::OnVerify);
    onClick("1007", &CTarvonDlg::OnBlankCheck);
    onClick("1008", &CTarvonDlg::OnProtect);
    onClick("1021", &CTarvonDlg::OnQuickEasy);
    onClick("1046", &CTarvonDlg::OnFire);
    onClick("1031", &CTarvonDlg::OnCalibrationEnable);
    onClick("1035", &CTarvonDlg::OnSerializationEnable);
    // A range typed by the user is the user's choice: it no longer follows the device.
    for (QLineEdit* pEdit : {m_calStartEdit, m_calStopEdit})
        connect(pEdit, &QLineEdit::textEdited, this, [this] { m_bCalibrationDefault = false; });
    for (QLineEdit* pEdit :
         {m_calStartEdit, m_calStopEdit, m_serAddrEdit, m_serStartEdit, m_serEndEdit, m_serCurrentEdit})
        connect(pEdit, &QLineEdit::textEdited, this, [this, pEdit] { MarkField(pEdit, false); });

    // Only a choice made by the user counts as a selection change; choices
    // made in code call the handlers themselves.
    connect(m_deviceCombo, &QComboBox::activated, this, [this] { OnDeviceActivated(); });
    for (CHexEdit* pEdit : {&m_progEdit, &m_dataEdit})
        connect(pEdit, &CHexEdit::ModifiedChanged, this, [this] { UpdateTitle(); });
    connect(m_portCombo, &QComboBox::activated, this, [this] { OnSelchangePort(); });
    connect(m_portCombo->lineEdit(), &QLineEdit::editingFinished, this, [this] { OnPortTyped(); });
}
