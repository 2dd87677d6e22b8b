#include "entry_sequence.h"

#include <chrono>
#include <thread>

namespace bsl {

namespace {

// The pin states, in the adapter's terms: a line that is on pulls its pin low.
struct Pins
{
    bool bRstHigh;
    bool bTestHigh;
};

bool Drive(SerialPort& port, Pins pins, int nHoldMs)
{
    if (!port.SetLines(!pins.bRstHigh, !pins.bTestHigh))
        return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(nHoldMs));
    return true;
}

// Steps of 10 ms hold each level well beyond the chip's needs and keep
// the whole entry short; the boot loader is ready 250 ms after RST rises.
constexpr int kStepMs = 10;
constexpr int kStartUpMs = 250;

}  // namespace

bool EnterBootLoader(SerialPort& port)
{
    return Drive(port, {false, false}, kStepMs) && Drive(port, {false, true}, kStepMs) &&
           Drive(port, {false, false}, kStepMs) && Drive(port, {false, true}, kStepMs) &&
           Drive(port, {true, true}, kStepMs) && Drive(port, {true, false}, kStartUpMs);
}

bool ResetIntoProgram(SerialPort& port)
{
    return Drive(port, {true, false}, kStepMs) && Drive(port, {false, false}, kStepMs) &&
           Drive(port, {true, false}, kStepMs);
}

void ReleaseLines(SerialPort& port)
{
    // RST released, TEST held low as the board's own pull-down would: a
    // TEST pin left high would give a running chip's shared pins to JTAG.
    port.SetLines(false, true);
}

}  // namespace bsl
