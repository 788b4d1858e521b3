// How the restore command takes a target into use on this platform: its file systems taken out of use where
// asked, its facts checked once more, the device opened for writing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "restore/restore_target.h"

struct TargetAccess {
  bool unmount = false;   // --unmount: take the target's file systems out of use instead of refusing
  bool noUdisks = false;  // --no-udisks: never ask UDisks2
};

// Opens `path` for a restore of the image in `imageFiles` of `imageBytes` (kUnknownSize: not known); null
// with the refusal's text in `why` (it names the device).
std::unique_ptr<RestoreTarget> OpenRestoreTarget(const std::string& path, const std::vector<std::string>& imageFiles,
                                                 std::uint64_t imageBytes, const TargetAccess& access, std::string& why);
