#pragma once

// Prints "Press any key to continue . . ." and waits for one key press on a
// terminal. Without a terminal it reads at most one byte, so a closed or
// exhausted standard input never holds the program up.
void wait_for_key();
