#include "wait_for_key.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

void wait_for_key()
{
    char key = 0;
    termios saved{};
    const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal)
    {
        termios raw = saved;
        raw.c_lflag &= ~(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    // Raw mode first: a key pressed as soon as the prompt shows is neither
    // echoed nor held back until Enter.
    std::cout << "Press any key to continue . . ." << std::flush;

    // Any outcome of the read ends the wait: a key, end of input or an error.
    [[maybe_unused]] ssize_t n = read(STDIN_FILENO, &key, 1);
    if (terminal)
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);

    std::cout << '\n' << std::flush;
}
