// Construction, start-up, shutdown and keyboard routing of the main dialog,
// and its application commands (New, Help, About, Exit).

#include "tarvondlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>

#include <cstdlib>
#include <ctime>
#include <iostream>

#include "aboutdlg.h"
#include "dialogunits.h"
#include "filelocations.h"
#include "libraryselection.h"
#include "msp430_values.h"
#include "qtdialogservices.h"
#include "startupcheckservices.h"
#include "stopsignals.h"
#include "target.h"

namespace {

// Check boxes and the members they exchange with.
struct CheckBinding
{
    const char* pszId;
    int CTarvonDlg::*pMember;
};

const CheckBinding kCheckBindings[] = {
    {"1022", &CTarvonDlg::m_bEraseProg},     {"1025", &CTarvonDlg::m_bEraseData},
    {"1023", &CTarvonDlg::m_bVerifyProg},    {"1026", &CTarvonDlg::m_bVerifyData},
    {"1024", &CTarvonDlg::m_bWriteProg},     {"1027", &CTarvonDlg::m_bWriteData},
    {"1028", &CTarvonDlg::m_bSpyBiWire},     {"1031", &CTarvonDlg::m_bCalibration},
    {"1035", &CTarvonDlg::m_bSerialization}, {"1040", &CTarvonDlg::m_bReadProg},
    {"1041", &CTarvonDlg::m_bReadData},      {"1042", &CTarvonDlg::m_bSoftReset},
    {"1043", &CTarvonDlg::m_bHardReset},     {"1044", &CTarvonDlg::m_bPowerCycle},
    {"1045", &CTarvonDlg::m_bRun},           {"1037", &CTarvonDlg::m_bRandom},
    {"1038", &CTarvonDlg::m_bBigEndian},
};

}  // namespace

// The images live in a static library, whose resources must be registered
// by name; the macro only works outside any namespace.
static void InitResources()
{
    Q_INIT_RESOURCE(tarvon);
}

CTarvonDlg::CTarvonDlg(QWidget* pParent)
    : QDialog(pParent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                           Qt::WindowCloseButtonHint)
{
    InitResources();
    m_pQtServices = std::make_unique<CQtDialogServices>(this);
    m_pServices = m_pQtServices.get();
    m_hexFile.SetMessageBox(m_pServices);
    m_fillDlg.SetMessageBox(m_pServices);
    m_posDevice = m_deviceList.end();

    m_hIcon.addFile(":/tarvon/app32.png", QSize(32, 32));
    m_hIcon.addFile(":/tarvon/app16.png", QSize(16, 16));
    m_pTarget = new CTarget(this);
    m_strAppDir = QString::fromStdString(CurrentDirectoryPrefix());

    setObjectName("102");
    // A refused simulator is never the target: the title does not name it.
    m_bSimulatedProbe = ChooseTargetLibrary().bSimulator && SimulatorRefusedBy().empty();
    SetTitle("Tarvon MSP430 Programmer");
    setFont(DialogFont());

    CreateMenu();
    m_nMenuHeight = m_pMenuBar->sizeHint().height();
    m_pMenuBar->setGeometry(0, 0, kClientWidth, m_nMenuHeight);
    m_pClient = new QWidget(this);
    m_pClient->setGeometry(0, m_nMenuHeight, kClientWidth, kClientHeight);
    // The designed layout is the smallest size and the first one.
    setMinimumSize(DefaultSize());
    resize(DefaultSize());
    CreateControls();
    ConnectControls();
}

CTarvonDlg::~CTarvonDlg()
{
    delete m_pTarget;
}

void CTarvonDlg::SetDialogServices(CDialogServices* pServices)
{
    m_pServices = pServices ? pServices : m_pQtServices.get();
    m_hexFile.SetMessageBox(m_pServices);
    m_fillDlg.SetMessageBox(m_pServices);
}

