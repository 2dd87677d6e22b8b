// The boot loader's password: the choice beside the port (no password, an
// erased chip, the image file last programmed into the chip), handed to the
// boot loader library at each connect, kept up to date with what the
// session programs, and the question a locked loader asks.

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QFileInfo>
#include <QMenu>
#include <QToolButton>

#include <filesystem>

#include "dialogunits.h"
#include "libraryselection.h"
#include "target.h"
#include "targetloader.h"
#include "tarvondlg.h"

namespace {

// Environment variable through which ApplyBslPassword hands over the password; its value is either
// a word or the digits of the 32 vector bytes.
const char kPasswordVariable[] = "MSP430_BSL_PASSWORD";

const QString kOpenImageFilter = "Hex Files (*.hex *.a43)|*.hex;*.a43|Text Files (*.txt)|*.txt|Binary Files "
                                 "(*.bin)|*.bin|ELF Files (*.elf *.out)|*.elf;*.out|All files (*)|*||";

}  // namespace

// Builds the button and its menu only when the boot loader library is in use. Otherwise it returns
// early, and SetBslPassword then records a choice without touching the missing button.
void CTarvonDlg::CreateBslPasswordChoice()
{
    // Only the boot loader library reads a password; a probe keeps its
    // Spy-Bi-Wire box in this place.
    const std::string strChosen = ChooseTargetLibrary().strPath;
    // Either the loaded library or the chosen one is enough; the chosen one is compared by file
    // name alone, so its folder does not matter.
    m_bBootLoader =
        LoadedTargetIsBootLoader() || std::filesystem::path(strChosen).filename() ==
                                          std::filesystem::path(BootLoaderLibraryPath()).filename();
    // Captured before ApplyBslPassword can overwrite the variable. The separate flag tells a
    // variable set to nothing from one that is not set, which the bytes alone cannot.
    m_bEnvPassword = qEnvironmentVariableIsSet(kPasswordVariable);
    m_envPassword = qgetenv(kPasswordVariable);
    if (!m_bBootLoader)
        return;

    m_spyBiWireCheck->hide();
    m_bslPasswordButton = new QToolButton(m_pClient);
    m_bslPasswordButton->setObjectName("bslPassword");
    m_bslPasswordButton->setGeometry(DialogRect(455, 38, 59, 13));
    m_bslPasswordButton->setPopupMode(QToolButton::InstantPopup);
    m_bslPasswordButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_bslPasswordButton->setFocusPolicy(Qt::StrongFocus);
    // The button owns the menu through this parent, since setMenu does not take ownership.
    auto* pMenu = new QMenu(m_bslPasswordButton);
    auto* pGroup = new QActionGroup(pMenu);
    const auto choice = [&](const char* pszText, const char* pszName, auto handler) {
        QAction* pAction = pMenu->addAction(pszText);
        pAction->setObjectName(pszName);
        pAction->setCheckable(true);
        pGroup->addAction(pAction);
        // Uses triggered, not toggled: SetBslPassword ticks entries with setChecked, which does
        // not emit triggered, so the handlers are not run again.
        connect(pAction, &QAction::triggered, this, handler);
        return pAction;
    };
    choice("&No password", "bslNone", [this] { SetBslPassword(BslPassword::None); });
    choice("&Erased chip (new, never programmed)", "bslErased",
           [this] { SetBslPassword(BslPassword::Erased); });
    choice("&Image file last programmed into the chip...", "bslFile", [this] { ChooseBslPasswordFile(); });
    pMenu->addSeparator();
    // Left out of the exclusive group, so ticking it does not untick the password choice.
    QAction* pKeep = pMenu->addAction("&Keep this choice in settings.ini");
    pKeep->setObjectName("bslKeep");
    pKeep->setCheckable(true);
    connect(pKeep, &QAction::toggled, this, [this](bool bKeep) { m_bKeepBslPassword = bKeep; });
    m_bslPasswordButton->setMenu(pMenu);
    // Made after the window may already be on the screen.
    m_bslPasswordButton->show();
    // Brings the new button's text, tooltip and tick in line with the choice already held.
    SetBslPassword(m_bslPassword, m_strBslPasswordFile);
}

