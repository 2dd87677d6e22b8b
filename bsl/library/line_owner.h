#pragma once
// What is at the other end of a serial port: a pseudo-terminal is no
// adapter, and the one that msp430sim bsl serves is the simulated chip.

#include <string>

namespace bsl {

// The program holding the master side of the pseudo-terminal at strPort
// ("msp430sim", with its process id in *pPid); empty for a real serial
// port or a master that cannot be seen.
std::string PseudoTerminalOwner(const std::string& strPort, int* pPid = nullptr);

bool IsPseudoTerminal(const std::string& strPort);

// Whether the program of that name is the simulator's boot loader.
bool IsSimulatorProgram(const std::string& strProgram);

}  // namespace bsl
