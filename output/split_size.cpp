// Parsing a piece size with its K/M/G suffix.
#include "output/split_size.h"

#include <cctype>
#include <limits>

std::optional<std::uint64_t> ParseSplitSize(const std::string& text) {
  std::uint64_t value = 0;
  std::size_t i = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    const unsigned digit = static_cast<unsigned>(text[i] - '0');
    // This is checked before multiplying, so value * 10 + digit never wraps.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  // With no leading digit, inputs such as "" or "K" fail.
  if (i == 0) return std::nullopt;
  unsigned shift = 0;
  // A suffix is accepted only as the single character after the digits, so "10KB" or "10 K" fail.
  if (i + 1 == text.size()) {
    switch (std::toupper(static_cast<unsigned char>(text[i]))) {
      case 'K': shift = 10; break;
      case 'M': shift = 20; break;
      case 'G': shift = 30; break;
      default: return std::nullopt;
    }
  } else if (i != text.size()) {
    return std::nullopt;
  }
  // "4G" becomes 4 << 30 = 4294967296; a value whose top bits the shift would drop fails instead.
  if (shift != 0 && value > (std::numeric_limits<std::uint64_t>::max() >> shift)) return std::nullopt;
  value <<= shift;
  // The minimum is checked after the shift, so "1K" (1024) passes while "511" fails.
  if (value < kMinPieceBytes) return std::nullopt;
  return value;
}