bool CTarvonDlg::OnInitDialog()
{
    if (m_bInitDone)
        return true;
    m_bInitDone = true;

    UpdateData(false);
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    setWindowIcon(m_hIcon);

    m_font = CAddressStatic::PaneFont();
    CreatePanes();
    CreateToolbar();
    SetTabOrder();
    CreateBslPasswordChoice();
    RememberLayout();

    if (LoadDeviceList())
    {
        m_deviceCombo->setCurrentIndex(0);
        OnSelchangeDevice();
    }
    // Today's probes are USB ones; a stored port still wins.
    m_portCombo->setCurrentIndex(m_portCombo->findText("USB"));
    OnSelchangePort();

    m_byteOrder = 1;
    m_groupSize = 1;
    // The calibration range follows the device unless the user chose one:
    // no settings yet, a file that says so, or an older file whose range is
    // just the saved device's locked segment.
    bool bCalibrationAuto = false;
    if (!LoadSettings(&bCalibrationAuto) || bCalibrationAuto || IsDefaultCalibrationRange())
        ApplyCalibrationDefault();

    OpenStartFile();
    // The toolbar marks the view the panes show, from the first start on.
    UpdateToolbarImages(m_progEdit.m_nGroup, m_byteOrder);

    m_nProgressStep = 10;
    UpdateData(false);
    ShowReady();

    // Function keys and Escape are looked at before any control sees them.
    qApp->installEventFilter(this);
    return true;
}

int CTarvonDlg::DoModal()
{
    // The window is on the screen first, so that the start-up's messages
    // stand over it rather than alone before it.
    setModal(true);
    show();
    QCoreApplication::processEvents();
    OnInitDialog();
    return exec();
}

bool CTarvonDlg::UpdateData(bool bSaveAndValidate)
{
    for (const CheckBinding& binding : kCheckBindings)
    {
        auto* pCheck = m_pClient->findChild<QCheckBox*>(binding.pszId);
        if (bSaveAndValidate)
            this->*binding.pMember = pCheck->isChecked() ? 1 : 0;
        else
            pCheck->setChecked(this->*binding.pMember != 0);
    }
    // The status line shows no more than m_strStatus holds; it is only
    // ever set through ShowStatusText.
    if (!bSaveAndValidate)
        ShowStatusText(m_strStatus);
    return true;
}

bool CTarvonDlg::RouteFunctionKey(int nKey)
{
    switch (nKey)
    {
    case Qt::Key_F5: OnRead(); return true;
    case Qt::Key_F6: OnWrite(); return true;
    case Qt::Key_F7: OnErase(); return true;
    case Qt::Key_F8: OnBlankCheck(); return true;
    case Qt::Key_F9: OnVerify(); return true;
    case Qt::Key_F10: OnProtect(); return true;
    case Qt::Key_F12: OnQuickEasy(); return true;
    default: return false;
    }
}

namespace {

// What the user does to a window; painting, timers and the window system's
// own events are none of it.
bool IsUserInput(QEvent::Type type)
{
    switch (type)
    {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: return true;
    default: return false;
    }
}

}  // namespace

bool CTarvonDlg::BeginCommand()
{
    if (m_bCommandRunning)
        return false;
    m_bCommandRunning = true;
    // Only over the dialog: a question asked in the middle of a command
    // keeps its normal pointer.
    setCursor(Qt::BusyCursor);
    return true;
}

void CTarvonDlg::EndCommand()
{
    m_bCommandRunning = false;
    m_bStatusHeld = false;
    unsetCursor();
    if (m_nStopSignal != 0)
        QMetaObject::invokeMethod(
            this, [this] { OnClose(); }, Qt::QueuedConnection);
}

void CTarvonDlg::OnStopSignal(int nSignal)
{
    if (m_nStopSignal != 0)
    {
        std::cerr << "Tarvon: " << StopSignalName(nSignal)
                  << ": already stopping; the running command ends in order first." << std::endl;
        return;
    }
    m_nStopSignal = nSignal;
    if (m_pServices == m_pQtServices.get())
    {
        m_pStopServices = std::make_unique<CStartupCheckServices>();
        SetDialogServices(m_pStopServices.get());
    }
    if (m_bCommandRunning)
        m_pTarget->RequestStop(std::string("Stopped by ") + StopSignalName(nSignal) + ".");
    else
        QMetaObject::invokeMethod(
            this, [this] { OnClose(); }, Qt::QueuedConnection);
}

