// HostTarget: a whole block device of this machine as a restore target: opened exclusively (O_EXCL, so that
// a mounted file system or another opener refuses it) and past the page cache (O_DIRECT).
#pragma once

#include <memory>
#include <string>

#include "restore/restore_target.h"

// Opens `path` for a restore; null with the reason in `why`. `fd` >= 0 adopts a descriptor opened elsewhere
// (by UDisks2) for `path` instead of opening it here.
std::unique_ptr<RestoreTarget> OpenHostTarget(const std::string& path, std::string& why, int fd = -1);

// The identity of the block device `path` as the host lists it (sysfs and udev), without opening it for
// writing; false with the reason in `why`.
bool HostTargetIdentity(const std::string& path, TargetIdentity& identity, std::string& why);
