/*
 * Settles which debug library is the target and whether the simulator may be it. The choice walks
 * from the environment variable to the setting file, the library folders and at last the
 * simulator, stopping at the first that answers; a library named by the user is taken without
 * checking that it exists. The setting file is parsed anew for each question, so an edit counts
 * from the next call on. The one state kept between calls is the name of whoever refused the
 * simulator, which outranks the file's own refusal.
 */
#include "libraryselection.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <system_error>
#include <vector>

#include "asciicase.h"
#include "filelocations.h"
#include "library_file.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kRealLibraryName = "libmsp430.so";
constexpr const char* kSimulatorName = "libmsp430sim.so";
constexpr const char* kBootLoaderName = "libmsp430bsl.so";
constexpr const char* kSimulatorWord = "simulator";
constexpr const char* kBootLoaderWord = "bsl";
constexpr const char* kRefuseWord = "refuse";

// The error_code overload keeps a missing or unreachable path from throwing; it simply counts as
// no file.
bool IsFile(const std::string& strPath)
{
    std::error_code ec;
    return !strPath.empty() && fs::is_regular_file(strPath, ec);
}

// Strips "\r" too, so a file with Windows line ends yields the same keys and values.
std::string Trimmed(const std::string& strText)
{
    const auto first = strText.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return std::string();
    const auto last = strText.find_last_not_of(" \t\r");
    return strText.substr(first, last - first + 1);
}

// Empty while no program has refused the simulator; then the setting file decides.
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
    // The copy beside the program wins when both exist; the installed one is used only if that
    // copy is missing.
    if (!IsFile(strBeside) && IsFile(strInstalled))
        return strInstalled;
    // When neither exists this path names the missing library in the error.
    return strBeside;
}

// A path or a word that asks for one of our libraries.
TargetLibraryChoice Named(const std::string& strValue, TargetLibrarySource source)
{
    // The whole value must be the word: "Simulator" matches, while "./simulator" is taken as a
    // path.
    if (ToLowerAscii(strValue) == kSimulatorWord)
        return {SimulatorLibraryPath(), source, true};
    if (ToLowerAscii(strValue) == kBootLoaderWord)
        return {BootLoaderLibraryPath(), source, false};
    // The file name is tested first, which spares the scan of the contents. A bare name that only
    // the loader's search would find cannot be opened here and counts as not the simulator. The
    // path is handed on as the user wrote it.
    return {strValue, source,
            fs::path(strValue).filename() == kSimulatorName ||
                LibraryFileIsSimulator(LibraryPathToOpen(strValue))};
}

}  // namespace

std::string TargetSettingPath()
{
    const std::string strDir = UserConfigDirectory();
    return strDir.empty() ? std::string() : (fs::path(strDir) / "target.conf").string();
}

namespace {

struct SettingLine
{
    std::string strKey;  // lower case
    std::string strValue;
};

// The setting file's lines that are understood, in order, and a text for
// each line that is not ("<file>:<line>: ..."). Keys and the words of values
// are matched without regard to letter case; "#" starts a comment.
struct TargetSettings
{
    std::vector<SettingLine> lines;
    std::vector<std::string> problems;
};

// A missing file gives no lines and no problems, because the first getline already fails.
TargetSettings ReadTargetSettings()
{
    TargetSettings settings;
    const std::string strPath = TargetSettingPath();
    if (strPath.empty())
        return settings;
    std::ifstream in(strPath);
    int nLine = 0;
    for (std::string strLine; std::getline(in, strLine);)
    {
        ++nLine;
        // The comment is cut off before anything else, so a value cannot contain "#":
        // "library=/opt/a#b.so" leaves "/opt/a".
        const std::string strText = Trimmed(strLine.substr(0, strLine.find('#')));
        if (strText.empty())
            continue;
        const auto problem = [&](const std::string& strWhy) {
            settings.problems.push_back(strPath + ":" + std::to_string(nLine) + ": \"" + strText +
                                        "\" is not understood and is ignored (" + strWhy + ")");
        };
        // Splits at the first "=", so a value may hold more of them: "library=/opt/a=b.so" gives
        // "/opt/a=b.so".
        const auto eq = strText.find('=');
        if (eq == std::string::npos)
        {
            problem("a setting is key=value");
            continue;
        }
        const std::string strKey = ToLowerAscii(Trimmed(strText.substr(0, eq)));
        const std::string strValue = Trimmed(strText.substr(eq + 1));
        if (strKey != "library" && strKey != kSimulatorWord && strKey != "bsl_password")
        {
            problem("the keys are library, simulator and bsl_password");
            continue;
        }
        if (strValue.empty())
        {
            problem("the value is missing");
            continue;
        }
        if (strKey == kSimulatorWord && ToLowerAscii(strValue) != kRefuseWord)
        {
            problem("the only value of simulator is refuse");
            continue;
        }
        settings.lines.push_back({strKey, strValue});
    }
    return settings;
}

}  // namespace

