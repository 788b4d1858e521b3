// How a restore window's run ends for the shell: its exit code, and after Ctrl-C or SIGTERM what each card
// holds, said on stderr since the window closed without its end box.
#pragma once

#include <ostream>

#include "restore_window/restore_app.h"

// 0 or 1 as the dialog ends; 128 + the signal's number when a signal closed it.
int RestoreWindowExit(const CRestoreApp& app, std::ostream& err);
