#pragma once
// Lets a test make close() fail the way a network file system does when it
// could not write back what it held: the descriptor is gone, the call
// reports EIO. Armed for the next close only.

void FailNextClose();
// Whether the armed failure was used (a close happened since arming).
bool CloseFailureUsed();
