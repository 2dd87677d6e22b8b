// Status line, progress bar and the error box of the main dialog.

#include <QLabel>
#include <QProgressBar>

#include "target.h"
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

void CTarvonDlg::SetStatus(const QString& strText)
{
    // Like a native bar's step: past the maximum it starts over from the minimum.
    int nPos = m_progress->value() + m_nProgressStep;
    const int nMin = m_progress->minimum();
    const int nMax = m_progress->maximum();
    if (nPos > nMax && nMax > nMin)
        nPos = nMin + (nPos - nMin) % (nMax - nMin);
    m_progress->setValue(nPos);
    m_strStatus = strText;
    m_statusStatic->setText(strText);
    RepaintProgress(m_statusStatic, m_progress);
}

void CTarvonDlg::ShowError(const QString& strText, const QString& strDetail)
{
    // The bar first: its own repaint would otherwise paint the new text once more.
    m_progress->setValue(0);
    m_strStatus = "Error occured!";
    m_statusStatic->setText(m_strStatus);
    RepaintProgress(m_statusStatic, m_progress);
    Services().ShowError(strText.toStdString(), strDetail.toStdString());
}

void CTarvonDlg::ShowReady()
{
    m_progress->setValue(0);
    m_strStatus = "Ready!";
    m_statusStatic->setText(m_strStatus);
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
    m_strStatus = strSucceeded;
    m_statusStatic->setText(m_strStatus);
    RepaintProgress(m_statusStatic, m_progress);
    m_pTarget->ClearError();
}
