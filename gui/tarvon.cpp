#include "tarvon.h"

#include <QFileInfo>

#include <iostream>

#include "filelocations.h"
#include "startupcheckservices.h"
#include "stopsignals.h"
#include "tarvondlg.h"
#include "version.h"

CTarvonApp::CTarvonApp(int& argc, char** argv) : m_app(argc, argv)
{
    QApplication::setApplicationName("Tarvon");
    QApplication::setApplicationVersion(ZELKON_VERSION);
    // The desktop entry's name, so the desktop shows its icon for the window.
    QGuiApplication::setDesktopFileName("org.example.zelkon.tarvon");
    m_commandLine = CTarvonCommandLine::FromArguments(argc, argv);
}

bool CTarvonApp::InitInstance()
{
    if (m_commandLine.PrintHelpOrVersion(std::cout))
        return false;
    if (m_commandLine.m_action == CTarvonCommandLine::Action::Error)
    {
        std::cerr << "Tarvon: " << m_commandLine.m_strError.toStdString() << "\nTry Tarvon --help.\n";
        m_nExitCode = 1;
        return false;
    }

    CTarvonDlg dlg;
    // Kept as a full path, as Open keeps the file it opens: the settings
    // name it as the last file whatever folder the next start is in.
    if (!m_commandLine.m_strFile.isEmpty())
        dlg.m_strStartFile = QFileInfo(m_commandLine.m_strFile).absoluteFilePath();
    const std::string strConfig = UserConfigDirectory();
    if (m_commandLine.m_bDesktop && !strConfig.empty())
        dlg.UseConfigFolder(QString::fromStdString(strConfig));

    if (m_commandLine.m_bStartupCheck)
    {
        CStartupCheckServices services;
        dlg.SetDialogServices(&services);
        dlg.OnInitDialog();
        dlg.OnExit();
        dlg.SetDialogServices(nullptr);
        m_nExitCode = services.BoxCount() == 0 ? 0 : 1;
        return false;
    }
    const CStopSignals stopSignals([&dlg](int nSignal) { dlg.OnStopSignal(nSignal); });
    dlg.DoModal();
    // Ended by a signal: the conventional status says so to whoever sent it.
    if (dlg.StopSignal() != 0)
        m_nExitCode = 128 + dlg.StopSignal();
    return false;
}
