#pragma once
// The pin sequences on the adapter's modem lines that start and leave the
// chip's boot loader. Wiring: DTR to RST, RTS to TEST (TCK through an
// inverter on chips with dedicated JTAG pins), as a USB-serial adapter
// drives them: a line that is on pulls its pin low.

#include "serial_port.h"

namespace bsl {

// RST low; TEST high, low, high; RST high while TEST is high; TEST low;
// then the boot loader's start-up time. False when the line has no modem
// control (nothing was done).
bool EnterBootLoader(SerialPort& port);

// A reset with TEST low: the chip starts its program. False when the line
// has no modem control.
bool ResetIntoProgram(SerialPort& port);

// RST let go (the chip runs), TEST low; they stay so after the port is
// closed (SerialPort keeps its lines on close).
void ReleaseLines(SerialPort& port);

}  // namespace bsl
