// Status line, progress bar and the error box of the main dialog.

#include <QLabel>
#include <QProgressBar>

#include "libraryselection.h"
#include "target.h"
#include "targetops.h"
#include "tarvondlg.h"

namespace {

// Painted at once, before the step's library call starts: a call that
// returns quickly would otherwise let the next text replace this one unseen.
void RepaintProgress(QLabel* pStatus, QProgressBar* pProgress)
{
    pStatus->repaint();
    pProgress->repaint();
}

}  // namespace

void CTarvonDlg::ShowStatusText(const QString& strText)
{
    m_bStatusHeld = false;
    m_strStatus = strText;
    m_statusStatic->setText(strText);
    // The simulator's note stays, after the text.
    QString strTip = strText;
    if (m_bSimulatedProbe)
        strTip += "\n\n" + QString::fromStdString(SimulatorNoticeTarget(TargetLibraryPath()) + "\n" +
                                                  SimulatorNoticeHowTo());
    m_statusStatic->setToolTip(strTip);
}

void CTarvonDlg::SetStatus(const QString& strText)
{
    // Like a native bar's step: past the maximum it starts over from the minimum.
    int nPos = m_progress->value() + m_nProgressStep;
    const int nMin = m_progress->minimum();
    const int nMax = m_progress->maximum();
    if (nPos > nMax && nMax > nMin)
        nPos = nMin + (nPos - nMin) % (nMax - nMin);
    m_progress->setValue(nPos);
    // A note for the user outlasts the steps of the running command.
    if (!m_bStatusHeld)
        ShowStatusText(strText);
    RepaintProgress(m_statusStatic, m_progress);
}

void CTarvonDlg::ShowError(const QString& strText, const QString& strDetail)
{
    // The bar first: its own repaint would otherwise paint the new text once more.
    m_progress->setValue(0);
    ShowStatusText("Error occured!");
    RepaintProgress(m_statusStatic, m_progress);
    Services().ShowError(strText.toStdString(), strDetail.toStdString());
}

void CTarvonDlg::ShowReady()
{
    m_progress->setValue(0);
    ShowStatusText("Ready!");
    RepaintProgress(m_statusStatic, m_progress);
    m_pTarget->ClearError();
}

void CTarvonDlg::ShowOutcome(const QString& strSucceeded, bool bResultOk)
{
    if (m_pTarget->HasError() || !bResultOk)
    {
        ShowReady();
        return;
    }
    m_progress->setValue(m_progress->maximum());
    ShowStatusText(strSucceeded);
    RepaintProgress(m_statusStatic, m_progress);
    m_pTarget->ClearError();
}
