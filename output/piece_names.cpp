// Piece names of a split image.
#include "output/piece_names.h"

#include <sys/stat.h>

namespace {

// More digits than any count of pieces a copy can make (2^32 sectors of 4 KiB in pieces of 512 bytes).
constexpr int kMostPieceDigits = 12;

}  // namespace

std::string PieceName(const std::string& image, std::uint64_t index, int digits) {
  std::string text = std::to_string(index);
  if (text.size() < static_cast<std::size_t>(digits)) text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
  return image + "." + text;
}

int PieceDigits(std::uint64_t imageBytes, std::uint64_t pieceBytes) {
  if (imageBytes == 0 || pieceBytes == 0) return kPieceDigits;
  const std::uint64_t lastIndex = (imageBytes - 1) / pieceBytes;
  const int digits = static_cast<int>(std::to_string(lastIndex).size());
  return digits > kPieceDigits ? digits : kPieceDigits;
}

std::string PieceSetName(const std::string& path) {
  const std::size_t dot = path.find_last_of("./\\");
  if (dot == std::string::npos || path[dot] != '.' || dot == 0 || path.size() - dot - 1 < 3) return {};
  for (std::size_t i = dot + 1; i < path.size(); ++i) {
    if (path[i] < '0' || path[i] > '9') return {};
  }
  const char before = path[dot - 1];
  if (before == '/' || before == '\\') return {};  // ".000" alone is a hidden file's name, not a piece's
  return path.substr(0, dot);
}

int FoundPieceDigits(const std::string& image) {
  for (int digits = kPieceDigits; digits <= kMostPieceDigits; ++digits) {
    struct stat st {};
    if (::stat(PieceName(image, 0, digits).c_str(), &st) == 0) return digits;
  }
  return 0;
}
