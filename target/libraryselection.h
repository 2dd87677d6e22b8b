#pragma once
// Which debug library the programs load. A probe's real library is preferred
// wherever one is installed; the simulated probe and chip stand in only when
// none is found or when the user asks for them, and the programs say so.
//
// In order: MSP430_TARGET_LIBRARY; the "library=" line of the user's
// setting file (~/.config/zelkon/target.conf); an installed libmsp430.so
// (~/.local/lib/zelkon, the installation's private library folder,
// /usr/local/lib/zelkon); the simulator (beside the program, else in the
// installation's library folder). In the variable and the setting, the word
// "simulator" asks for the simulator and the word "bsl" for the library that
// programs the chip through its serial boot loader (libmsp430bsl.so, found
// like the simulator).
//
// A station that must never take a simulated board for a programmed one
// refuses the simulator: the line "simulator=refuse" in target.conf, or a
// program's own switch (RefuseSimulator). The simulator is then never the
// target: every operation fails with a text that says how to install the
// probe's library (GetTargetOps, TargetRefusal).

#include <iosfwd>
#include <string>
#include <vector>

enum class TargetLibrarySource
{
    Environment,  // MSP430_TARGET_LIBRARY
    UserSetting,  // target.conf
    Installed,    // a libmsp430.so found in a library folder
    Fallback,     // nothing else found: the simulator
};

struct TargetLibraryChoice
{
    std::string strPath;
    TargetLibrarySource source = TargetLibrarySource::Fallback;
    // The simulator was asked for or fallen back to, or the path names its
    // file; a renamed copy is told apart only once it is loaded
    // (LoadedTargetIsSimulator).
    bool bSimulator = true;
};

TargetLibraryChoice ChooseTargetLibrary();

// The user's setting file: <configuration folder>/target.conf.
std::string TargetSettingPath();

// The value of that file's last "key=" line that is understood, as written
// (its words are compared without regard to letter case by the callers);
// empty when there is none or the file cannot be read. Keys match without
// regard to letter case, "#" starts a comment, and a line that is not
// understood (no "=", another key, an empty value, a simulator= value other
// than refuse) counts for nothing.
std::string TargetSettingValue(const std::string& strKey);

// "<file>:<line>: "<text>" is not understood and is ignored (<why>)" for each
// such line of the setting file.
std::vector<std::string> TargetSettingProblems();
// Each of them on a line of its own, after "<program>: ".
void ReportTargetSettingProblems(std::ostream& err, const std::string& strProgram);

// The simulator library the programs fall back to.
std::string SimulatorLibraryPath();

// The boot loader library that the word "bsl" names.
std::string BootLoaderLibraryPath();

// What the programs tell the user while the simulator is their target: the
// first line says what the target is, the second how to reach a real probe.
std::string SimulatorNoticeTarget(const std::string& strPath);
std::string SimulatorNoticeHowTo();

// Refuses the simulator for the rest of the run; strBy names who refuses it
// ("/nosim").
void RefuseSimulator(const std::string& strBy);

// Who refuses the simulator: the RefuseSimulator caller, else
// "simulator=refuse in <target.conf>"; empty when it may be used.
std::string SimulatorRefusedBy();

// Why a library was chosen: "named by MSP430_TARGET_LIBRARY", "installed", ...
std::string TargetLibrarySourceText(TargetLibrarySource source);

// The error of a session whose only target would be the refused simulator:
// what refused it, the library that would have been loaded, and (second
// line) how to install the probe's library.
std::string SimulatorRefusalText(const TargetLibraryChoice& choice, const std::string& strRefusedBy);
