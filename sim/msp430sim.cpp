/*
 * Runs the command line through run_command and exits with its result.
 */
#include <iostream>

#include "sim_command.h"

int main(int argc, char** argv)
{
    return msp430sim::run_command(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
