// The restore command: `vorsk restore IMAGE --to DEV...` on this machine's block devices.
#pragma once

#include <iosfwd>

#include "front/cli_options.h"

// Checks the image and every target, asks the user (or takes --yes), writes and verifies, prints each
// target's verdict. Returns the exit code: 0 every target restored (and verified unless --no-verify), 1 a
// target refused or failed, 2 bad usage (no such image, no terminal without --yes), 128 + signal when stopped.
int RunRestoreCommand(const CliOptions& options, std::istream& in, std::ostream& out, std::ostream& err);
