// The stop request and the signal handlers that set it.
#include "front/stop_signals.h"

#include <signal.h>

namespace {

std::atomic<int> g_stop{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

void OnStopSignal(int signal) { g_stop.store(signal); }

}  // namespace

std::atomic<int>& StopRequest() { return g_stop; }

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // Once: a second Ctrl-C ends a copy that hangs in a read.
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}
