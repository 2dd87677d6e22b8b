#pragma once
// Where the programs find their files: the folder they were started in, the
// user's configuration folder, and the folders of the installation, which
// are found relative to the running program so that an installation works
// under any prefix.

#include <string>

// The folder of the running program; empty when the system does not say.
std::string ProgramDirectory();

// $XDG_CONFIG_HOME/zelkon, else ~/.config/zelkon; empty when neither a
// configuration home nor a home folder is known. A relative XDG_CONFIG_HOME
// is ignored, as the XDG rules ask.
std::string UserConfigDirectory();

// The installation's folders, relative to the program's: shared data
// (tardev.ini), documentation and the private libraries (the simulator).
std::string InstalledDataDirectory();
std::string InstalledDocDirectory();
std::string InstalledLibraryDirectory();

// ~/.local/lib/zelkon: where a user installs libraries of their own (the
// probe's debug library) without root; empty when no home folder is known.
std::string UserLibraryDirectory();

// The current folder followed by "/", to put in front of a file name. Empty
// when the current folder is unknown, or so deep that a file name in it could
// exceed the system's path limit: the bare name then opens it relative to
// the current folder, which works at any depth.
std::string CurrentDirectoryPrefix();

// The device database: tardev.ini after strFolderPrefix (a prefix as above)
// when it exists there, else the user's own in the configuration folder,
// else the installed copy. When none exists, the first of them, so that the
// error names the folder the user works in.
std::string FindDeviceDatabase(const std::string& strFolderPrefix);
