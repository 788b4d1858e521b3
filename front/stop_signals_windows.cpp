// The stop request on Windows: Ctrl-C and Ctrl-Break in the console, through the C runtime's signals.
#include "front/stop_signals.h"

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
}
