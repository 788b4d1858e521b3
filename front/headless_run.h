// Runs the dialog headlessly as a scripted user and prints what the user sees.
#pragma once

#include <atomic>
#include <ostream>
#include <string>
#include <vector>

#include "front/cli_options.h"
#include "front/terminal_progress.h"
#include "storage/storage_services.h"

// Exit codes of the command line.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;  // a dump ended with errors or was refused
inline constexpr int kExitUsage = 2;   // bad usage, a bad device file, an action the dialog refused

// Runs `options.command` (List, Act or Dump) against `services`. Panel texts and boxes go to `out`
// (JSON Lines with --trace), refusals to `err`; a progress line goes to stderr when `progress` is set.
// Once `stop` is set (by Ctrl-C or SIGTERM), the next box is preceded by a line that says so. With
// `readAccount` (a copy that reads only the used blocks) the progress line's time left is that of the
// reads still to come.
int RunHeadless(const CliOptions& options, StorageServices& services, std::ostream& out, std::ostream& err,
                bool progress, const std::atomic<int>* stop = nullptr, ReadAccountSource readAccount = {});

// The answer to a store or partition name that is not in its list, with the names that are:
// `no store "DSK1"; stores: DSK1:, DSK2:, DSK3:`; with `store`, a partition's: `no partition "P" on DSK1:; ...`.
std::string NoSuchName(const std::string& kind, const std::string& name, const std::vector<CString>& names,
                       const std::string& store);
