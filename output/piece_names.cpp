// Piece names of a split image.
#include "output/piece_names.h"

std::string PieceName(const std::string& image, std::uint64_t index) {
  std::string digits = std::to_string(index);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return image + "." + digits;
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
