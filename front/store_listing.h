// What `vorsk list` shows: every store and partition by the name the dump options take, and the folders.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "storage/storage_services.h"

struct ListedPartition {
  std::string name;                    // what --partition takes
  std::optional<std::uint64_t> start;  // first sector, when sector 0's table gives it
  std::uint64_t sectors = 0;
  std::string type;                    // "0x0B", or a GUID partition's type name or GUID
  std::string fileSystem;
};

struct ListedStore {
  std::string device;  // what --store takes
  std::string model;
  std::uint64_t sectors = 0;
  std::uint32_t bytesPerSector = 0;
  bool removable = false;
  std::vector<ListedPartition> partitions;
  std::string partitionsNote;  // why partitions or their starts are not known; empty when they are
};

struct ListedFolder {
  std::string folder;  // as the dialog names it: "Storage Card", "media\anna\CARD"
  std::string place;   // where it lies on this machine; empty when that is not known
  std::string device;  // the store it belongs to
  std::optional<std::uint64_t> totalBytes, freeBytes;  // nullopt: the free-space query failed
};

struct StoreListing {
  std::vector<ListedStore> stores;  // the stores the dialog lists, in its order
  int notListed = 0;                // stores beyond the dialog's rows
  std::vector<ListedFolder> folders;
  int destination = -1;             // the folder an image would go to (index into folders), or -1
  std::vector<std::string> problems;  // registry reads that failed, a search cut short
};

// Where a folder of the services ("Storage Card") lies on this machine; empty when not known.
using FolderPlace = std::function<std::string(const CString& folder)>;

// Asks `services` what the dialog asks at start and when a store's partitions are listed: the stores,
// each store's partitions with sector 0's table, the registry's folders and their free space. The
// destination is chosen by the dialog's rule: the folder with the most bytes free, the first on a tie,
// never one with none free.
StoreListing ReadStoreListing(StorageServices& services, const FolderPlace& place = {});

// The listing as the command line prints it. Pure, for tests.
std::string FormatStoreListing(const StoreListing& listing);

// A byte count for people: "512 bytes", "16.7 MB", "31.9 GB" (1 MB = 1,000,000 bytes, as the dialog counts).
std::string SizeText(std::uint64_t bytes);

// Rows of cells as lines: each column as wide as its widest cell (in characters), two spaces apart,
// no trailing blanks.
std::vector<std::string> AlignColumns(const std::vector<std::vector<std::string>>& rows);
