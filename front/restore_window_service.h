// The cards the restore window offers, as the options choose them: this machine's whole disks, or with
// --demo simulated cards in memory that take writes at a slow card's pace (nothing of this machine is
// ever listed or written then).
#pragma once

#include <memory>
#include <vector>

#include "front/cli_options.h"
#include "front/restore_service_sim.h"
#include "restore_window/restore_app.h"
#include "restore_window/restore_service.h"

// The demo's simulated cards: two that may be written, one mounted, and a system disk that "Show all
// disks" shows.
std::vector<SimCard> DemoRestoreCards();

std::unique_ptr<RestoreService> MakeRestoreWindowService(const CliOptions& options);

// Gives the restore dialog `service`, the image and verify choice of the options, and the stop request:
// Ctrl-C and SIGTERM (and on Windows the console's close) then stop a write after its current block, and
// the dialog closes.
void PrepareRestoreApp(CRestoreApp& app, RestoreService& service, const CliOptions& options);
