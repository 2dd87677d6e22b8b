#pragma once
// Everything the main dialog and its handlers show modally: message boxes
// (this is also the CMessageBox of the memory image), the two file dialogs,
// the "Fill with..." dialog, the About box and the help viewer. The program
// shows real dialogs; tests answer from a script.

#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "messagebox.h"

class CFillDialog;
class QDialog;
class QWidget;

class CDialogServices : public CMessageBox
{
public:
    // The chosen full path, or empty when cancelled. The filter uses the
    // "Name (*.ext)|*.ext|...||" form; its first entry is preselected. The
    // dialog starts in strFolder (the working folder when it is empty).
    virtual QString GetOpenFileName(QWidget* pParent, const QString& strFilter,
                                    const QString& strFolder = QString()) = 0;
    // As above; the extension of the chosen filter entry (the default
    // extension for one without) is appended to a name typed without one,
    // and replacing an existing file asks first (a No there is a cancel).
    // pstrChosenFilter receives the name of the entry chosen.
    virtual QString GetSaveFileName(QWidget* pParent, const QString& strFilter, const QString& strDefaultExt,
                                    QString* pstrChosenFilter = nullptr,
                                    const QString& strFolder = QString()) = 0;
    // An "Error" box with its text and, under it, the detail (the library's
    // reason for a failed step); an empty detail shows the text alone.
    virtual void ShowError(const std::string& text, const std::string& detail) = 0;
    // A Yes/No question whose default button is No: Enter does not say Yes.
    virtual msgbox::Answer AskDefaultNo(const std::string& text, const std::string& caption,
                                        msgbox::Icon icon) = 0;
    // A question with its own buttons, left to right; the index of the one
    // chosen. nDefault is the button Enter presses; closing the box without
    // a choice answers nEscape.
    virtual int AskChoice(const std::string& text, const std::string& caption,
                          const std::vector<std::string>& buttons, int nDefault, int nEscape) = 0;

    // A password typed into a field that does not show it; nullopt when
    // cancelled. The text says what it is for.
    virtual std::optional<std::string> AskPassword(const std::string& text, const std::string& caption) = 0;
    // Runs the dialog modally; true when it was closed with OK.
    virtual bool RunFillDialog(CFillDialog& dlg) = 0;
    virtual void RunAboutDialog(QDialog& dlg) = 0;
    // Opens a document with the desktop's viewer, without waiting for it;
    // false when no viewer could be started.
    virtual bool OpenDocument(const QString& strPath) = 0;

    // The extension a filter entry such as "Text Files (*.txt)" stands for
    // (its first pattern's), or empty for one such as "All files (*)".
    static QString FilterExtension(const QString& strFilterName)
    {
        const int nStar = strFilterName.indexOf("*.");
        if (nStar < 0)
            return QString();
        int nEnd = nStar + 2;
        while (nEnd < strFilterName.size() && strFilterName[nEnd].isLetterOrNumber())
            ++nEnd;
        return strFilterName.mid(nStar + 2, nEnd - nStar - 2);
    }
};
