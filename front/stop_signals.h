// Ctrl-C and SIGTERM during a dump: the copy stops after the current block instead of the program dying.
#pragma once

#include <atomic>

// 0, or the number of the signal (or the window's close) that asked the copy to stop.
std::atomic<int>& StopRequest();

// From now on SIGINT and SIGTERM set StopRequest; a second one of them ends the program as usual.
void CatchStopSignals();

// The exit code of a dump stopped by `signal`: 128 + its number (130 for SIGINT, 143 for SIGTERM).
inline int ExitCodeForSignal(int signal) { return 128 + signal; }
