// Where a file system lies on a store: the block devices under it (through device-mapper and other
// stacked devices, as sysfs lists what each is made of) matched against the store and its partitions.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/linux/host_store.h"

// A run of a store's sectors.
struct StoreSectors {
  std::uint64_t first = 0;
  std::uint64_t count = 0;
};

// The sectors of `store` (in its own sectors) that the block device `device` (a file system's st_dev)
// lies on: the whole store, or a partition's sectors, followed through the devices a stacked device is
// made of (the span of them all when several lie on the store). nullopt when none of them is the store
// or one of its partitions (a file system on another store, or on no block device).
std::optional<StoreSectors> StoreSectorsUnder(dev_t device, const HostStore& store, const std::string& sysfsRoot);