// Records the choice and redraws the button to match. Every change of choice passes through here,
// from the menu, the locked loader question or a finished write or erase.
void CTarvonDlg::SetBslPassword(BslPassword choice, const QString& strFile)
{
    m_bslPassword = choice;
    // Other choices leave the last path alone, so the file dialog can still start in its folder.
    if (choice == BslPassword::File)
        m_strBslPasswordFile = strFile;
    if (!m_bslPasswordButton)
        return;
    QString strText;
    QString strTip;
    const char* pszAction = "bslNone";
    switch (choice)
    {
    case BslPassword::None:
        strText = "No password";
        strTip = "No password: a locked boot loader asks what to do at the next command.";
        break;
    case BslPassword::Erased:
        strText = "Erased chip";
        strTip = "The password of an erased chip (32 bytes of 0xFF).";
        pszAction = "bslErased";
        break;
    case BslPassword::File:
        strText = QFileInfo(m_strBslPasswordFile).fileName();
        strTip = "The interrupt vectors (0xFFE0-0xFFFF) of " + m_strBslPasswordFile;
        pszAction = "bslFile";
        break;
    // Has no menu entry of its own, so the image file entry is ticked in its place.
    case BslPassword::Written:
        strText = "Written image";
        strTip = "The interrupt vectors of the image this session wrote into the chip.";
        pszAction = "bslFile";
        break;
    }
    m_bslPasswordButton->setText(strText);
    m_bslPasswordButton->setToolTip(
        "Boot loader password: " + strTip +
        "\nThe boot loader opens only with the chip's interrupt vectors; the "
        "2xx boot loaders erase all flash, calibration included, after a wrong one.");
    // The group is exclusive, so ticking this entry clears the others.
    if (QAction* pAction = m_bslPasswordButton->menu()->findChild<QAction*>(pszAction))
        pAction->setChecked(true);
}

// Returns true only when a file with readable vectors became the choice; on cancel or a bad file
// the earlier choice stays.
bool CTarvonDlg::ChooseBslPasswordFile()
{
    const QString strStart =
        m_strBslPasswordFile.isEmpty() ? LastFileFolder() : QFileInfo(m_strBslPasswordFile).absolutePath();
    const QString strPath = Services().GetOpenFileName(this, kOpenImageFilter, strStart);
    if (strPath.isEmpty())
    {
        SetBslPassword(m_bslPassword, m_strBslPasswordFile);  // the menu shows the choice that stays
        return false;
    }
    QString strError;
    if (!BslVectorsOfFile(strPath, strError))
    {
        Services().Show("No boot loader password in that file: " + strError.toStdString(), "Boot loader",
                        msgbox::Buttons::Ok, msgbox::Icon::Warning);
        // The click has already ticked the image file entry, so the tick must be put back.
        SetBslPassword(m_bslPassword, m_strBslPasswordFile);
        return false;
    }
    SetBslPassword(BslPassword::File, strPath);
    return true;
}

// Turns the current choice into the environment variable, which must happen before the port is
// opened. On false, ConnectToChip declines the session instead of connecting.
bool CTarvonDlg::ApplyBslPassword()
{
    QString strError;
    std::optional<BslVectors> vectors;
    switch (m_bslPassword)
    {
    case BslPassword::None:
        // As the user's environment had it.
        if (m_bEnvPassword)
            qputenv(kPasswordVariable, m_envPassword);
        else
            qunsetenv(kPasswordVariable);
        return true;
    case BslPassword::Erased: qputenv(kPasswordVariable, "erased"); return true;
    case BslPassword::Written: vectors = m_bslWritten; break;
    // The file is read again at each connect, so a file changed or removed since it was chosen is
    // noticed here.
    case BslPassword::File: vectors = BslVectorsOfFile(m_strBslPasswordFile, strError); break;
    }
    // Only the File choice can arrive here without vectors.
    if (!vectors)
    {
        ShowError("Cannot read the boot loader password!", strError + "\nNothing was sent to the chip.");
        return false;
    }
    qputenv(kPasswordVariable, BslPasswordDigits(*vectors).toLatin1());
    return true;
}

