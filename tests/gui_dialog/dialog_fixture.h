#pragma once
// A main dialog as the program builds it, started in a fresh working folder
// that holds a device database, with every dialog answered from a script.

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

#include "scripted_dialog_services.h"
#include "sim_title.h"
#include "tarvondlg.h"

// Two devices, deliberately not in alphabetical order in the file.
inline const char* const kTestDatabase = "# devices for the dialog tests\r\n"
                                         ":MSP430G2553 0000C000 0000FFFF 00001000 000010FF\r\n"
                                         ":MSP430F1211 0000F000 0000FFFF 00001000 000010FF\r\n";

class DialogFixture
{
public:
    // Runs in the test folder before the dialog starts.
    using Prepare = std::function<void(DialogFixture&)>;

    // With a null database no tardev.ini is written. strStartFile: the file
    // named on the command line.
    explicit DialogFixture(const char* pszDatabase = kTestDatabase, const Prepare& prepare = {},
                           const QString& strStartFile = {})
    {
        m_oldDir = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
        // No user's database: only the test folder's tardev.ini counts.
        qputenv("XDG_CONFIG_HOME", m_dir.filePath("no-config").toLocal8Bit());
        if (pszDatabase)
            WriteFile("tardev.ini", pszDatabase);
        // Present but empty: the start-up restores nothing and reports nothing.
        WriteFile("settings.ini", "");
        if (prepare)
            prepare(*this);
        dlg = std::make_unique<CTarvonDlg>();
        dlg->SetDialogServices(&services);
        dlg->m_strStartFile = strStartFile.isEmpty() ? QString() : Path(strStartFile);
        dlg->OnInitDialog();
    }

    ~DialogFixture()
    {
        dlg.reset();
        QDir::setCurrent(m_oldDir);
    }

    QString Path(const QString& strName) const { return m_dir.filePath(strName); }

    void WriteFile(const QString& strName, const QByteArray& content) const
    {
        QFile file(Path(strName));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // The bytes of a pane in stored order, edits included.
    static std::vector<unsigned char> Bytes(CHexEdit& edit)
    {
        edit.SyncFromText();
        if (!edit.HasRange())
            return {};
        return std::vector<unsigned char>(edit.m_pData, edit.m_pData + edit.GetSize());
    }

    static std::vector<unsigned char> Filled(size_t nSize, unsigned char byValue)
    {
        return std::vector<unsigned char>(nSize, byValue);
    }

    ScriptedDialogServices services;
    std::unique_ptr<CTarvonDlg> dlg;

private:
    QTemporaryDir m_dir;
    QString m_oldDir;
};