// A setting that cannot be read is as good as none: the library search goes
// on, and the notice names what was loaded.
std::string TargetSettingValue(const std::string& strKey)
{
    const std::string strWanted = ToLowerAscii(strKey);
    std::string strValue;
    // Runs to the end without stopping, so that the last matching line wins. Binding the loop to a
    // member of the temporary keeps the whole temporary alive; a function returning a reference to
    // the lines would not.
    for (const SettingLine& line : ReadTargetSettings().lines)
        if (line.strKey == strWanted)
            strValue = line.strValue;
    return strValue;
}

std::vector<std::string> TargetSettingProblems()
{
    return ReadTargetSettings().problems;
}

void ReportTargetSettingProblems(std::ostream& err, const std::string& strProgram)
{
    for (const std::string& strProblem : TargetSettingProblems())
        err << strProgram << ": " << strProblem << '\n';
    err << std::flush;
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
    // A variable that is set but empty counts as not set.
    if (pszChosen != nullptr && *pszChosen != '\0')
        return Named(pszChosen, TargetLibrarySource::Environment);

    if (const std::string strSetting = TargetSettingValue("library"); !strSetting.empty())
        return Named(strSetting, TargetLibrarySource::UserSetting);

    for (const std::string& strDir :
         {UserLibraryDirectory(), InstalledLibraryDirectory(), std::string("/usr/local/lib/zelkon")})
    {
        // Joining an empty folder with the library's name would give a relative path and pick up a
        // file from the current folder.
        if (strDir.empty())
            continue;
        const std::string strPath = (fs::path(strDir) / kRealLibraryName).string();
        // A copy of the simulator may have been installed under the real library's name, so the
        // contents decide the flag.
        if (IsFile(strPath))
            return {strPath, TargetLibrarySource::Installed, LibraryFileIsSimulator(strPath)};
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

// strBy must not be empty, since an empty name reads as no refusal; a later call replaces the
// earlier name.
void RefuseSimulator(const std::string& strBy)
{
    g_strRefusedBy = strBy;
}

std::string SimulatorRefusedBy()
{
    if (!g_strRefusedBy.empty())
        return g_strRefusedBy;
    // The value comes back as written, hence the lowering. No later line can lift the refusal:
    // "simulator=allow" is reported as a problem and dropped.
    if (ToLowerAscii(TargetSettingValue(kSimulatorWord)) == kRefuseWord)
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

// Only builds the text; the caller must already know that choice is the simulator and that it is
// refused.
std::string SimulatorRefusalText(const TargetLibraryChoice& choice, const std::string& strRefusedBy)
{
    return "The simulated probe and chip are refused here (" + strRefusedBy +
           "), but they are the target library: " + choice.strPath + " (" +
           TargetLibrarySourceText(choice.source) + ").\n" + SimulatorNoticeHowTo();
}
