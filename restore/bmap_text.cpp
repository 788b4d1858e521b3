// Reading bmaptool's block map: ImageSize, BlockSize and the BlockMap's Range elements.
#include "restore/bmap_text.h"

#include <cctype>
#include <limits>

namespace {

// The text between <tag> and </tag> (or an element with attributes, <tag ...>), from `from` on; npos when
// there is none. `at` is set past the closing tag.
bool Element(const std::string& text, const std::string& tag, std::size_t& at, std::string& inner) {
  // The search is for "<tag" without its '>', so that attributes may follow. The character checked
  // next keeps a longer name with the same start from matching: looking for "Range" skips
  // "<RangeX>". It also skips a self-closing "<Range/>", because '/' is neither '>' nor a blank.
  const std::string open = "<" + tag, close = "</" + tag + ">";
  for (std::size_t start = text.find(open, at); start != std::string::npos; start = text.find(open, start + 1)) {
    const char next = start + open.size() < text.size() ? text[start + open.size()] : '\0';
    if (next != '>' && !std::isspace(static_cast<unsigned char>(next))) continue;
    const std::size_t body = text.find('>', start);
    // If the first fitting open tag has no '>' or no closing tag after it, the search fails there
    // and tries no later match.
    const std::size_t end = body == std::string::npos ? body : text.find(close, body);
    if (end == std::string::npos) return false;
    inner = text.substr(body + 1, end - body - 1);
    at = end + close.size();
    return true;
  }
  return false;
}

// A decimal number with blanks around it and nothing else.
bool Number(const std::string& text, std::uint64_t& value) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  if (i == text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    const unsigned digit = static_cast<unsigned>(text[i] - '0');
    // Guards value * 10 + digit against passing the uint64 maximum 18446744073709551615: with
    // value 1844674407370955161 and digit 6, the bound (max - 6) / 10 is 1844674407370955160, so
    // the number is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
    value = value * 10 + digit;
  }
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  // Anything but blanks after the digits refuses the number: "512 bytes" is not one.
  return i == text.size();
}

}  // namespace

bool ParseBlockMap(const std::string& text, BlockMap& map, std::string& error) {
  // Cleared first, so no ranges from an earlier parse remain in `map`.
  map = {};
  std::size_t at = 0;
  std::string inner;
  if (text.find("<bmap") == std::string::npos) {
    error = "no <bmap> element: not a block map";
    return false;
  }
  std::uint64_t blockSize = 0, imageBytes = 0;
  // Each element is searched from the start of the text (at = 0), so the file may list them in any
  // order.
  if (!Element(text, "ImageSize", at = 0, inner) || !Number(inner, imageBytes)) {
    error = "no ImageSize that is a number";
    return false;
  }
  if (!Element(text, "BlockSize", at = 0, inner) || !Number(inner, blockSize) || blockSize == 0 ||
      blockSize % 512 != 0 || blockSize > (std::uint64_t{1} << 30)) {
    error = "no BlockSize that is a multiple of 512";
    return false;
  }
  std::string blockMap;
  if (!Element(text, "BlockMap", at = 0, blockMap)) {
    error = "no BlockMap";
    return false;
  }
  // Rounds up: 1000 image bytes in 512-byte blocks make 2 blocks.
  const std::uint64_t blocks = imageBytes / blockSize + (imageBytes % blockSize ? 1 : 0);
  std::uint64_t next = 0;  // the first block a further range may start at
  for (at = 0; Element(blockMap, "Range", at, inner);) {
    // With no dash, substr(0, npos) takes the whole text, so "7" is the single block 7.
    const std::size_t dash = inner.find('-');
    std::uint64_t first = 0, last = 0;
    if (!Number(inner.substr(0, dash), first) || (dash != std::string::npos && !Number(inner.substr(dash + 1), last))) {
      error = "a Range that is not FIRST-LAST or BLOCK: \"" + inner + "\"";
      return false;
    }
    if (dash == std::string::npos) last = first;
    // `next` makes ranges strictly increasing; a range may start right after the last one.
    if (last < first || first < next || last >= blocks) {
      error = "a Range out of order or past the image's " + std::to_string(blocks) + " blocks: \"" + inner + "\"";
      return false;
    }
    next = last + 1;
    const std::uint64_t offset = first * blockSize;
    // Only the last block may be short: with 1000 bytes and 512-byte blocks, range "1" ends at
    // 1000, not 1024.
    const std::uint64_t end = last + 1 == blocks ? imageBytes : (last + 1) * blockSize;
    // Adjacent ranges merge: with 4096-byte blocks, "0-3" then "4-5" give one range {0, 24576}.
    if (!map.mapped.empty() && map.mapped.back().End() == offset)
      map.mapped.back().length = end - map.mapped.back().offset;
    else
      map.mapped.push_back({offset, end - offset});
  }
  // A BlockMap with no Range elements is accepted, with `mapped` left empty.
  map.imageBytes = imageBytes;
  return true;
}
