// ImageReport: what the report beside an image says. Stages and the front end fill it; ReportJson
// serializes it in one place.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct SectorRange {
  std::uint64_t first = 0;
  std::uint64_t count = 0;
};

// A file the dump wrote, named relative to the image's folder.
struct ReportFile {
  std::string name;
  std::uint64_t bytes = 0;
  std::string sha256;  // hex; empty when not hashed
  std::optional<std::uint64_t> allocatedBytes;  // what the file takes on the medium, where that is known
};

// A partition of a used-only copy: its file system, where its free blocks came from, and what was read.
struct UsedOnlyPartitionReport {
  std::uint64_t firstSector = 0;
  std::uint64_t sectorCount = 0;
  std::string fileSystem;        // empty: not one the copy knows (read whole)
  std::string allocationSource;  // the structure the free blocks came from
  std::uint32_t blockSize = 0;
  std::optional<std::uint64_t> usedBytes;  // what the file system uses, where it was read
  std::uint64_t readBytes = 0;             // of the image's range
  std::uint64_t skippedBytes = 0;
  std::optional<std::uint64_t> bitmapFreeBlocks;   // free blocks as the allocation structure counts them
  std::optional<std::uint64_t> summaryFreeBlocks;  // as the superblock (FSInfo, ...) says
  std::string wholeReason;  // why a known file system was read whole
};

// What a used-only copy left out, for the report: free blocks are zeros in the image.
struct UsedOnlyReport {
  std::string statement;  // that this is not a bit-for-bit copy of the device
  std::string blockMap;   // the block map's name in the folder; empty when it was not written
  std::string table;      // the partition table the plan read
  std::string note;       // why nothing was skipped anywhere, where that holds for the whole store
  std::uint64_t readBytes = 0;
  std::uint64_t skippedBytes = 0;
  std::vector<UsedOnlyPartitionReport> partitions;
};

struct ImageReport {
  std::string version;
  // The source: its device name, and where the host knows them its model, serial and size.
  std::string device;
  std::string model;
  std::string serial;
  std::optional<std::uint64_t> sizeBytes;
  std::uint32_t sectorSize = 0;
  // The sectors the image holds.
  std::uint64_t firstSector = 0;
  std::uint64_t sectorCount = 0;
  std::uint64_t byteCount = 0;
  std::string destination;  // the image's path
  std::string partial;      // where the data was left when the dump did not finish; empty otherwise
  std::chrono::system_clock::time_point start, end;
  std::string sha256;  // hex digest of the copied sectors; empty with hashing off or an unfinished write
  std::string outcome;          // "done", "done with errors" or "interrupted"
  std::string failedOperation;  // with "done with errors" (and "interrupted"): the operation and its text
  std::string errorText;
  std::vector<SectorRange> unreadableRanges;  // filled by the rescue layer
  std::string form = "raw";                   // how the image is stored: FormName's words
  std::vector<ReportFile> files;              // every file the dump wrote for the image
  std::optional<std::uint64_t> allocatedBytes;  // the files' allocated bytes together, where known
  std::optional<UsedOnlyReport> usedOnly;        // a used-only copy: what it read and left out
};

inline constexpr const char* kOutcomeDone = "done";
inline constexpr const char* kOutcomeErrors = "done with errors";
inline constexpr const char* kOutcomeInterrupted = "interrupted";
