// Ctrl-C and SIGTERM during a dump: the copy stops after the current block instead of the program dying.
#pragma once

#include <atomic>

// What the first Ctrl-C or SIGTERM says on stderr.
inline constexpr char kStoppingText[] = "Stopping after the current block...\n";

// 0, or the number of the signal (or the window's close) that asked the copy to stop.
std::atomic<int>& StopRequest();

// From now on SIGINT and SIGTERM set StopRequest; a second one of them ends the program as usual.
void CatchStopSignals();

// The exit code of a dump stopped by `signal`: 128 + its number (130 for SIGINT, 143 for SIGTERM).
inline int ExitCodeForSignal(int signal) { return 128 + signal; }

// The line that begins the output of a dump stopped by `signal`: "Stopped by Ctrl-C" for SIGINT.
const char* StoppedText(int signal);
