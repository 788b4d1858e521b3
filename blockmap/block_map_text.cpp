// bmaptool's block map: format 2.0 written, formats 1.x and 2.x read back (a small tag reader, no regular
// expressions: the text may come from anywhere).
#include "blockmap/block_map_text.h"

#include <cctype>
#include <cstdio>
#include <limits>

#include "output/sha256.h"

namespace {

// The 64 ASCII zeros that stand in for the map's own checksum while the text is hashed, both when
// a map is written and when one is checked.
const std::string kZeroDigest(64, '0');

// Divides by 1024 at most four times, so TiB is the largest unit; plain bytes print with no
// decimals, the rest with one: 5000000 bytes gives 4882.8 KiB, then 4.77 MiB, printed "4.8 MiB".
std::string Human(std::uint64_t bytes) {
  static const char* const units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
  double v = static_cast<double>(bytes);
  int u = 0;
  while (v >= 1024 && u < 4) {
    v /= 1024;
    ++u;
  }
  char text[32];
  std::snprintf(text, sizeof(text), u == 0 ? "%.0f %s" : "%.1f %s", v, units[u]);
  return text;
}

// The first element <tag>...</tag> (or <tag attributes>...</tag>) from `at` on: its attributes and its text,
// with `start` at its '<' and `at` past its closing tag. False when there is none.
bool Element(const std::string& text, const std::string& tag, std::size_t& at, std::string& inner,
             std::string* attributes = nullptr, std::size_t* innerAt = nullptr) {
  const std::string open = "<" + tag, close = "</" + tag + ">";
  // Each match of "<tag" is tried in turn; one followed by anything but '>' or a blank is a longer
  // name, e.g. "<RangeX" when looking for "<Range", and is skipped.
  for (std::size_t start = text.find(open, at); start != std::string::npos; start = text.find(open, start + 1)) {
    const std::size_t after = start + open.size();
    const char next = after < text.size() ? text[after] : '\0';
    if (next != '>' && !std::isspace(static_cast<unsigned char>(next))) continue;
    const std::size_t body = text.find('>', after);
    // With no '>' after the name, or no closing tag after that, the search ends with false rather
    // than trying later matches.
    const std::size_t end = body == std::string::npos ? body : text.find(close, body);
    if (end == std::string::npos) return false;
    if (attributes) *attributes = text.substr(after, body - after);
    // The offset in `text` where the inner text begins, so a caller can find a value at its own
    // place in the full text.
    if (innerAt) *innerAt = body + 1;
    inner = text.substr(body + 1, end - body - 1);
    // Moving `at` past the closing tag lets a caller loop over successive elements of one name, as
    // ParseBlockMap does for Range.
    at = end + close.size();
    return true;
  }
  return false;
}

std::string Trimmed(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// A decimal number with blanks around it and nothing else, that fits in 64 bits.
bool Number(const std::string& text, std::uint64_t& value) {
  // Blanks around the digits are allowed; a sign, an inner blank, any other character or an
  // all-blank text fails.
  const std::string digits = Trimmed(text);
  if (digits.empty()) return false;
  value = 0;
  for (const char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    const unsigned digit = static_cast<unsigned>(c - '0');
    // Stops the digit that would carry past 2^64-1: for "18446744073709551616", value is
    // 1844674407370955161 before the last digit and (max - 6) / 10 is 1844674407370955160, so it
    // fails, while a final 5 passes.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

// True only for exactly `length` characters of 0-9 and a-f; uppercase hex fails.
bool IsLowerHex(const std::string& s, std::size_t length) {
  if (s.size() != length) return false;
  for (const char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'a' || c > 'f')) return false;
  return true;
}

// The value of attribute `name` in an element's attributes (name="value"), or "".
std::string Attribute(const std::string& attributes, const std::string& name) {
  for (std::size_t at = attributes.find(name); at != std::string::npos; at = attributes.find(name, at + 1)) {
    // The name must start the attributes or follow a blank, so a search for "sum" does not match
    // inside "chksum".
    if (at > 0 && !std::isspace(static_cast<unsigned char>(attributes[at - 1]))) continue;
    std::size_t i = at + name.size();
    while (i < attributes.size() && std::isspace(static_cast<unsigned char>(attributes[i]))) ++i;
    // A match not followed by '=' (after optional blanks) is a longer name or stray text, and the
    // search goes on.
    if (i >= attributes.size() || attributes[i] != '=') continue;
    ++i;
    while (i < attributes.size() && std::isspace(static_cast<unsigned char>(attributes[i]))) ++i;
    if (i >= attributes.size() || (attributes[i] != '"' && attributes[i] != '\'')) continue;
    // The value ends at the next quote of the kind it opened with; an unclosed value gives "" at
    // once.
    const std::size_t end = attributes.find(attributes[i], i + 1);
    if (end == std::string::npos) return "";
    return attributes.substr(i + 1, end - i - 1);
  }
  return "";
}

}  // namespace

std::string BlockMapText(std::uint64_t imageBytes, const std::vector<MappedRange>& ranges) {
  // Rounds up: a 10000-byte image has (10000 + 4095) / 4096 = 3 blocks, the last one partial.
  const std::uint64_t blocks = (imageBytes + kBlockMapBlockBytes - 1) / kBlockMapBlockBytes;
  std::uint64_t mapped = 0;
  // Ranges are inclusive, so each adds last - first + 1 blocks.
  for (const MappedRange& r : ranges) mapped += r.last - r.first + 1;
  char percent[16];
  // An image of 0 bytes has 0 blocks, and the share is then written as 0.0% instead of dividing by
  // zero.
  std::snprintf(percent, sizeof(percent), "%.1f%%", blocks ? 100.0 * static_cast<double>(mapped) / blocks : 0.0);
  std::string x;
  x += "<?xml version=\"1.0\" ?>\n";
  x += "<!-- The block map of a used-blocks-only image, written by Vorsk: the mapped ranges are what was\n";
  x += "     read from the source; the other blocks of the image are zeros. -->\n";
  x += "<bmap version=\"2.0\">\n";
  x += "    <!-- Image size in bytes: " + Human(imageBytes) + " -->\n";
  x += "    <ImageSize> " + std::to_string(imageBytes) + " </ImageSize>\n\n";
  x += "    <!-- Size of a block in bytes -->\n";
  x += "    <BlockSize> " + std::to_string(kBlockMapBlockBytes) + " </BlockSize>\n\n";
  x += "    <!-- Count of blocks in the image file -->\n";
  x += "    <BlocksCount> " + std::to_string(blocks) + " </BlocksCount>\n\n";
  x += "    <!-- Count of mapped blocks: " + Human(mapped * kBlockMapBlockBytes) + " or " + percent + " -->\n";
  x += "    <MappedBlocksCount> " + std::to_string(mapped) + " </MappedBlocksCount>\n\n";
  x += "    <!-- Type of checksum used in this file -->\n";
  x += "    <ChecksumType> sha256 </ChecksumType>\n\n";
  x += "    <!-- The checksum of this bmap file. When it is calculated, the value of\n";
  x += "         the checksum has be zero (all ASCII \"0\" symbols).  -->\n";
  x += "    <BmapFileChecksum> ";
  // Where the placeholder digest starts, kept so that the real digest can overwrite it once the
  // whole text exists.
  const std::size_t checksumAt = x.size();
  x += kZeroDigest + " </BmapFileChecksum>\n\n";
  x += "    <!-- The block map: ranges of blocks, each with the checksum of its bytes. -->\n";
  x += "    <BlockMap>\n";
  for (const MappedRange& r : ranges) {
    x += "        <Range chksum=\"" + r.sha256 + "\"> " + std::to_string(r.first);
    // A one-block range is written as a single number, which ParseBlockMap reads back with first
    // == last.
    if (r.last != r.first) x += "-" + std::to_string(r.last);
    x += " </Range>\n";
  }
  x += "    </BlockMap>\n";
  x += "</bmap>\n";
  // The digest of the finished text, zeros in place, overwrites those same 64 characters; the
  // length is unchanged, so zeroing the field again gives the text that was hashed.
  x.replace(checksumAt, kZeroDigest.size(), Sha256Hex(x));
  return x;
}

bool ParseBlockMap(const std::string& text, BlockMapFile& map, std::string& error) {
  map = {};
  std::size_t at = 0;
  std::string inner, attributes;
  // The opening tag is enough here: a map cut short is told by its checksum or its missing elements.
  std::size_t open = text.find("<bmap");
  // Skips matches such as "<bmapX"; a "<bmap" at the very end of the text stops the loop and then
  // fails for want of a '>'.
  while (open != std::string::npos && open + 5 < text.size() && text[open + 5] != '>' &&
         !std::isspace(static_cast<unsigned char>(text[open + 5])))
    open = text.find("<bmap", open + 1);
  const std::size_t openEnd = open == std::string::npos ? open : text.find('>', open);
  if (openEnd == std::string::npos) {
    error = "no <bmap> element: not a block map";
    return false;
  }
  attributes = text.substr(open + 5, openEnd - open - 5);
  // bmaptool's formats 1.x and 2.x say the same in these elements; a later major version may not.
  const std::string version = Attribute(attributes, "version");
  // rfind at position 0 tests a prefix; a map with no version attribute gets "" and is refused.
  if (version.rfind("1.", 0) != 0 && version.rfind("2.", 0) != 0) {
    error = "a block map of format \"" + version + "\", not 1.x or 2.x";
    return false;
  }
  std::uint64_t imageBytes = 0, blockBytes = 0;
  // Each lookup restarts at 0, so these elements may come in any order.
  if (!Element(text, "ImageSize", at = 0, inner) || !Number(inner, imageBytes)) {
    error = "no ImageSize that is a number";
    return false;
  }
  // Block sizes from 512 bytes to 1 GiB in steps of 512 pass; zero would divide by zero below.
  if (!Element(text, "BlockSize", at = 0, inner) || !Number(inner, blockBytes) || blockBytes == 0 ||
      blockBytes % 512 != 0 || blockBytes > (std::uint64_t{1} << 30)) {
    error = "no BlockSize that is a multiple of 512";
    return false;
  }
  if (imageBytes > std::numeric_limits<std::uint64_t>::max() - blockBytes) {
    error = "an ImageSize too large for any image";  // its blocks' bytes would not fit in 64 bits
    return false;
  }
  // The map's own checksum, where it has one: a SHA-256 is the SHA-256 of the text with the digest as 64
  // zeros; a SHA-1 (older maps) is not checked.
  std::size_t digestAt = 0;
  // A map without this element is not checked; a 40-digit lowercase hex value is taken as SHA-1
  // and skipped.
  if (Element(text, "BmapFileChecksum", at = 0, inner, nullptr, &digestAt) && !IsLowerHex(Trimmed(inner), 40)) {
    const std::string digest = Trimmed(inner);
    if (!IsLowerHex(digest, 64)) {
      error = "its own checksum is neither a SHA-256 nor a SHA-1";
      return false;
    }
    std::string zeroed = text;
    // The search starts at the element's inner text, so only the digest there is zeroed;
    // everything else, blanks included, is hashed as the file has it.
    zeroed.replace(text.find(digest, digestAt), 64, kZeroDigest);
    if (Sha256Hex(zeroed) != digest) {
      error = "its own checksum does not match: it was changed or cut short";
      return false;
    }
  }
  std::string blockMap;
  if (!Element(text, "BlockMap", at = 0, blockMap)) {
    error = "no BlockMap";
    return false;
  }
  // Rounds up as BlockMapText does: ImageSize 10000 with BlockSize 4096 gives 2 + 1 = 3 blocks,
  // numbered 0 to 2.
  const std::uint64_t blocks = imageBytes / blockBytes + (imageBytes % blockBytes ? 1 : 0);
  std::uint64_t next = 0;  // the first block a further range may start at
  for (at = 0; Element(blockMap, "Range", at, inner, &attributes);) {
    const std::size_t dash = inner.find('-');
    MappedRange r;
    // With no dash, substr(0, npos) is the whole text; "5-" fails because the part after the dash
    // is empty.
    if (!Number(inner.substr(0, dash), r.first) || (dash != std::string::npos && !Number(inner.substr(dash + 1), r.last))) {
      error = "a Range that is not FIRST-LAST or BLOCK: \"" + inner + "\"";
      return false;
    }
    if (dash == std::string::npos) r.last = r.first;
    // `next` keeps ranges ascending and apart but lets them touch: after 0-3, the next range may
    // start at 4, not at 3.
    if (r.last < r.first || r.first < next || r.last >= blocks) {
      error = "a Range out of order or past the image's " + std::to_string(blocks) + " blocks: \"" + inner + "\"";
      return false;
    }
    next = r.last + 1;
    const std::string checksum = Attribute(attributes, "chksum");
    // A checksum that is not 64 lowercase hex digits, such as an older map's SHA-1, leaves sha256
    // empty instead of failing.
    if (IsLowerHex(checksum, 64)) r.sha256 = checksum;
    map.ranges.push_back(r);
  }
  map.imageBytes = imageBytes;
  map.blockBytes = blockBytes;
  return true;
}
