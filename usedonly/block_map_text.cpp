// bmaptool's format 2.0, written and read back.
#include "usedonly/block_map_text.h"

#include <cstdio>
#include <regex>

#include "output/sha256.h"

namespace {

// Stands in for the file's own checksum while it is computed, and has the length of a SHA-256 hex
// digest, so putting the real digest in its place moves no other text.
const std::string kZeroDigest(64, '0');

// Divides by 1024 at most four times, so TiB is the largest unit. Whole bytes print without
// decimals: 1023 gives "1023 bytes", 1536 gives "1.5 KiB".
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

}  // namespace

// The block count rounds up, so an image of 4097 bytes has 2 blocks. Ranges are inclusive, so a
// range 3-5 adds 3 mapped blocks.
std::string BlockMapText(std::uint64_t imageBytes, const std::vector<MappedRange>& ranges) {
  const std::uint64_t blocks = (imageBytes + kBlockMapBlockBytes - 1) / kBlockMapBlockBytes;
  std::uint64_t mapped = 0;
  for (const MappedRange& r : ranges) mapped += r.last - r.first + 1;
  char percent[16];
  // An empty image has no blocks, so the percentage is 0 rather than a division by zero.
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
  // Marks where the checksum field starts, so the digest of the finished text can be written over
  // the placeholder later.
  const std::size_t checksumAt = x.size();
  x += kZeroDigest + " </BmapFileChecksum>\n\n";
  x += "    <!-- The block map: ranges of blocks, each with the checksum of its bytes. -->\n";
  x += "    <BlockMap>\n";
  for (const MappedRange& r : ranges) {
    x += "        <Range chksum=\"" + r.sha256 + "\"> " + std::to_string(r.first);
    if (r.last != r.first) x += "-" + std::to_string(r.last);
    x += " </Range>\n";
  }
  x += "    </BlockMap>\n";
  x += "</bmap>\n";
  // The digest is taken while the field still holds the placeholder, which is the same text
  // ParseBlockMap rebuilds before it checks the digest.
  x.replace(checksumAt, kZeroDigest.size(), Sha256Hex(x));
  return x;
}

// Looks for each element with a regex search rather than parsing XML, so the first match of each
// element counts. imageBytes is set before the checksum check, and `ranges` is cleared only once
// the checksum matches.
bool ParseBlockMap(const std::string& text, std::uint64_t& imageBytes, std::vector<MappedRange>& ranges,
                   std::string& error) {
  std::smatch m;
  const std::regex version(R"(<bmap version="2\.0">)");
  const std::regex size(R"(<ImageSize>\s*(\d{1,19})\s*</ImageSize>)");
  const std::regex blockSize(R"(<BlockSize>\s*(\d{1,9})\s*</BlockSize>)");
  const std::regex checksum(R"(<BmapFileChecksum>\s*([0-9a-f]{64})\s*</BmapFileChecksum>)");
  if (!std::regex_search(text, version)) {
    error = "not a block map of format 2.0";
    return false;
  }
  // At most 9 digits, so std::stoull cannot go out of range here.
  if (!std::regex_search(text, m, blockSize) || std::stoull(m[1]) != kBlockMapBlockBytes) {
    error = "its block size is not 4096";
    return false;
  }
  if (!std::regex_search(text, m, size)) {
    error = "it gives no image size";
    return false;
  }
  // At most 19 digits always fits in 64 bits, so std::stoull cannot throw.
  imageBytes = std::stoull(m[1]);
  if (!std::regex_search(text, m, checksum)) {
    error = "it has no checksum of its own";
    return false;
  }
  std::string zeroed = text;
  // The field is zeroed at the offset of the captured digest, rebuilding the text exactly as
  // BlockMapText hashed it.
  zeroed.replace(static_cast<std::size_t>(m.position(1)), 64, kZeroDigest);
  if (Sha256Hex(zeroed) != m[1].str()) {
    error = "its own checksum does not match: it was changed or cut short";
    return false;
  }
  ranges.clear();
  // The chksum attribute is optional and may be empty; a range with a single block has no "-last"
  // part.
  const std::regex range(R"re(<Range(?:\s+chksum="([0-9a-f]*)")?>\s*(\d{1,19})(?:-(\d{1,19}))?\s*</Range>)re");
  const std::uint64_t blocks = (imageBytes + kBlockMapBlockBytes - 1) / kBlockMapBlockBytes;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), range); it != std::sregex_iterator(); ++it) {
    MappedRange r;
    r.sha256 = (*it)[1];
    r.first = std::stoull((*it)[2]);
    r.last = (*it)[3].matched ? std::stoull((*it)[3]) : r.first;
    // Ranges must be strictly increasing, must not overlap, and must lie inside the image. With
    // 8192 bytes (2 blocks), a range "1-2" fails because 2 >= 2. On failure, `ranges` keeps the
    // rows accepted so far.
    if (r.last < r.first || r.last >= blocks || (!ranges.empty() && r.first <= ranges.back().last)) {
      error = "its ranges are out of order or past the image";
      return false;
    }
    ranges.push_back(r);
  }
  return true;
}
