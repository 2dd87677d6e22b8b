#pragma once
// The application object: sets up Qt and shows the main dialog modally; the
// program ends when the dialog closes.

#include <QApplication>

#include "tarvoncommandline.h"

class CTarvonApp
{
public:
    // Qt takes its own options out of argc and argv; Tarvon's are read from
    // what is left.
    CTarvonApp(int& argc, char** argv);

    // Runs the main dialog; false, as there is no message loop of our own.
    bool InitInstance();

    // The process's exit code once InitInstance returned.
    int ExitCode() const { return m_nExitCode; }

private:
    QApplication m_app;
    CTarvonCommandLine m_commandLine;
    int m_nExitCode = 0;
};
