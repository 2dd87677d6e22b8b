#pragma once
// An operator stops a station with Ctrl+C, kill or by closing its terminal.
// While a session runs those signals (INT, TERM, HUP, QUIT) must not end the
// program in the middle of a step: after an erase the calibration bytes
// exist only in the program's memory. They are noted instead, the library
// call under way completes, and the session stops at its next step
// boundary as a failed step would.

#include <chrono>
#include <string>

// A signal after the first is answered with a line saying the program is
// already stopping; it cuts nothing short.
// Catches the four signals for its lifetime and puts the previous handling
// back afterwards (the key wait after an error must stay interruptible).
class stop_signals
{
public:
    stop_signals();
    ~stop_signals();
    stop_signals(const stop_signals&) = delete;
    stop_signals& operator=(const stop_signals&) = delete;
};

// The first of the signals caught, 0 while none came.
int stop_signal();

// Readable from the first signal on; -1 when no stop_signals is alive.
int stop_signal_fd();

// Waits for the given time; true as soon as a stop signal came.
bool wait_unless_stopped(std::chrono::milliseconds time);

// "SIGINT", "SIGTERM", ...
std::string signal_name(int signal);

// "Stopped by SIGINT.": what a run stopped by signal says when its session
// had nothing left to cut short.
std::string stopped_text(int signal);
