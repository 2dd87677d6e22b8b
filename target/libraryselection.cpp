#include "libraryselection.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "filelocations.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kRealLibraryName = "libmsp430.so";
constexpr const char* kSimulatorName = "libmsp430sim.so";
constexpr const char* kBootLoaderName = "libmsp430bsl.so";
constexpr const char* kSimulatorWord = "simulator";
constexpr const char* kBootLoaderWord = "bsl";
constexpr const char* kRefuseWord = "refuse";

bool IsFile(const std::string& strPath)
{
    std::error_code ec;
    return !strPath.empty() && fs::is_regular_file(strPath, ec);
}

std::string Trimmed(const std::string& strText)
{
    const auto first = strText.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return std::string();
    const auto last = strText.find_last_not_of(" \t\r");
    return strText.substr(first, last - first + 1);
}

std::string g_strRefusedBy;

// One of our own libraries: beside the program in the build tree, in the
// private library folder once installed (<bin>/../lib/zelkon).
std::string OwnLibraryPath(const char* pszName)
{
    std::error_code ec;
    std::string strDir = ProgramDirectory();
    if (strDir.empty())
        strDir = fs::current_path(ec).string();
    const std::string strBeside = (fs::path(strDir) / pszName).string();
    const std::string strInstalledDir = InstalledLibraryDirectory();
    const std::string strInstalled =
        strInstalledDir.empty() ? std::string() : (fs::path(strInstalledDir) / pszName).string();
    if (!IsFile(strBeside) && IsFile(strInstalled))
        return strInstalled;
    // When neither exists this path names the missing library in the error.
    return strBeside;
}

// A path or a word that asks for one of our libraries.
TargetLibraryChoice Named(const std::string& strValue, TargetLibrarySource source)
{
    if (strValue == kSimulatorWord)
        return {SimulatorLibraryPath(), source, true};
    if (strValue == kBootLoaderWord)
        return {BootLoaderLibraryPath(), source, false};
    return {strValue, source, fs::path(strValue).filename() == kSimulatorName};
}

}  // namespace

std::string TargetSettingPath()
{
    const std::string strDir = UserConfigDirectory();
    return strDir.empty() ? std::string() : (fs::path(strDir) / "target.conf").string();
}

// A setting that cannot be read is as good as none: the library search goes
// on, and the notice names what was loaded.
std::string TargetSettingValue(const std::string& strKey)
{
    const std::string strPath = TargetSettingPath();
    if (strPath.empty())
        return std::string();
    std::ifstream in(strPath);
    std::string strValue;
    for (std::string strLine; std::getline(in, strLine);)
    {
        strLine = Trimmed(strLine);
        if (strLine.empty() || strLine[0] == '#')
            continue;
        const auto eq = strLine.find('=');
        if (eq != std::string::npos && Trimmed(strLine.substr(0, eq)) == strKey)
            strValue = Trimmed(strLine.substr(eq + 1));
    }
    return strValue;
}

std::string SimulatorLibraryPath()
{
    return OwnLibraryPath(kSimulatorName);
}

std::string BootLoaderLibraryPath()
{
    return OwnLibraryPath(kBootLoaderName);
}

TargetLibraryChoice ChooseTargetLibrary()
{
    const char* pszChosen = std::getenv("MSP430_TARGET_LIBRARY");
    if (pszChosen != nullptr && *pszChosen != '\0')
        return Named(pszChosen, TargetLibrarySource::Environment);

    if (const std::string strSetting = TargetSettingValue("library"); !strSetting.empty())
        return Named(strSetting, TargetLibrarySource::UserSetting);

    for (const std::string& strDir :
         {UserLibraryDirectory(), InstalledLibraryDirectory(), std::string("/usr/local/lib/zelkon")})
    {
        if (strDir.empty())
            continue;
        const std::string strPath = (fs::path(strDir) / kRealLibraryName).string();
        if (IsFile(strPath))
            return {strPath, TargetLibrarySource::Installed, false};
    }
    return {SimulatorLibraryPath(), TargetLibrarySource::Fallback, true};
}

std::string SimulatorNoticeTarget(const std::string& strPath)
{
    return "The target is the simulated probe and chip (" + strPath + "), not a real probe.";
}

std::string SimulatorNoticeHowTo()
{
    return "For a real probe, install its library with scripts/build-vendor-library.sh "
           "or name it in MSP430_TARGET_LIBRARY.";
}

void RefuseSimulator(const std::string& strBy)
{
    g_strRefusedBy = strBy;
}

std::string SimulatorRefusedBy()
{
    if (!g_strRefusedBy.empty())
        return g_strRefusedBy;
    if (TargetSettingValue(kSimulatorWord) == kRefuseWord)
        return std::string(kSimulatorWord) + "=" + kRefuseWord + " in " + TargetSettingPath();
    return std::string();
}

std::string TargetLibrarySourceText(TargetLibrarySource source)
{
    switch (source)
    {
    case TargetLibrarySource::Environment: return "named by MSP430_TARGET_LIBRARY";
    case TargetLibrarySource::UserSetting: return "named in " + TargetSettingPath();
    case TargetLibrarySource::Installed: return "installed";
    case TargetLibrarySource::Fallback: break;
    }
    return "no probe library installed";
}

std::string SimulatorRefusalText(const TargetLibraryChoice& choice, const std::string& strRefusedBy)
{
    return "The simulated probe and chip are refused here (" + strRefusedBy +
           "), but they are the target library: " + choice.strPath + " (" +
           TargetLibrarySourceText(choice.source) + ").\n" + SimulatorNoticeHowTo();
}
