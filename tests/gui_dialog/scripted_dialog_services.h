#pragma once
// Dialog services for tests: message boxes recorded and answered by the
// ScriptedMessageBox rules, file names and "Fill with..." entries taken from
// queues, sub-dialogs and opened documents recorded.

#include <QDialog>
#include <QLineEdit>
#include <QString>
#include <QStringList>

#include <deque>
#include <optional>

#include "dialogservices.h"
#include "filldialog.h"
#include "scripted_message_box.h"

class ScriptedDialogServices : public CDialogServices
{
public:
    ScriptedMessageBox boxes;
    // Paths the file dialogs return, in order; empty or exhausted = Cancel.
    std::deque<QString> openNames;
    std::deque<QString> saveNames;
    // Filter entries chosen in the save dialog, in order ("Text Files (*.txt)").
    std::deque<QString> saveFilters;
    // Texts typed into the fill dialog before OK; nullopt = Cancel.
    std::deque<std::optional<QString>> fillEntries;

    // Passwords typed into the password field, in order; nullopt or
    // exhausted = Cancel. passwordQuestions: the texts it was asked with.
    std::deque<std::optional<std::string>> passwords;
    QStringList passwordQuestions;

    // The questions asked with No as their default button.
    QStringList defaultNoQuestions;
    QStringList filters;
    // The folder each file dialog started in (empty: the working folder).
    QStringList folders;
    QStringList defaultExts;
    QStringList aboutTitles;
    QStringList openedDocuments;

    msgbox::Answer Show(const std::string& text, const std::string& caption, msgbox::Buttons buttons,
                        msgbox::Icon icon) override
    {
        return boxes.Show(text, caption, buttons, icon);
    }

    std::optional<std::string> AskPassword(const std::string& text, const std::string&) override
    {
        passwordQuestions << QString::fromStdString(text);
        if (passwords.empty())
            return std::nullopt;
        std::optional<std::string> given = passwords.front();
        passwords.pop_front();
        return given;
    }

    msgbox::Answer AskDefaultNo(const std::string& text, const std::string& caption,
                                msgbox::Icon icon) override
    {
        defaultNoQuestions << QString::fromStdString(text);
        return boxes.Show(text, caption, msgbox::Buttons::YesNo, icon);
    }

    void ShowError(const std::string& text, const std::string& detail) override
    {
        boxes.shown.push_back({text, "Error", msgbox::Buttons::Ok, msgbox::Icon::Error, detail});
    }

    QString GetOpenFileName(QWidget*, const QString& strFilter, const QString& strFolder) override
    {
        filters << strFilter;
        folders << strFolder;
        return Pop(openNames);
    }

    QString GetSaveFileName(QWidget*, const QString& strFilter, const QString& strDefaultExt,
                            QString* pstrChosenFilter, const QString& strFolder) override
    {
        filters << strFilter;
        folders << strFolder;
        defaultExts << strDefaultExt;
        // The first entry is preselected unless the script chose another.
        const QString strChosen = Pop(saveFilters);
        if (pstrChosenFilter)
            *pstrChosenFilter = strChosen.isEmpty() ? strFilter.section('|', 0, 0) : strChosen;
        return Pop(saveNames);
    }

    bool RunFillDialog(CFillDialog& dlg) override
    {
        // As the user meets it: the field shows the last accepted value, the
        // entry is typed over it (at most two characters), then OK or Cancel.
        // OK on a text that is no value leaves the dialog open: the next
        // entry is typed into it.
        dlg.UpdateData(false);
        for (;;)
        {
            std::optional<QString> entry;
            if (!fillEntries.empty())
            {
                entry = fillEntries.front();
                fillEntries.pop_front();
            }
            if (!entry)
            {
                dlg.reject();
                return false;
            }
            dlg.ValueEdit()->clear();
            dlg.ValueEdit()->insert(*entry);
            dlg.setResult(QDialog::Rejected);
            dlg.accept();
            if (dlg.result() == QDialog::Accepted)
                return true;
            fillMarked << dlg.IsValueMarked();
        }
    }
    // For each OK that the dialog refused: whether the field was marked.
    QList<bool> fillMarked;

    // Each question with its own buttons is recorded with its text and
    // answered from choices (the escape answer when none is left).
    std::deque<int> choices;
    QStringList choiceQuestions;
    int AskChoice(const std::string& text, const std::string&, const std::vector<std::string>& buttons, int,
                  int nEscape) override
    {
        QStringList names;
        for (const std::string& strButton : buttons)
            names << QString::fromStdString(strButton);
        choiceQuestions << QString::fromStdString(text) + " [" + names.join(" | ") + "]";
        if (choices.empty())
            return nEscape;
        const int n = choices.front();
        choices.pop_front();
        return n;
    }

    void RunAboutDialog(QDialog& dlg) override { aboutTitles << dlg.windowTitle(); }

    bool OpenDocument(const QString& strPath) override
    {
        openedDocuments << strPath;
        return viewerStarts;
    }
    // Whether a viewer for opened documents can be started.
    bool viewerStarts = true;

    std::vector<std::string> texts() const { return boxes.texts(); }

private:
    static QString Pop(std::deque<QString>& queue)
    {
        if (queue.empty())
            return QString();
        QString s = queue.front();
        queue.pop_front();
        return s;
    }
};
