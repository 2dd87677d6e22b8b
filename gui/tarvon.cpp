#include "tarvon.h"

#include "tarvondlg.h"

CTarvonApp::CTarvonApp(int& argc, char** argv) : m_app(argc, argv)
{
    QApplication::setApplicationName("Tarvon");
    QApplication::setApplicationVersion("1.3.0.4");
}

bool CTarvonApp::InitInstance()
{
    CTarvonDlg dlg;
    dlg.DoModal();
    return false;
}
