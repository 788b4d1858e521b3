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
};

inline constexpr const char* kOutcomeDone = "done";
inline constexpr const char* kOutcomeErrors = "done with errors";
inline constexpr const char* kOutcomeInterrupted = "interrupted";
