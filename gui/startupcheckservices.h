#pragma once
// The dialog services of Tarvon's --startup-check run: nobody is there to
// answer, so every message box is printed to standard error, answered No
// (or OK) at once and counted; file and sub-dialogs are cancelled.

#include "dialogservices.h"

class CStartupCheckServices : public CDialogServices
{
public:
    msgbox::Answer Show(const std::string& text, const std::string& caption, msgbox::Buttons buttons,
                        msgbox::Icon icon) override;
    void ShowError(const std::string& text, const std::string& detail) override;
    msgbox::Answer AskDefaultNo(const std::string& text, const std::string& caption,
                                msgbox::Icon icon) override
    {
        return Show(text, caption, msgbox::Buttons::YesNo, icon);
    }
    QString GetOpenFileName(QWidget*, const QString&, const QString&) override { return QString(); }
    // Nobody answers: the way out.
    int AskChoice(const std::string& text, const std::string& caption, const std::vector<std::string>&, int,
                  int nEscape) override
    {
        Show(text, caption, msgbox::Buttons::Ok, msgbox::Icon::Question);
        return nEscape;
    }
    QString GetSaveFileName(QWidget*, const QString&, const QString&, QString*, const QString&) override
    {
        return QString();
    }
    std::optional<std::string> AskPassword(const std::string&, const std::string&) override
    {
        return std::nullopt;
    }
    bool RunFillDialog(CFillDialog&) override { return false; }
    void RunAboutDialog(QDialog&) override {}
    bool OpenDocument(const QString&) override { return true; }

    int BoxCount() const { return m_nBoxes; }

private:
    int m_nBoxes = 0;
};
