#pragma once
// The application object: sets up Qt and shows the main dialog modally; the
// program ends when the dialog closes.

#include <QApplication>

class CTarvonApp
{
public:
    CTarvonApp(int& argc, char** argv);

    // Runs the main dialog; false, as there is no message loop of our own.
    bool InitInstance();

private:
    QApplication m_app;
};
