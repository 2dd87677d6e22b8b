#pragma once
// The dialog services as the user meets them: real Qt message boxes, file
// dialogs and modal sub-dialogs, owned by the given window.

#include "dialogservices.h"

class QMessageBox;

class CQtDialogServices : public CDialogServices
{
public:
    explicit CQtDialogServices(QWidget* pOwner);

    msgbox::Answer Show(const std::string& text, const std::string& caption, msgbox::Buttons buttons,
                        msgbox::Icon icon) override;
    void ShowError(const std::string& text, const std::string& detail) override;
    msgbox::Answer AskDefaultNo(const std::string& text, const std::string& caption,
                                msgbox::Icon icon) override;
    QString GetOpenFileName(QWidget* pParent, const QString& strFilter, const QString& strFolder) override;
    QString GetSaveFileName(QWidget* pParent, const QString& strFilter, const QString& strDefaultExt,
                            QString* pstrChosenFilter, const QString& strFolder) override;
    int AskChoice(const std::string& text, const std::string& caption,
                  const std::vector<std::string>& buttons, int nDefault, int nEscape) override;
    std::optional<std::string> AskPassword(const std::string& text, const std::string& caption) override;
    bool RunFillDialog(CFillDialog& dlg) override;
    void RunAboutDialog(QDialog& dlg) override;
    bool OpenDocument(const QString& strPath) override;

    // Makes the box wide enough for its longest name or path; the width set.
    static int FitTextWidth(QMessageBox& box);

    // "Hex Files (*.hex)|*.hex|...||" as a Qt name filter list.
    static QStringList NameFilters(const QString& strFilter);

private:
    msgbox::Answer Ask(const std::string& text, const std::string& caption, msgbox::Buttons buttons,
                       msgbox::Icon icon, bool bDefaultNo);

    QWidget* m_pOwner;
};
