// Finding the files of an image: one file, a zstd stream, or a set of pieces.
#include "output/image_files.h"

#include <sys/stat.h>

#include <cstdint>

#include "output/piece_names.h"

namespace {

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

bool FindImageFiles(const std::string& path, ImageFiles& found, std::string& error) {
  found = {};
  // A piece's name stands for its whole set: IMAGE.000 (or IMAGE.zst.003) is read as IMAGE's pieces.
  // Its pieces are numbered in as many digits as its first piece's name has.
  const std::string set = PieceSetName(path);
  const int setDigits = set.empty() ? 0 : FoundPieceDigits(set);
  if (setDigits != 0 && Exists(path) && !Exists(set)) {
    const bool compressed = EndsWith(set, ".zst");
    for (std::uint64_t i = 0; Exists(PieceName(set, i, setDigits)); ++i)
      found.files.push_back(PieceName(set, i, setDigits));
    found.kind = compressed ? ImageFormKind::Compressed : ImageFormKind::Split;
    return true;
  }
  if (Exists(path)) {
    found.kind = EndsWith(path, ".zst") ? ImageFormKind::Compressed : ImageFormKind::Plain;
    found.files.push_back(path);
    return true;
  }
  if (Exists(path + ".zst")) {
    found.kind = ImageFormKind::Compressed;
    found.files.push_back(path + ".zst");
    return true;
  }
  for (const bool compressed : {false, true}) {
    const std::string base = compressed ? path + ".zst" : path;
    const int digits = FoundPieceDigits(base);
    for (std::uint64_t i = 0; digits != 0 && Exists(PieceName(base, i, digits)); ++i)
      found.files.push_back(PieceName(base, i, digits));
    if (!found.files.empty()) {
      found.kind = compressed ? ImageFormKind::Compressed : ImageFormKind::Split;
      return true;
    }
  }
  error = "no image " + path + " (nor " + path + ".zst, nor pieces " + PieceName(path, 0) + " or " +
          PieceName(path + ".zst", 0) + ", ...)";
  return false;
}
