/*
 * Turns the program's arguments into an action, two flags, a file name and an error text for the
 * caller to act on. FromArguments converts argv and hands it to Parse, which goes through it once
 * from left to right. PrintHelpOrVersion then prints when the action asks for it. An error is only
 * recorded here, and printing it is left to the caller.
 */
#include "tarvoncommandline.h"

#include "version.h"

namespace {

bool IsHelp(const QString& strArg)
{
    return strArg == "--help" || strArg == "-h";
}

}  // namespace

void CTarvonCommandLine::Parse(const QStringList& args)
{
    // An error does not end the loop, so a later help or version request replaces it: "--bad
    // --help" gives the help.
    for (const QString& strArg : args)
    {
        if (IsHelp(strArg))
        {
            m_action = Action::Help;
            return;
        }
        if (strArg == "--version")
        {
            m_action = Action::Version;
            return;
        }
        // A word without a dash is the file only while none is held; with "a.hex b.hex" the second
        // falls through to the error. A lone "-" counts as an unknown option.
        if (strArg == "--desktop")
            m_bDesktop = true;
        else if (strArg == "--startup-check")
            m_bStartupCheck = true;
        else if (!strArg.startsWith('-') && m_strFile.isEmpty())
            m_strFile = strArg;
        else if (m_action != Action::Error)
        {
            // Reached for the first error only, so "--x --y" names "--x".
            m_action = Action::Error;
            m_strError = strArg.startsWith('-') ? "unknown option \"" + strArg + "\""
                                                : "Tarvon opens one file: \"" + strArg + "\" is one too many";
        }
    }
}

CTarvonCommandLine CTarvonCommandLine::FromArguments(int argc, char** argv)
{
    QStringList args;
    // Starts at 1 to pass over the program's name; with no arguments the list is empty and the
    // action stays Run.
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    CTarvonCommandLine cmd;
    cmd.Parse(args);
    return cmd;
}

bool CTarvonCommandLine::PrintHelpOrVersion(std::ostream& out) const
{
    if (m_action == Action::Help)
        out << HelpText() << std::flush;
    else if (m_action == Action::Version)
        out << VersionText("Tarvon") << std::flush;
    // False for Run and Error alike, so a caller that goes on must still check for Error.
    return m_action == Action::Help || m_action == Action::Version;
}

const char* CTarvonCommandLine::HelpText()
{
    return "Usage: Tarvon [OPTION]... [FILE]\n"
           "The MSP430 flash programmer with two hex editor panes: program and data memory.\n"
           "FILE (Intel HEX, TI-TXT, binary or ELF) is opened at start, in place of the\n"
           "last file of the settings.\n"
           "\n"
           "Started in a folder from a terminal, Tarvon reads tardev.ini from that folder\n"
           "(else from $XDG_CONFIG_HOME/zelkon, default ~/.config/zelkon, else the installed\n"
           "copy) and keeps its choices in settings.ini in that folder.\n"
           "\n"
           "  --desktop        started from the desktop menu: settings.ini is kept in\n"
           "                   $XDG_CONFIG_HOME/zelkon (default ~/.config/zelkon)\n"
           "  --startup-check  start up without a window, print every message box to\n"
           "                   standard error, save the settings and quit; exit code 1\n"
           "                   when a box was shown (for checking an installation)\n"
           "  -h, --help       print this text and quit\n"
           "      --version    print the version and quit\n"
           "\n"
           "Qt's own options (-platform NAME, -style NAME, ...) are accepted too.\n"
           "MSP430_TARGET_LIBRARY names the probe's debug library; without it Tarvon\n"
           "uses an installed one, else the simulated probe and chip. See man Tarvon.\n";
}
