// Opening a block device read-only through UDisks2 on the system bus, for a user who may not open its node.
#pragma once

#include <cstdint>
#include <string>

#include "platform/linux/fallback_open.h"

struct UdisksTimeouts {
  std::uint64_t lookupUsec = 5'000'000;  // finding the device: the daemon answers at once
  std::uint64_t openUsec = 120'000'000;  // the open: room for the user to type a password into the agent
};

// Asks UDisks2 for a read-only descriptor of `devicePath` (Block.OpenDevice, mode "r"; Block.OpenForBackup on
// daemons without it), letting polkit ask the user for a password. Never waits longer than the timeouts.
FallbackOpen OpenThroughUdisks(const std::string& devicePath, const UdisksTimeouts& timeouts = {});

// Asks UDisks2 for a read-write descriptor of the whole device `devicePath` for a restore (Block.OpenDevice,
// mode "rw", flags O_EXCL | O_DIRECT; Block.OpenForRestore on daemons without it), letting polkit ask the
// user for a password.
FallbackOpen OpenThroughUdisksForWriting(const std::string& devicePath, const UdisksTimeouts& timeouts = {});

// Asks UDisks2 to unmount the file system on `devicePath` (Filesystem.Unmount); "" when done, else why.
std::string UnmountThroughUdisks(const std::string& devicePath, const UdisksTimeouts& timeouts = {});

// The object path UDisks2 gives a block device with this kernel name: other bytes than letters and digits
// become _xx.
std::string UdisksBlockObject(const std::string& kernelName);
