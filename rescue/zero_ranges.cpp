// Reading IMAGE.map for the zero-filled ranges of an image.
#include "rescue/zero_ranges.h"

#include <sys/stat.h>

#include "rescue/map_file_io.h"
#include "rescue/mapfile_text.h"

std::vector<MapBlock> ZeroFilledRanges(const std::string& imagePath, std::string& error) {
  const std::string path = imagePath + ".map";
  struct stat st {};
  // A missing map is no error: the list is empty and `error` stays untouched, so callers can tell
  // "no map" from "a map that cannot be read".
  if (::stat(path.c_str(), &st) != 0) return {};
  std::string text;
  if (!ReadWholeFile(path, text, error)) {
    // The path is put before the reason, so the message names the file that failed.
    error = path + ": " + error;
    return {};
  }
  const auto parsed = ParseMapfile(text, error);
  if (!parsed) {
    error = path + ": " + error;
    return {};
  }
  // Only the Bad blocks are returned.
  return parsed->map.Ranges(MapStatus::Bad);
}
