#pragma once
// The main dialog: owns every object of the graphical programmer (panes,
// memory image, device list, target object, option values) and routes every
// button, menu item, toolbar button and function key to one handler.
//
// The handlers are spread over several files by subject:
//   tarvondlg.cpp           construction, start-up, shutdown, keys, New, Help, About
//   tarvondlg_layout.cpp    the controls of the dialog and its menu
//   tarvondlg_device.cpp    device list and device choice
//   tarvondlg_files.cpp     Open, Reload, Save As
//   tarvondlg_edit.cpp      Clear and Fill with
//   tarvondlg_view.cpp      toolbar, group size, byte order
//   tarvondlg_status.cpp    status line, progress bar, error box
//   tarvondlg_commands.cpp  Read, Write, Erase, Verify, Blank check, Protect, Quick, Fire
//   tarvondlg_serial.cpp    serialization and calibration fields
//   tarvondlg_settings.cpp  port choice, settings.ini

#include <QDialog>
#include <QFont>
#include <QHash>
#include <QRect>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QString>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bslpassword.h"
#include "device.h"
#include "dialogservices.h"
#include "filldialog.h"
#include "hexedit.h"
#include "hexfile.h"
#include "locked_segment.h"

class CTarget;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenuBar;
class QProgressBar;
class QToolBar;
class QToolButton;

class CTarvonDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CTarvonDlg(QWidget* pParent = nullptr);
    ~CTarvonDlg() override;

    // Start-up sequence; DoModal runs it before showing the dialog, tests call
    // it themselves after installing their dialog services.
    bool OnInitDialog();
    int DoModal();

    // Copies between the controls and the members: true = controls to
    // members, false = members to controls. Covers the check boxes and the
    // status line, nothing else.
    bool UpdateData(bool bSaveAndValidate = true);

    // Every message box, file dialog and sub-dialog goes through this; the
    // default shows real Qt dialogs. Not owned; nullptr restores the default.
    void SetDialogServices(CDialogServices* pServices);
    CDialogServices& Services() { return *m_pServices; }

    // Pixel rectangle of a control given in dialog units of the layout.
    static QRect MapDialogRect(int x, int y, int cx, int cy);

    // --- Members ---
    // All public, as the handlers below are: the handlers in the other
    // tarvondlg_*.cpp files, the target object and the tests read and set
    // them directly. Only the dialog's own plumbing is private (at the end).
    uint8_t m_byteOrder = 1;  // 1 = stored order (big), 2 = swapped within groups (litle)
    uint8_t m_groupSize = 1;  // bytes per group: 1, 2 or 4
    CFillDialog m_fillDlg;
    CHexEdit m_progEdit;  // 16 bytes per row
    CHexEdit m_dataEdit;  // 8 bytes per row
    QFont m_font;
    const char* m_pszPort = "1";
    // A port typed as a device path (/dev/ttyUSB0: a serial adapter for the
    // boot loader library, or one particular probe); m_pszPort points into it.
    std::string m_strPortPath;
    CHexFile m_hexFile;
    std::list<CDevice> m_deviceList;
    std::list<CDevice>::const_iterator m_posDevice;  // m_deviceList.end() = none
    QList<QPixmap> m_toolbarImages;
    QToolBar* m_toolbar = nullptr;
    QString m_strFileName;
    QCheckBox* m_spyBiWireCheck = nullptr;
    QComboBox* m_portCombo = nullptr;
    QProgressBar* m_progress = nullptr;
    QComboBox* m_deviceCombo = nullptr;
    QLineEdit* m_calStartEdit = nullptr;
    QLineEdit* m_calStopEdit = nullptr;
    QLineEdit* m_serAddrEdit = nullptr;
    QLineEdit* m_serStartEdit = nullptr;
    QLineEdit* m_serEndEdit = nullptr;
    QString m_strStatus;
    int m_bEraseProg = 0;
    int m_bEraseData = 0;
    int m_bVerifyProg = 0;
    int m_bVerifyData = 0;
    int m_bWriteProg = 0;
    int m_bWriteData = 0;
    int m_bSpyBiWire = 0;
    int m_bCalibration = 0;
    int m_bSerialization = 0;
    int m_bReadProg = 0;
    int m_bReadData = 0;
    int m_bSoftReset = 0;
    int m_bHardReset = 0;
    int m_bPowerCycle = 0;
    int m_bRun = 0;
    QIcon m_hIcon;
    // Where settings.ini is kept and tardev.ini looked for first: the current
    // directory at construction with a trailing "/" ("" when it is too deep
    // to name, so the names stay relative), or the user's configuration
    // folder after UseConfigFolder.
    QString m_strAppDir;
    QLineEdit* m_serCurrentEdit = nullptr;
    QCheckBox* m_randomCheck = nullptr;
    int m_bRandom = 0;
    QCheckBox* m_bigEndianCheck = nullptr;
    int m_bBigEndian = 0;
    QLabel* m_statusStatic = nullptr;
    uint32_t m_nCalStart = 0;
    uint32_t m_nCalStop = 0;
    uint32_t m_nSerStart = 0;
    uint32_t m_nSerEnd = 0;
    uint32_t m_nSerAddr = 0;
    uint32_t m_nSerCurrent = 0;
    CTarget* m_pTarget = nullptr;

    // The progress bar's step (a Qt bar has none of its own).
    int m_nProgressStep = 10;

    // --- Reporting services [tarvondlg_status.cpp] ---
    void SetStatus(const QString& strText);
    // The status line's text, also its tooltip: a long text is cut with
    // "..." at the line's end, and the tooltip shows all of it. It stays
    // until the next command or action of the user replaces it.
    void ShowStatusText(const QString& strText);
    // While set, the running command's steps advance the bar only: the
    // status line keeps a note for the user (a refused close).
    bool m_bStatusHeld = false;
    // The "Error" box; the detail (the library's reason) goes under the text.
    void ShowError(const QString& strText, const QString& strDetail = QString());
    void ShowReady();
    // The end of a command: when no step failed and bResultOk, the bar full
    // and strSucceeded in the status line until the next command; else the
    // ready state.
    void ShowOutcome(const QString& strSucceeded, bool bResultOk = true);

    // --- Operation commands [tarvondlg_commands.cpp] ---
    void OnRead();
    void OnWrite();
    void OnErase();
    void OnVerify();
    void OnBlankCheck();
    void OnProtect();
    void OnQuickEasy();
    void OnFire();
    bool RunPostActions();
    // Whether a reset or run is ticked for after the command.
    bool PostActionsChosen() const;
    // Whether those chosen make any library call (Run alone needs the
    // library's run operation).
    bool PostActionsCallLibrary() const;
    // After a command that left JTAG locked no reset can follow: says, when
    // one was chosen, that it is left to the chip's next power-up.
    void NoteSkippedPostActions(std::string strText);
    // Runs a handler the user triggered; what it throws ends its command
    // like a failed step (CTarget::Abandon) instead of ending the program.
    void RunHandler(void (CTarvonDlg::*pHandler)());
    // False, after an error box, when no device is chosen.
    bool CheckDevice();
    // True, with strText in the status line, when neither memory is ticked
    // for the command: it then has nothing to do and calls nothing.
    bool NothingChosen(int bProg, int bData, const QString& strText);
    // A data-memory tick counts only where the device has data memory.
    int DataChosen(int bTicked) const;
    // The two questions of Protect; false, after "Operation aborted by
    // user!", unless both were answered Yes.
    bool ConfirmSecure();
    // An image that locks JTAG (jtaglock.h) is written only after the
    // questions of Protect; false when the user declined. The panes are
    // those the command writes; bLocks tells whether the image locks.
    bool ConfirmImageLock(bool bProg, bool bData, bool& bLocks);
    // An image that sets the FRAM chip's JTAG password is written only after
    // the user says Yes to a question whose default is No.
    bool ConfirmImagePassword(bool bProg, bool bData);
    // The JTAG password a protected chip asks for, from a field that does
    // not show it; nullopt when the user cancels. bAgain: the last one was
    // wrong.
    std::optional<std::string> AskJtagPassword(bool bAgain);
    // A command's connect step: opens the probe and, when the chip's device
    // id says it is another part than the chosen one, asks whether to go on
    // (No by default). True, as for any failed step, when it failed or the
    // user declined.
    bool ConnectToChip();
    // From the start to the end of an operation command the dialog takes no
    // input and refuses to close, while it keeps painting and the library
    // works on its own thread. BeginCommand is false when a command already
    // runs; each true one is followed by one EndCommand.
    bool BeginCommand();
    void EndCommand();
    bool IsCommandRunning() const { return m_bCommandRunning; }

    // --- Serialization and calibration [tarvondlg_serial.cpp] ---
    void OnCalibrationEnable();
    // With no stored choice: calibration on over the chosen device's locked
    // information segment, following later device changes until the user
    // touches the calibration box or its fields.
    void ApplyCalibrationDefault();
    // True (saved as ":CALIBRATION_AUTO") while the range follows the device.
    bool m_bCalibrationDefault = false;
    // The locked segment of the chosen device (first > last for none).
    LockedSegment DefaultCalibrationRange() const;
    // Calibration on over exactly the chosen device's locked segment: what
    // older settings files saved for the default.
    bool IsDefaultCalibrationRange();
    void OnSerializationEnable();
    // False, after an error box that names the field, when a calibration or
    // serialization field is wrong; that field is marked and has the focus.
    bool CheckRanges();
    // A field marked wrong has a red frame (and the property "invalid")
    // until the next check or the user's next edit of it.
    void MarkField(QLineEdit* pEdit, bool bInvalid);
    bool ApplyCalibrationAndSerial();
    void AdvanceSerial();

    // --- Port and settings [tarvondlg_settings.cpp] ---
    void OnSelchangePort();
    void OnPortTyped();
    // True when the file held settings; they then hold the calibration
    // choice too (no ":CALIBRATION" line means off). bCalibrationAuto: the
    // file says the range follows the device.
    bool LoadSettings(bool* pbCalibrationAuto = nullptr);
    void SaveSettings();

    // --- Device list [tarvondlg_device.cpp] ---
    int LoadDeviceList();
    void OnSelchangeDevice();

    // --- Files [tarvondlg_files.cpp] ---
    void OnFileOpen();
    void OnFileReload();
    void OnFileSaveAs();
    // The folder of the last file, where Open and Save As start (empty:
    // the working folder).
    QString LastFileFolder() const;
    void LoadFile();
    // After a load: tells the user how many non-blank bytes of the panes
    // the file did not give (they are kept from before).
    void NoteBytesKept(const std::vector<unsigned char>& progFilled,
                       const std::vector<unsigned char>& dataFilled);
    // A file named on the command line: opened at start after the settings,
    // in place of the last file they name.
    QString m_strStartFile;
    void OpenStartFile();
    // Whether the panes hold the chosen device's memories: the program pane
    // always, the data pane where the device has data memory.
    bool PanesHoldDevice() const;
    // The file image's windows are the panes'; a device without data memory
    // has an empty data window at its information address.
    void SetFileWindows();

    // --- Memory edit commands [tarvondlg_edit.cpp] ---
    void OnClearData();
    void OnClearProg();
    void OnFillData();
    void OnFillProg();

    // --- Toolbar and view [tarvondlg_view.cpp] ---
    void CreateToolbar();
    void AddToolbarToMenu();
    void UpdateToolbarImages(int nGroupSize, int nByteOrder);
    void OnViewGroup(int nGroupSize);
    void OnViewByteOrder(int nByteOrder);
    void ApplyGroupSize();
    void ApplyByteOrder();

    // --- Unsaved edits [tarvondlg_unsaved.cpp] ---
    // The title without the unsaved-edits mark, which UpdateTitle adds.
    void SetTitle(const QString& strTitle);
    void UpdateTitle();
    // True when the chosen panes hold no unsaved edits or the user agrees
    // to the question (asked with No, keeping the edits, as the default).
    bool ConfirmReplaceEdits(bool bProg, bool bData, const std::string& strQuestion = "Replace them?");
    void MarkUnmodified(bool bProg, bool bData);
    // The user chose a device in the box.
    void OnDeviceActivated();
    // A name typed into the device box begins no entry: nothing changes,
    // and the status line says so.
    void OnNoPartNamed(const QString& strTyped);
    QString m_strTitle;
    // The simulated probe and chip stand in for a probe: the title says so.
    bool m_bSimulatedProbe = false;

    // --- Application commands [tarvondlg.cpp] ---
    void OnNewFile();
    void OnHelp();
    void OnAbout();
    void OnExit();
    // False when the dialog stays open (a command runs, or the user keeps
    // unsaved edits).
    bool OnClose();
    // A stop signal (INT, TERM, HUP, QUIT): a running command stops like a
    // failed one, then the dialog closes; boxes shown meanwhile go to
    // standard error, as nobody may be there to answer them.
    void OnStopSignal(int nSignal);
    // The first stop signal that came, 0 when none.
    int StopSignal() const { return m_nStopSignal; }

    // Started from the desktop menu: settings.ini lives in strFolder (the
    // user's configuration folder), which is made when the settings are
    // first saved; a first start without it shows no box. Call before
    // OnInitDialog.
    void UseConfigFolder(const QString& strFolder);
    bool m_bConfigFolder = false;

    // The help file OnHelp opens: help.chm, then help.html, in the given
    // folder, then the installed copy; empty when there is none.
    static QString FindHelpFile(const QString& strAppDir);

    // The menu command with the given id ("57601", ...), for tests and routing.
    QAction* MenuAction(int nId) const;

    // --- Boot loader password [tarvondlg_bsl.cpp] ---
    enum class BslPassword
    {
        None,     // the user's environment or target.conf decides
        Erased,   // a chip erased or never programmed
        File,     // the vectors of m_strBslPasswordFile
        Written,  // the vectors this session wrote, m_bslWritten
    };
    // Kept for the session; in settings.ini only while m_bKeepBslPassword.
    BslPassword m_bslPassword = BslPassword::None;
    QString m_strBslPasswordFile;
    BslVectors m_bslWritten{};
    bool m_bKeepBslPassword = false;
    // The target is the boot loader library: the choice is shown.
    bool m_bBootLoader = false;
    QToolButton* m_bslPasswordButton = nullptr;
    // The command's user gave up the calibration to open a locked loader.
    bool m_bCalibrationGivenUp = false;
    void CreateBslPasswordChoice();
    void SetBslPassword(BslPassword choice, const QString& strFile = QString());
    // The file dialog; false when cancelled or the file gives no vectors.
    bool ChooseBslPasswordFile();
    // Hands the choice to the library before it opens the port; false,
    // after an error box, when the file gives no password.
    bool ApplyBslPassword();
    // After the connect step: a locked loader asks what to do (the erased
    // chip's password, the image file, with bEraseOffered erasing all with
    // the calibration, or nothing). True when the command is to stop.
    bool OpenLockedLoader(bool bEraseOffered);
    // After a write or an erase through the boot loader: the password the
    // chip now has.
    void NoteProgrammedVectors();
    void NoteErasedVectors();

    // --- Window size [tarvondlg_resize.cpp] ---
    // The client area of the designed layout, below the menu bar.
    static constexpr int kClientWidth = 801;   // 534 dialog units
    static constexpr int kClientHeight = 536;  // 330 dialog units
    // The window's designed size, its smallest.
    QSize DefaultSize() const;
    // The size kept in settings.ini: the normal one while maximized.
    QSize SizeToSave() const;

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void closeEvent(QCloseEvent* pEvent) override;
    void reject() override;

