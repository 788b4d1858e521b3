// The checks a device passes before a restore may write it: what the host knows of it, and the one rule that
// turns those facts into a refusal with its reason.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "restore/restore_plan.h"
#include "restore/restore_target.h"

struct TargetFacts {
  std::string path;                  // as the user named it
  bool blockDevice = true;
  std::string partitionOf;           // the path is a partition: the whole disk's node (/dev/sdX)
  std::vector<std::string> mounts;   // its file systems mounted: "SOURCE on MOUNTPOINT"
  std::vector<std::string> swaps;    // its active swap areas
  std::string systemMount;           // "/" or "/boot" when a file system on it holds that
  std::string imageFile;             // a file of the image that lies on it
  std::uint64_t sizeBytes = 0;
  std::string unknown;               // a fact that could not be found out and so refuses ("which drive holds ...")
};

// Why `facts` refuse a restore of `imageBytes` (kUnknownSize: not known), or "" when they allow it. With
// `unmount`, mounted file systems do not refuse (they are unmounted first), but `/`, `/boot` and the image's
// own files still do.
std::string TargetRefusal(const TargetFacts& facts, std::uint64_t imageBytes, bool unmount);

// Why the device opened as `path` is not the one listed before the user confirmed (its model, serial, size
// or device number changed: another card plugged in under the same name), naming each change; "" when it
// is the same.
std::string IdentityChange(const std::string& path, const TargetIdentity& listed, const TargetIdentity& opened);
