// Opening a whole disk for a restore: by the user's own rights, else through UDisks2.
#pragma once

#include <memory>
#include <string>

#include "restore/restore_target.h"

// Opens `path` for writing: itself, else (a user who may not open the node) through UDisks2 unless
// `noUdisks`; null with the reason in `why`.
std::unique_ptr<RestoreTarget> OpenRestoreTarget(const std::string& path, bool noUdisks, std::string& why);
