// Finding the Windows host's stores once: physical drives and --image files, their partitions from the
// boot record, and the folder of each (a drive letter on the store, or a --dest directory).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/host_store.h"

struct WindowsHostOptions {
  std::vector<std::string> images;  // disk image files to list as stores, in order (UTF-8)
  std::vector<std::string> dests;   // directories that become folders of the stores that hold them
  int physicalDrives = 32;          // \\.\PhysicalDrive0 .. N-1 are tried; 0 lists no drive
};

// A store as discovered, with the physical drive number behind it (-1 for an image file).
struct WindowsStore {
  HostStore store;  // path: "\\.\PhysicalDrive1" or the image file; folder: the registry's "Folder" text
  int diskNumber = -1;
};

// The stores in list order (physical drives by number, then the images as given); nullopt with a
// one-line `error` when an image or a destination cannot be used.
std::optional<std::vector<WindowsStore>> DiscoverWindowsStores(const WindowsHostOptions& options,
                                                               std::string& error);
