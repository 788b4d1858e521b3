// The restore window's exit code and the verdicts said after a signal.
#include "front/restore_window_exit.h"

#include "front/stop_signals.h"

int RestoreWindowExit(const CRestoreApp& app, std::ostream& err) {
  const int signal = app.StoppedBySignal();
  if (signal == 0) return app.ExitCode();
  err << "vorsk: " << StoppedText(signal) << "\n";
  if (!app.EndReport().empty()) err << app.EndReport() << "\n";
  err.flush();
  return ExitCodeForSignal(signal);
}
