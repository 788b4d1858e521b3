// Piece names of a split image.
#include "output/piece_names.h"

std::string PieceName(const std::string& image, std::uint64_t index) {
  std::string digits = std::to_string(index);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return image + "." + digits;
}
