/*
 * Works out the folders for the programs' files from the environment, the password database and
 * the location of the running executable. Folder lookups return an empty string when the answer is
 * unknown, and callers test for that before appending a name. FindDeviceDatabase ties them
 * together, trying the caller's prefix, then the user's folder, then the installed data.
 */
#include "filelocations.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char kDatabaseName[] = "tardev.ini";

// The installation's folders as seen from its bin folder; set by the build
// from the install layout.
#ifndef ZELKON_DATA_FROM_BIN
#define ZELKON_DATA_FROM_BIN "../share/zelkon"
#endif
#ifndef ZELKON_DOC_FROM_BIN
#define ZELKON_DOC_FROM_BIN "../share/doc/zelkon"
#endif
#ifndef ZELKON_LIB_FROM_BIN
#define ZELKON_LIB_FROM_BIN "../lib/zelkon"
#endif

std::string HomeDirectory()
{
    const char* pszHome = std::getenv("HOME");
    // A relative or empty HOME is passed over in favour of the password database.
    if (pszHome != nullptr && pszHome[0] == '/')
        return pszHome;
    // getpwuid_r puts the entry's strings in this buffer, so pw_dir must be copied into the
    // returned string before the buffer goes.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* pFound = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &pFound) == 0 && pFound != nullptr &&
        pFound->pw_dir != nullptr && pFound->pw_dir[0] == '/')
        return pFound->pw_dir;
    return std::string();
}

std::string BesideProgram(const char* pszRelative)
{
    const std::string strProgramDir = ProgramDirectory();
    if (strProgramDir.empty())
        return std::string();
    // Resolves the ".." in the text alone: /opt/z/bin with ../share/zelkon gives
    // /opt/z/share/zelkon.
    return (fs::path(strProgramDir) / pszRelative).lexically_normal().string();
}

bool Exists(const std::string& strPath)
{
    // With an error code, a path that cannot be examined counts as not there instead of throwing.
    std::error_code ec;
    return !strPath.empty() && fs::exists(strPath, ec);
}

}  // namespace

// Looked up once: the program's own file stays where it was started from.
std::string ProgramDirectory()
{
    static const std::string strDir = [] {
        std::error_code ec;
        const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
        return ec ? std::string() : exe.parent_path().string();
    }();
    return strDir;
}

std::string UserConfigDirectory()
{
    const char* pszConfig = std::getenv("XDG_CONFIG_HOME");
    if (pszConfig != nullptr && pszConfig[0] == '/')
        return (fs::path(pszConfig) / "zelkon").string();
    const std::string strHome = HomeDirectory();
    if (strHome.empty())
        return std::string();
    return (fs::path(strHome) / ".config" / "zelkon").string();
}

std::string InstalledDataDirectory()
{
    return BesideProgram(ZELKON_DATA_FROM_BIN);
}

std::string InstalledDocDirectory()
{
    return BesideProgram(ZELKON_DOC_FROM_BIN);
}

std::string InstalledLibraryDirectory()
{
    return BesideProgram(ZELKON_LIB_FROM_BIN);
}

std::string UserLibraryDirectory()
{
    const std::string strHome = HomeDirectory();
    if (strHome.empty())
        return std::string();
    return (fs::path(strHome) / ".local" / "lib" / "zelkon").string();
}

std::string CurrentDirectoryPrefix()
{
    std::error_code ec;
    const std::string strDir = fs::current_path(ec).string();
    // Leaves room for the slash and the longest file name. With Linux's NAME_MAX of 255 and
    // PATH_MAX of 4096, a folder of 3839 characters still gets a prefix and one of 3840 does not.
    if (ec || strDir.empty() || strDir.size() + 1 + NAME_MAX >= PATH_MAX)
        return std::string();
    // The root already ends in its slash.
    return strDir == "/" ? strDir : strDir + "/";
}

std::string FindDeviceDatabase(const std::string& strFolderPrefix)
{
    // Plain joining, so the prefix must bring its own slash; an empty one gives the bare name,
    // looked up in the current folder.
    const std::string strHere = strFolderPrefix + kDatabaseName;
    if (Exists(strHere))
        return strHere;
    const std::string strDirs[] = {UserConfigDirectory(), InstalledDataDirectory()};
    for (const std::string& strDir : strDirs)
    {
        // An unknown folder must be skipped, or the bare name would be tried in the current
        // folder.
        if (strDir.empty())
            continue;
        const std::string strPath = (fs::path(strDir) / kDatabaseName).string();
        if (Exists(strPath))
            return strPath;
    }
    return strHere;
}
