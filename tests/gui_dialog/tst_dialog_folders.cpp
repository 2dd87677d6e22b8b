// Where the dialog finds tardev.ini and keeps settings.ini: started in a
// folder (that folder, then the user's configuration folder), started from
// the desktop menu (the configuration folder), and in a folder too deep for
// its absolute path to be opened.

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "scripted_dialog_services.h"
#include "tarvondlg.h"

namespace {

QByteArray DatabaseOf(const char* pszDevice)
{
    return QByteArray(":") + pszDevice + " 0000C000 0000FFFF 00001000 000010FF\r\n";
}

void WriteFile(const QString& strPath, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(strPath).path());
    QFile file(strPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray ReadFile(const QString& strPath)
{
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One start of the dialog in the current folder; with a configuration
// folder as the desktop entry starts it.
struct Start
{
    explicit Start(const QString& strConfigFolder = QString())
    {
        dlg = std::make_unique<CTarvonDlg>();
        dlg->SetDialogServices(&services);
        if (!strConfigFolder.isEmpty())
            dlg->UseConfigFolder(strConfigFolder);
        dlg->OnInitDialog();
    }
    QStringList Devices() const
    {
        QStringList names;
        for (int i = 0; i < dlg->m_deviceCombo->count(); ++i)
            names << dlg->m_deviceCombo->itemText(i);
        return names;
    }
    ScriptedDialogServices services;
    std::unique_ptr<CTarvonDlg> dlg;
};

const std::string kNoDatabase = "Cannot open \"tardev.ini\"\nProgram run incorrectly!";
const std::string kNoSettings = "Cannot open \"settings.ini\" file!";

}  // namespace

class TestDialogFolders : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_pDir = std::make_unique<QTemporaryDir>();
        m_strOldDir = QDir::currentPath();
        QDir().mkpath(Path("work"));
        QDir::setCurrent(Path("work"));
        qputenv("XDG_CONFIG_HOME", Path("config").toLocal8Bit());
    }

    void cleanup()
    {
        QDir::setCurrent(m_strOldDir);
        m_pDir.reset();
    }

    void startedInAFolderReadsItsDatabaseThenTheUsers_data()
    {
        QTest::addColumn<bool>("bInFolder");
        QTest::addColumn<bool>("bInConfig");
        QTest::addColumn<QStringList>("devices");
        QTest::addColumn<int>("nDatabaseBoxes");
        QTest::newRow("both: the folder's") << true << true << QStringList{"FOLDERDEV"} << 0;
        QTest::newRow("user's only") << false << true << QStringList{"USERDEV"} << 0;
        QTest::newRow("none") << false << false << QStringList{} << 1;
    }

    void startedInAFolderReadsItsDatabaseThenTheUsers()
    {
        QFETCH(bool, bInFolder);
        QFETCH(bool, bInConfig);
        QFETCH(QStringList, devices);
        QFETCH(int, nDatabaseBoxes);
        if (bInFolder)
            WriteFile(Path("work/tardev.ini"), DatabaseOf("FOLDERDEV"));
        if (bInConfig)
            WriteFile(Path("config/zelkon/tardev.ini"), DatabaseOf("USERDEV"));

        Start start;
        QCOMPARE(start.Devices(), devices);
        // settings.ini belongs to the folder; its absence is a first start.
        std::vector<std::string> expected(nDatabaseBoxes, kNoDatabase);
        QCOMPARE(start.services.boxes.texts(), expected);
        start.dlg->OnExit();
        QVERIFY(QFile::exists(Path("work/settings.ini")));
        QVERIFY(!QFile::exists(Path("config/zelkon/settings.ini")));
    }

    void desktopStartKeepsSettingsInTheConfigFolder()
    {
        // The first start: no folder yet, no settings, nothing to complain
        // about but the missing database.
        const QString strConfig = Path("config/zelkon");
        {
            Start first(strConfig);
            QCOMPARE(first.services.boxes.texts(), std::vector<std::string>{kNoDatabase});
            first.dlg->m_portCombo->setCurrentIndex(2);
            first.dlg->OnSelchangePort();
            first.dlg->OnExit();
        }
        QVERIFY(ReadFile(strConfig + "/settings.ini").contains(":PORT 2\r\n"));
        QVERIFY(!QFile::exists(Path("work/settings.ini")));

        // The next start reads them back, with the user's database; a
        // database in the folder the desktop happens to start in is not read.
        WriteFile(strConfig + "/tardev.ini", DatabaseOf("USERDEV"));
        WriteFile(Path("work/tardev.ini"), DatabaseOf("FOLDERDEV"));
        Start second(strConfig);
        QVERIFY(second.services.boxes.shown.empty());
        QCOMPARE(second.Devices(), QStringList{"USERDEV"});
        QCOMPARE(second.dlg->m_portCombo->currentText(), QString("USB"));
    }

    void desktopStartStillReportsSettingsItCannotRead()
    {
        // A settings.ini that exists but cannot be read is a fault, not a
        // first start.
        const QString strConfig = Path("config/zelkon");
        QDir().mkpath(strConfig + "/settings.ini");
        Start start(strConfig);
        QCOMPARE(start.services.boxes.texts(), (std::vector<std::string>{kNoDatabase, kNoSettings}));
    }

    void folderBeyondThePathLimitKeepsWorking()
    {
        // Reached step by step: the folder's absolute path is too long to be
        // opened, so its files are opened by their names.
        const std::string step(200, 'd');
        while (std::filesystem::current_path().string().size() <= PATH_MAX)
        {
            QVERIFY(mkdir(step.c_str(), 0700) == 0);
            QVERIFY(chdir(step.c_str()) == 0);
        }
        std::ofstream("tardev.ini") << DatabaseOf("DEEPDEV").toStdString();
        std::ofstream("settings.ini") << ":PORT 2\r\n";
        {
            Start start;
            QVERIFY(start.services.boxes.shown.empty());
            QCOMPARE(start.Devices(), QStringList{"DEEPDEV"});
            QCOMPARE(start.dlg->m_portCombo->currentText(), QString("USB"));
            start.dlg->m_portCombo->setCurrentIndex(1);
            start.dlg->OnSelchangePort();
            start.dlg->OnExit();
            QVERIFY(start.services.boxes.shown.empty());
        }
        std::ifstream saved("settings.ini");
        const std::string strSaved((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
        QVERIFY(strSaved.find(":PORT 1\r\n") != std::string::npos);

        // QTemporaryDir cannot remove a tree this deep by its path; rm can.
        QDir::setCurrent(m_strOldDir);
        QCOMPARE(std::system(("rm -rf '" + Path("work").toStdString() + "'").c_str()), 0);
    }

private:
    QString Path(const QString& strName) const { return m_pDir->filePath(strName); }

    std::unique_ptr<QTemporaryDir> m_pDir;
    QString m_strOldDir;
};

QTEST_MAIN(TestDialogFolders)
#include "tst_dialog_folders.moc"
