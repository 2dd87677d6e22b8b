/*
 * Keeps the program's whole help screen as a single constant string and writes it to whatever
 * stream the caller passes.
 */
#include "usage.h"

// The raw literal takes everything between its parentheses as typed: line breaks, quotes and
// blanks at line ends all reach the output, and a C++ comment put inside would be printed. The
// text opens with an empty line because the first line break follows the parenthesis directly. A
// closing parenthesis followed at once by a double quote would end the literal early, so no help
// line may contain that pair. A const at namespace scope is local to its file by default; the
// extern declaration in usage.h is what lets other files link to this one.
const char* const usage_text = R"(
=============================================================================
================================ T A R V O N ================================
=============================================================================

Usage:
    zelkon-cli [ARGUMENTS]

Arguments: 
   /p=<PORT>            JTAG probe port (LPT1, LPT2, USB)
   /d=<DEVICE>          Device name (e.g. MSP430F1211)
   /f=<FILE>            File to read/write to/from (*.hex, *.txt, *.bin)
                        /w and /v also take ELF programs (*.elf, *.out, or any ELF file by its first bytes)
   /rc                  Read Code Memory and store to file
   /ri                  Read Information Memory and store to file
   /ec                  Erase code memory
   /eall                Erase Information Memory with Code Memory write/erase
   /w                   Write to memories, DOES NOT ERASE MEMORIES!
   /v                   Verify file write operation
   /cal=<START:END>     Defines calibration area that will be preserved (between START and END), ex. "/cal=0x10F8:0x10FF"
   /bc                  Check whether Code Memory is blank
   /bi                  Check whether Information Memory is blank
   /li                  Prevent locked Information Memory erase/writes
   /post=<s|h|v>[r]     Actions to perform after programming (defaults to "s"):
                           s - Soft (PUC) reset
                           h - Hardware reset using the RST/NMI pin
                           v - Use VCC to power cycle device
                           r - Let the device run after reset
   /s                   Use SpiBiWire
   /blowjtag            Blow JTAG fuse (FUSE IS NOT REVERSIBLE)
   /fast                Write and verify only the bytes the file holds; the rest of the chip is left as it is (erased only by /ec or /eall)
   /serial=<ADDR>[:be]  Write the next serial number at ADDR (4 bytes, little-endian, or big-endian with :be); needs /w
   /serialfile=<FILE>   File of serial numbers: the next one and optionally the last one allowed, ex. "1000 1999"
   /log=<FILE>          Append one line of JSON per session to FILE (time, chip, file, steps, serial number, result)
   /anydevice           Go on when the chip on the probe is not the /d= device (its device id says another part)
   /password=<WORDS>    JTAG password of a password-protected FRAM chip, hex words ex. "/password=1234ABCD", or @FILE to read them from FILE
   /setpassword         Let the file set the FRAM chip's JTAG password (0xAAAA at its JTAG signature); refused without it
   /nosim               Refuse the simulated probe and chip: without a probe's library the session fails before it connects
   /l                   Display list of supported devices
   /h                   Display this brief help

=============================================================================

)";

// Nothing here ties the text to the switches the program accepts, so a switch that is added or
// changed needs its help line edited by hand.
void print_usage(std::ostream& out)
{
    // The flush sends the help out at once, ahead of anything written later to the same place by
    // another route.
    out << usage_text << std::flush;
}