// Called right after ConnectToChip. False lets the caller go on: the loader was not locked, or the
// user accepted the full erase. True means the user gave up; after a new password the result is
// that of ConnectToChip.
bool CTarvonDlg::OpenLockedLoader(bool bEraseOffered)
{
    // Cleared first, so that consent given in an earlier command cannot make OnErase skip saving
    // the calibration.
    m_bCalibrationGivenUp = false;
    if (!m_pTarget->BootLoaderLocked())
        return false;
    std::vector<std::string> buttons = {"Erased chip", "Image file...", "Cancel"};
    std::string strText =
        "The chip's boot loader is locked: it opens only with its password, the interrupt vectors "
        "(0xFFE0-0xFFFF) of the image last programmed into the chip.\n\n"
        "Erased chip: for a new chip, never programmed. The calibration is kept.\n"
        "Image file...: choose the file last programmed into this chip. The calibration is kept.\n";
    if (bEraseOffered)
    {
        // Goes in before Cancel, so the first two answers keep their numbers. Cancel is answer 2
        // without this button and 3 with it.
        buttons.insert(buttons.begin() + 2, "Erase all, calibration lost");
        strText += "Erase all, calibration lost: all flash is erased, the information memory with the chip's "
                   "factory calibration included: the calibration is LOST.\n";
    }
    strText += "\nA wrong password makes the 2xx boot loaders erase all flash, calibration included.";
    const int nCancel = static_cast<int>(buttons.size()) - 1;
    const int nAnswer = Services().AskChoice(strText, "Boot loader", buttons, nCancel, nCancel);
    bool bReconnect = false;
    if (nAnswer == 0)
    {
        SetBslPassword(BslPassword::Erased);
        bReconnect = true;
    }
    else if (nAnswer == 1)
        bReconnect = ChooseBslPasswordFile();
    else if (bEraseOffered && nAnswer == 2)
    {
        // No reconnect here: the caller's own erase follows, and OnErase sees the flag and neither
        // reads nor restores the calibration.
        m_bCalibrationGivenUp = true;
        return false;
    }
    // Reached by Cancel and also by a file choice that was cancelled or refused.
    if (!bReconnect)
    {
        Services().Show("Operation aborted by user!", "", msgbox::Buttons::Ok, msgbox::Icon::None);
        m_pTarget->Decline();
        return true;
    }
    // The library takes the password when it opens the port.
    m_pTarget->Release();
    return ConnectToChip();
}

// Called once the program memory has verified, so the bytes in the pane are those in the chip.
void CTarvonDlg::NoteProgrammedVectors()
{
    if (!m_bBootLoader || m_pTarget->HasError())
        return;
    // From now on the chip's loader opens only with what was just written.
    if (!m_progEdit.IsInRange(kBslVectorsStart) || !m_progEdit.IsInRange(kBslVectorsStart + 31))
        return;
    // The pane's data begins at m_nStart, so the offset is the difference: a window starting at
    // 0xC000 has the vectors of 0xFFE0 at offset 0x3FE0.
    std::copy_n(m_progEdit.m_pData + (kBslVectorsStart - static_cast<uint32_t>(m_progEdit.m_nStart)),
                m_bslWritten.size(), m_bslWritten.begin());
    SetBslPassword(BslPassword::Written);
}

// Erased flash reads 0xFF, vectors included, so the next connect needs the erased password. In
// OnQuickEasy a verified write then replaces this choice with the written image.
void CTarvonDlg::NoteErasedVectors()
{
    if (m_bBootLoader && !m_pTarget->HasError())
        SetBslPassword(BslPassword::Erased);
}
