// The window front end: the dialog on the desktop, when this build has a window toolkit and a display.
#pragma once

#include <atomic>
#include <ostream>
#include <string>

#include "front/cli_options.h"
#include "storage/storage_services.h"

// Whether a window can be tried at all; `why` says what is missing.
bool WindowPossible(std::string& why);

// Runs the dialog in a window until it closes. With --trace, prints JSON Lines on `out` (the window's
// control rectangles once it is shown, panel texts, boxes, the close). A close of the window during a
// copy sets `stop` to SIGINT, as Ctrl-C does, so that the copy ends after its current block. Returns
// the exit code; when no window can be opened, says why on `err` and points to the command line.
int RunWindow(const CliOptions& options, StorageServices& services, std::ostream& out, std::ostream& err,
              std::atomic<int>& stop);

// Runs the restore window on this machine's disks until it closes (`vorsk restore` without --to): the
// image options.image, if named, opened at once. Returns the exit code; when no window can be opened,
// says why on `err` and points to `restore IMAGE --to DEV`.
int RunRestoreWindow(const CliOptions& options, std::ostream& out, std::ostream& err);

// What to say when the restore window cannot open.
inline std::string NoRestoreWindowAdvice(const std::string& why) {
  return "vorsk: restore: " + why + ", so the restore window cannot open.\n"
         "Name the devices to write instead: 'vorsk restore IMAGE --to DEV' (see 'vorsk --help').\n";
}

// What to say when there is no window.
inline std::string NoWindowAdvice(const std::string& why) {
  return "vorsk: " + why + ", so the dialog cannot open in a window.\n"
         "Use the command line instead, for example 'vorsk --demo list' or 'vorsk --demo dump --store DSK1:'"
         " (see 'vorsk --help').\n";
}
