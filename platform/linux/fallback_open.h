// What the host asks for when the user may not open a block device for reading: a descriptor another
// party opened on the user's behalf, or the one-line reason it could not be had.
#pragma once

#include <functional>
#include <string>

struct FallbackOpen {
  int fd = -1;         // a read-only descriptor of the device, owned by the caller; -1 when refused
  std::string reason;  // when fd is -1: why, and how the user can proceed
};

// Called with the device node's path after open() failed with EACCES or EPERM.
using FallbackOpener = std::function<FallbackOpen(const std::string& devicePath)>;
