/*
 * Tells a pseudo-terminal from a real serial port and names the program at its master side. Both
 * port functions resolve links first, so an alias that leads into /dev/pts is recognised too. The
 * owner search then walks /proc and compares terminal indexes; it returns a bare file name, the
 * form that the simulator's prefix test needs.
 */
#include "line_owner.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace bsl {

namespace fs = std::filesystem;

bool IsPseudoTerminal(const std::string& strPort)
{
    std::error_code error;
    const fs::path real = fs::canonical(strPort, error);
    return !error && real.string().rfind("/dev/pts/", 0) == 0;
}

bool IsSimulatorProgram(const std::string& strProgram)
{
    return strProgram.rfind("msp430sim", 0) == 0;
}

std::string PseudoTerminalOwner(const std::string& strPort, int* pPid)
{
    std::error_code error;
    const std::string strReal = fs::canonical(strPort, error).string();
    if (error || strReal.rfind("/dev/pts/", 0) != 0)
        return {};
    // "/dev/pts/" is 9 characters long, so /dev/pts/3 leaves "3", the text compared with tty-index
    // below.
    const std::string strIndex = strReal.substr(9);
    // The kernel names the terminal of each master it holds open in the
    // descriptor's fdinfo ("tty-index:").
    for (const fs::directory_entry& process : fs::directory_iterator("/proc", error))
    {
        const std::string strPid = process.path().filename().string();
        if (strPid.empty() || strPid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // A process whose descriptors cannot be listed sets fdError and gives an empty loop; the
        // search goes on with the next one.
        std::error_code fdError;
        for (const fs::directory_entry& fd : fs::directory_iterator(process.path() / "fd", fdError))
        {
            std::error_code linkError;
            const std::string strTarget = fs::read_symlink(fd.path(), linkError).string();
            if (linkError || strTarget.find("ptmx") == std::string::npos)
                continue;
            std::ifstream info(process.path() / "fdinfo" / fd.path().filename());
            std::string strLine;
            bool bThis = false;
            while (std::getline(info, strLine))
                if (strLine.rfind("tty-index:", 0) == 0)
                    bThis = strLine.substr(strLine.find_first_not_of(" \t", 10)) == strIndex;
            if (!bThis)
                continue;
            std::error_code exeError;
            const fs::path exe = fs::read_symlink(process.path() / "exe", exeError);
            if (pPid != nullptr)
                *pPid = std::stoi(strPid);
            // An owner whose exe link cannot be read is still reported, as "?", because an empty
            // result means that none was found.
            return exeError ? std::string("?") : exe.filename().string();
        }
    }
    return {};
}

}  // namespace bsl
