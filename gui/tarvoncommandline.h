#pragma once
// Tarvon's own command-line options. Qt's options (-platform, -style, ...)
// are taken out by the application object before these are read.

#include <QString>
#include <QStringList>

#include <ostream>

class CTarvonCommandLine
{
public:
    enum class Action
    {
        Run,
        Help,
        Version,
        Error
    };

    // Reads the arguments after the program name. --help and --version end
    // the reading, whatever follows; an unknown option, or a second file,
    // is an error.
    void Parse(const QStringList& args);

    // Parse of argv[1] to argv[argc - 1].
    static CTarvonCommandLine FromArguments(int argc, char** argv);

    // Prints the help text or the version when asked for; true when it did.
    // Run before Qt starts, so that both work without a display.
    bool PrintHelpOrVersion(std::ostream& out) const;

    static const char* HelpText();

    Action m_action = Action::Run;
    // --desktop: started from the desktop menu; settings.ini is kept in the
    // user's configuration folder instead of the current folder.
    bool m_bDesktop = false;
    // --startup-check: start up without showing the window, report every
    // message box on standard error, close as File > Exit does and end with
    // exit code 1 when a box was shown.
    bool m_bStartupCheck = false;
    // The file to open at start, as given; empty when none.
    QString m_strFile;
    QString m_strError;
};