private:
    void CreateControls();                               // [tarvondlg_layout.cpp]
    void CreateMenu();                                   // [tarvondlg_layout.cpp]
    void ConnectControls();                              // [tarvondlg_layout.cpp]
    void CreatePanes();                                  // [tarvondlg_layout.cpp]
    void SetTabOrder();                                  // [tarvondlg_layout.cpp]
    void SetPaneBytes(CHexEdit& edit, uint8_t byValue);  // [tarvondlg_edit.cpp]
    void FillPane(CHexEdit& edit);                       // [tarvondlg_edit.cpp]
    // True, with a status text, when the pane has no memory to set.
    bool NoPaneRange(const CHexEdit& edit, const char* pszDone);  // [tarvondlg_edit.cpp]
    bool RouteFunctionKey(int nKey);
    // Notes every control's place in the designed layout, then places them
    // for the present size.                             [tarvondlg_resize.cpp]
    void RememberLayout();
    void LayoutClient();
    QHash<QWidget*, QRect> m_defaultGeometry;
    int m_nMenuHeight = 0;

    // MSP430_BSL_PASSWORD as the program found it.
    bool m_bEnvPassword = false;
    QByteArray m_envPassword;
    std::unique_ptr<CDialogServices> m_pQtServices;
    std::unique_ptr<CDialogServices> m_pStopServices;
    int m_nStopSignal = 0;
    CDialogServices* m_pServices = nullptr;
    QMenuBar* m_pMenuBar = nullptr;
    QWidget* m_pClient = nullptr;  // the 801 x 536 client area below the menu
    bool m_bInitDone = false;
    bool m_bClosing = false;
    bool m_bCommandRunning = false;
};
