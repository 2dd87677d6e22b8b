/*
 * Asks the user through modal Qt dialogs and turns the outcome into a plain value: an enum, an
 * index, a path or an optional string. Yes/No and OK boxes share Ask, and the message boxes built
 * here pass through FitTextWidth once their text is in place. Both file dialogs get their patterns
 * from NameFilters. Backing out is an ordinary result, such as No, an empty path, nullopt or the
 * caller's nEscape. m_pOwner is the parent unless the caller of a file dialog passes one.
 */
#include "qtdialogservices.h"

#include <algorithm>
#include <QInputDialog>
#include <QLineEdit>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGridLayout>
#include <QRegularExpression>
#include <QScreen>
#include <QSpacerItem>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include "filldialog.h"

CQtDialogServices::CQtDialogServices(QWidget* pOwner) : m_pOwner(pOwner)
{
}

// Call it once per box, after the text and informative text are set: it measures what the box
// holds at that moment, and a second call would add another spacer row.
int CQtDialogServices::FitTextWidth(QMessageBox& box)
{
    // A box wraps its text at blanks and after hyphens: as wide as its
    // longest unbroken name or path (up to most of the screen), it never
    // breaks one in the middle. The width goes to the box's grid as a
    // spacer, which the box's own size rules respect.
    const QFontMetrics metrics(box.font());
    int nLongest = 0;
    // Words are split at whitespace only, so a hyphenated file name is measured whole.
    for (const QString& strText : {box.text(), box.informativeText()})
        for (const QString& strWord : strText.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
            nLongest = std::max(nLongest, metrics.horizontalAdvance(strWord));
    // The 100 leaves room beside the text, and 360 is the floor. A longest word of 200 gives 300,
    // raised to 360; one of 1700 gives 1800, cut to 1536 on a screen 1920 wide. The screen limit
    // comes last, so it wins over the floor.
    int nWidth = std::max(nLongest + 100, 360);
    if (const QScreen* pScreen = box.screen())
        nWidth = std::min(nWidth, pScreen->availableSize().width() * 4 / 5);
    // The spacer goes into a new last row across all columns, so it widens the box without moving
    // what is already in the grid.
    if (auto* pGrid = qobject_cast<QGridLayout*>(box.layout()))
        pGrid->addItem(new QSpacerItem(nWidth, 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
                       pGrid->rowCount(), 0, 1, pGrid->columnCount());
    return nWidth;
}

msgbox::Answer CQtDialogServices::Show(const std::string& text, const std::string& caption,
                                       msgbox::Buttons buttons, msgbox::Icon icon)
{
    return Ask(text, caption, buttons, icon, false);
}

msgbox::Answer CQtDialogServices::AskDefaultNo(const std::string& text, const std::string& caption,
                                               msgbox::Icon icon)
{
    return Ask(text, caption, msgbox::Buttons::YesNo, icon, true);
}

// Common path of Show and AskDefaultNo. bDefaultNo matters only for YesNo, where it decides which
// button the Enter key presses at first; an OK box ignores it.
msgbox::Answer CQtDialogServices::Ask(const std::string& text, const std::string& caption,
                                      msgbox::Buttons buttons, msgbox::Icon icon, bool bDefaultNo)
{
    QMessageBox box(m_pOwner);
    box.setWindowTitle(caption.empty() ? QCoreApplication::applicationName()
                                       : QString::fromStdString(caption));
    box.setText(QString::fromStdString(text));
    switch (icon)
    {
    case msgbox::Icon::None: box.setIcon(QMessageBox::NoIcon); break;
    case msgbox::Icon::Information: box.setIcon(QMessageBox::Information); break;
    case msgbox::Icon::Warning: box.setIcon(QMessageBox::Warning); break;
    case msgbox::Icon::Error: box.setIcon(QMessageBox::Critical); break;
    case msgbox::Icon::Question: box.setIcon(QMessageBox::Question); break;
    }
    FitTextWidth(box);
    if (buttons == msgbox::Buttons::YesNo)
    {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(bDefaultNo ? QMessageBox::No : QMessageBox::Yes);
        // Closing the box without a choice is the safe answer.
        box.setEscapeButton(QMessageBox::No);
        // Only an explicit Yes counts as Yes; every other way out of the box is No.
        return box.exec() == QMessageBox::Yes ? msgbox::Answer::Yes : msgbox::Answer::No;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return msgbox::Answer::Ok;
}

void CQtDialogServices::ShowError(const std::string& text, const std::string& detail)
{
    QMessageBox box(QMessageBox::Critical, "Error", QString::fromStdString(text), QMessageBox::Ok, m_pOwner);
    // The detail has to be in the box before FitTextWidth runs, or a long path in it would not
    // count towards the width.
    if (!detail.empty())
        box.setInformativeText(QString::fromStdString(detail));
    FitTextWidth(box);
    box.exec();
}

QStringList CQtDialogServices::NameFilters(const QString& strFilter)
{
    // Pairs of shown name and pattern; the names already carry the pattern.
    QStringList parts = strFilter.split('|');
    // "Hex (*.hex)|*.hex|All (*)|*||" splits into six parts: the names at 0 and 2 are kept, and
    // the empty one at 4, left by the closing bars, is skipped. A last name without a pattern
    // after it is dropped by the i + 1 test.
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2)
    {
        if (!parts[i].isEmpty())
            filters << parts[i];
    }
    return filters;
}

QString CQtDialogServices::GetOpenFileName(QWidget* pParent, const QString& strFilter,
                                           const QString& strFolder)
{
    QFileDialog dlg(pParent ? pParent : m_pOwner);
    if (!strFolder.isEmpty())
        dlg.setDirectory(strFolder);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setOption(QFileDialog::ReadOnly, false);
    dlg.setNameFilters(NameFilters(strFilter));
    // Cancelling gives an empty string, which callers must test before using the path.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return QString();
    return dlg.selectedFiles().first();
}

QString CQtDialogServices::GetSaveFileName(QWidget* pParent, const QString& strFilter,
                                           const QString& strDefaultExt, QString* pstrChosenFilter,
                                           const QString& strFolder)
{
    QFileDialog dlg(pParent ? pParent : m_pOwner);
    if (!strFolder.isEmpty())
        dlg.setDirectory(strFolder);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    const QStringList filters = NameFilters(strFilter);
    dlg.setNameFilters(filters);
    // The dialog adds the suffix to a bare name (and checks that name for an
    // existing file), so it follows the entry the user chooses.
    const auto followFilter = [&dlg, strDefaultExt](const QString& strName) {
        const QString strExt = FilterExtension(strName);
        dlg.setDefaultSuffix(strExt.isEmpty() ? strDefaultExt : strExt);
    };
    // filterSelected reports only later choices, so the suffix for the first entry is set by hand.
    // With no filters, value(0) is an empty string rather than an access out of range.
    followFilter(filters.value(0));
    QObject::connect(&dlg, &QFileDialog::filterSelected, &dlg, followFilter);
    // Qt's own dialog asks before replacing a file; keep that on.
    dlg.setOption(QFileDialog::DontConfirmOverwrite, false);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return QString();
    // Written only after the dialog is accepted; on cancel the caller's string keeps its old
    // content.
    if (pstrChosenFilter)
        *pstrChosenFilter = dlg.selectedNameFilter();
    return dlg.selectedFiles().first();
}

// Returns an index into buttons. With three buttons and nEscape 2, clicking the second returns 1,
// and pressing Escape returns 2.
int CQtDialogServices::AskChoice(const std::string& text, const std::string& caption,
                                 const std::vector<std::string>& buttons, int nDefault, int nEscape)
{
    QMessageBox box(m_pOwner);
    box.setWindowTitle(caption.empty() ? QCoreApplication::applicationName()
                                       : QString::fromStdString(caption));
    box.setIcon(QMessageBox::Question);
    box.setText(QString::fromStdString(text));
    std::vector<QPushButton*> pushButtons;
    for (const std::string& strButton : buttons)
        pushButtons.push_back(box.addButton(QString::fromStdString(strButton), QMessageBox::ActionRole));
    // An index out of range, such as -1, sets no default button; nEscape is tested the same way
    // below.
    if (nDefault >= 0 && nDefault < static_cast<int>(pushButtons.size()))
        box.setDefaultButton(pushButtons[static_cast<size_t>(nDefault)]);
    if (nEscape >= 0 && nEscape < static_cast<int>(pushButtons.size()))
        box.setEscapeButton(pushButtons[static_cast<size_t>(nEscape)]);
    FitTextWidth(box);
    box.exec();
    // The box is asked for the clicked button because exec() gives no usable index for custom
    // buttons. A button not in the list, or none at all, counts as nEscape.
    const auto it = std::find(pushButtons.begin(), pushButtons.end(), box.clickedButton());
    return it == pushButtons.end() ? nEscape : static_cast<int>(it - pushButtons.begin());
}

bool CQtDialogServices::RunFillDialog(CFillDialog& dlg)
{
    return dlg.exec() == QDialog::Accepted;
}

void CQtDialogServices::RunAboutDialog(QDialog& dlg)
{
    dlg.exec();
}

bool CQtDialogServices::OpenDocument(const QString& strPath)
{
    // The desktop's viewer is started detached with the path as a URL: no
    // shell ever sees the path, and the dialog does not wait.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(strPath));
}

std::optional<std::string> CQtDialogServices::AskPassword(const std::string& text, const std::string& caption)
{
    bool bOk = false;
    const QString strGiven =
        QInputDialog::getText(m_pOwner, QString::fromStdString(caption), QString::fromStdString(text),
                              QLineEdit::Password, QString(), &bOk);
    // bOk separates cancelling, which gives nullopt, from confirming an empty field, which gives
    // an empty string.
    if (!bOk)
        return std::nullopt;
    return strGiven.toStdString();
}