bool CTarvonDlg::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    // While a command runs its library calls let events through, so the
    // dialog paints; the user's input to it is dropped, not kept for later.
    // Message boxes of the command are windows of their own and take input.
    if (m_bCommandRunning && IsUserInput(pEvent->type()))
    {
        auto* pWidget = qobject_cast<QWidget*>(pWatched);
        if (pWidget && pWidget->window() == this)
            return true;
    }
    if (pEvent->type() != QEvent::KeyPress)
        return QDialog::eventFilter(pWatched, pEvent);
    auto* pWidget = qobject_cast<QWidget*>(pWatched);
    if (!pWidget || pWidget->window() != this)
        return QDialog::eventFilter(pWatched, pEvent);

    const int nKey = static_cast<QKeyEvent*>(pEvent)->key();
    // Escape never reaches the dialog, which would close on it.
    if (nKey == Qt::Key_Escape)
        return true;
    // Taken here so they work whichever control has the focus; consumed so
    // that a key passed on to the parent does not run its command twice.
    return RouteFunctionKey(nKey);
}

void CTarvonDlg::reject()
{
    // Closing goes through OnClose only, so the settings are always saved.
}

void CTarvonDlg::closeEvent(QCloseEvent* pEvent)
{
    // A command ends with closing the probe; the window waits for that.
    if (m_bCommandRunning)
    {
        // Kept in the status line while the command's steps go on (the bar
        // still moves), until the command's result replaces it.
        ShowStatusText("Not closed: a command is running. Close the window again when it has ended.");
        m_bStatusHeld = true;
        pEvent->ignore();
        return;
    }
    if (!m_bClosing && !OnClose())
    {
        pEvent->ignore();
        return;
    }
    pEvent->accept();
}

bool CTarvonDlg::OnClose()
{
    if (m_bCommandRunning)
        return false;
    // A stop signal closes without a question: nobody may be there to answer.
    if (m_nStopSignal == 0 && !ConfirmReplaceEdits(true, true, "Close and discard them?"))
        return false;
    m_bClosing = true;
    SaveSettings();
    QDialog::done(QDialog::Rejected);
    return true;
}

void CTarvonDlg::OnExit()
{
    // A dialog that was never shown gets no close event.
    if (isVisible())
        close();
    else
        OnClose();
}

void CTarvonDlg::OnNewFile()
{
    const msgbox::Answer answer = Services().Show("Do you want to load new file?", "Load new file",
                                                  msgbox::Buttons::YesNo, msgbox::Icon::None);
    if (answer == msgbox::Answer::Yes && ConfirmReplaceEdits(true, true))
    {
        // As the two Clear commands, without their word on a pane that has no memory.
        SetPaneBytes(m_dataEdit, MSP430_ERASED_BYTE);
        SetPaneBytes(m_progEdit, MSP430_ERASED_BYTE);
        MarkUnmodified(true, true);
        // Only panes made new are untitled; a No keeps them and their name.
        SetTitle("Tarvon - untitled");
    }
}

void CTarvonDlg::UseConfigFolder(const QString& strFolder)
{
    m_strAppDir = strFolder.endsWith('/') ? strFolder : strFolder + '/';
    m_bConfigFolder = true;
}

QString CTarvonDlg::FindHelpFile(const QString& strAppDir)
{
    QStringList candidates = {strAppDir + "help.chm", strAppDir + "help.html"};
    const std::string strDocDir = InstalledDocDirectory();
    if (!strDocDir.empty())
        candidates << QString::fromStdString(strDocDir) + "/help.html";
#if defined(ZELKON_SOURCE_DIR) && defined(ZELKON_BINARY_DIR)
    // A program run from its build folder finds the page in the source tree.
    if (QString::fromStdString(ProgramDirectory()).startsWith(QStringLiteral(ZELKON_BINARY_DIR "/")))
        candidates << QStringLiteral(ZELKON_SOURCE_DIR "/docs/help.html");
#endif
    for (const QString& strPath : candidates)
    {
        if (QFileInfo(strPath).isFile())
            return QFileInfo(strPath).absoluteFilePath();
    }
    return QString();
}

void CTarvonDlg::OnHelp()
{
    const QString strPath = FindHelpFile(m_strAppDir);
    if (strPath.isEmpty())
    {
        Services().Show("No help page found: neither help.html beside settings.ini nor an installed copy.",
                        "Help", msgbox::Buttons::Ok, msgbox::Icon::Warning);
        return;
    }
    if (!Services().OpenDocument(strPath))
        Services().Show(
            ("No program to show the help page could be started.\nThe page is " + strPath).toStdString(),
            "Help", msgbox::Buttons::Ok, msgbox::Icon::Warning);
}

void CTarvonDlg::OnAbout()
{
    CAboutDlg dlgAbout(this);
    Services().RunAboutDialog(dlgAbout);
}
