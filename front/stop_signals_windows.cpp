// The stop request on Windows: Ctrl-C and Ctrl-Break in the console, through the C runtime's signals, and
// the console's close.
#include "front/stop_signals.h"

#include <windows.h>

#include <csignal>
#include <cstdio>

namespace {

std::atomic<int> g_stop{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

// The runtime calls this on a thread of its own and puts the default handler back before it does, so a
// second Ctrl-C ends a copy that hangs in a read.
void OnStopSignal(int signal) {
  g_stop.store(signal);
  std::fputs(kStoppingText, stderr);
}

// The console's window is closed (or the user logs off): the system ends the program some seconds after
// this returns, so it asks for the stop as SIGTERM does and waits here, giving the copy or restore time to
// stop after its current block and end by itself. Ctrl-C and Ctrl-Break go on to the runtime's signals.
BOOL WINAPI OnConsoleClose(DWORD event) {
  if (event != CTRL_CLOSE_EVENT && event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT) return FALSE;
  g_stop.store(SIGTERM);
  ::Sleep(20000);  // the program's end ends this wait; the system's deadline comes before it
  return TRUE;
}

}  // namespace

std::atomic<int>& StopRequest() { return g_stop; }

const char* StoppedText(int signal) {
  if (signal == SIGINT || signal == SIGBREAK) return "Stopped by Ctrl-C";
  if (signal == SIGTERM) return "Stopped by SIGTERM";
  return "Stopped";
}

void CatchStopSignals() {
  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGBREAK, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
  ::SetConsoleCtrlHandler(OnConsoleClose, TRUE);
}
