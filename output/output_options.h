// OutputOptions: what the front end tells the output layer (a layer never reads options itself).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "output/hashed_prefix.h"
#include "output/output_form.h"
#include "toolkit/cstring.h"

// What the backend knows of a source beyond the seam's records (the host: from sysfs).
struct SourceDetails {
  std::string model;
  std::string serial;
  std::optional<std::uint64_t> sizeBytes;
};

// A run of sectors of a store.
struct SectorSpan {
  std::uint64_t first = 0;
  std::uint64_t count = 0;
};

struct OutputOptions {
  bool hash = true;         // SHA-256 of the image while it is written
  OutputForm form;          // holes, compression, pieces
  std::string version;      // the program's version, for the report
  // Set (from a signal handler or the window) to stop the copy after the current block; its value is
  // the reason reported back to the front end (for example the signal's number).
  const std::atomic<int>* stop = nullptr;
  // Whether the image path (as the dialog names it) is the source itself or a link to it.
  std::function<bool(const CString& source, const CString& image)> sameFile;
  // The path a user knows for a path as the dialog names it ("\media\anna\CARD\x.img" -> "/media/...").
  std::function<std::string(const CString& path)> userPath;
  std::function<SourceDetails(const CString& source)> describe;
  // The sectors of the store `source` (in its own sectors) that hold the file system of the folder of
  // `image` (a path as the dialog names it): all of them for a file system on the whole store, a
  // partition's for one on a partition; nullopt when that file system lies on no sector of `source`, or
  // where that cannot be told.
  std::function<std::optional<SectorSpan>(const CString& source, const CString& image)> folderSectors;
  // The bytes a file (named as the dialog names paths) takes on its medium; nullopt when unknown.
  std::function<std::optional<std::uint64_t>(const CString& path)> allocatedBytes;
  // Files of the set that layers above write beside the image, by the suffix after the image's name as
  // the dialog names it (".map"): each is written as IMAGE.map.part and takes its name with the set.
  std::vector<std::string> sidecars;
  // Every such suffix a set of this name may hold; one this dump does not write is an earlier set's, and
  // is removed when the new set takes its names.
  std::vector<std::string> knownSidecars;
  // The first bytes of the image (named as the dialog names it) as a layer above hashed them before the
  // dialog writes them; asked once, at the image's first write. Unset, or nothing hashed: every byte is
  // hashed as it is written.
  std::function<HashedPrefix(const CString& image)> hashedPrefix;
};
