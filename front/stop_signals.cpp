// The stop request and the signal handlers that set it.
#include "front/stop_signals.h"

#include <signal.h>
#include <unistd.h>

namespace {

std::atomic<int> g_stop{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");
bool g_newLine = false;  // stderr is a terminal: the message starts below the progress line

void OnStopSignal(int signal) {
  g_stop.store(signal);
  // write() is safe in a handler, stdio is not. Nothing to do when it fails.
  ssize_t written = g_newLine ? ::write(STDERR_FILENO, "\n", 1) : 0;
  written = ::write(STDERR_FILENO, kStoppingText, sizeof kStoppingText - 1);
  (void)written;
}

}  // namespace

std::atomic<int>& StopRequest() { return g_stop; }

const char* StoppedText(int signal) {
  if (signal == SIGINT) return "Stopped by Ctrl-C";
  if (signal == SIGTERM) return "Stopped by SIGTERM";
  return "Stopped";
}

void CatchStopSignals() {
  g_newLine = ::isatty(STDERR_FILENO) == 1;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // Once: the handler is gone after the first signal, so a second Ctrl-C ends the program at once, also
  // while a read hangs (the copy only stops between blocks).
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}
