// Writing and reading GNU ddrescue's mapfile format.
#include "rescue/mapfile_text.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

// A comment line by the format's rules; ParseMapfile recognises it by this prefix before it skips
// other comment lines.
constexpr const char* kSourcePrefix = "# Vorsk source:";

bool IsBlockStatus(char c) { return c == '?' || c == '*' || c == '/' || c == '-' || c == '+'; }
// The status line adds the phases of a copy that have no block of their own: filling and generating.
bool IsCopyStatus(char c) { return IsBlockStatus(c) || c == 'F' || c == 'G'; }

// One number as strtoull reads it with base 0, the whole token and nothing more.
bool ParseNumber(const std::string& token, std::uint64_t& out) {
  // strtoull would accept a sign and negate the value, so a leading sign is refused; base 0 reads
  // 0x1F as hex and 017 as octal.
  if (token.empty() || token[0] == '-' || token[0] == '+') return false;
  errno = 0;
  char* end = nullptr;
  out = std::strtoull(token.c_str(), &end, 0);
  // ERANGE marks a value beyond 64 bits, and any rest after the digits, as in 12k, rejects the
  // token.
  return errno == 0 && end && *end == '\0';
}

std::vector<std::string> Tokens(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string t; in >> t;) out.push_back(t);
  return out;
}

std::string Hex(std::uint64_t value) {
  char text[32];
  // At least eight uppercase hex digits: 4096 becomes 0x00001000, and wider values keep all their
  // digits.
  std::snprintf(text, sizeof(text), "0x%08" PRIX64, value);
  return text;
}

std::optional<MapSource> ParseSource(const std::string& line) {
  // "# Vorsk source: first_sector=N sectors=N sector_size=N device=NAME" (the name runs to the line's end)
  MapSource s;
  std::string rest = line.substr(std::string(kSourcePrefix).size());
  // The device name is everything after " device=" (8 characters), so it may hold spaces; the
  // numbers come before it.
  const size_t device = rest.find(" device=");
  if (device == std::string::npos) return std::nullopt;
  s.device = rest.substr(device + 8);
  bool first = false, count = false, size = false;
  // Keys not named here are ignored if their value is a number, and a repeated key keeps its last
  // value.
  for (const std::string& t : Tokens(rest.substr(0, device))) {
    const size_t eq = t.find('=');
    if (eq == std::string::npos) return std::nullopt;
    std::uint64_t v = 0;
    if (!ParseNumber(t.substr(eq + 1), v)) return std::nullopt;
    const std::string key = t.substr(0, eq);
    if (key == "first_sector") first = true, s.firstSector = v;
    if (key == "sectors") count = true, s.sectors = v;
    // A sector size beyond 32 bits leaves size unset, so the line is refused.
    if (key == "sector_size" && v <= UINT32_MAX) size = true, s.sectorSize = static_cast<std::uint32_t>(v);
  }
  if (!first || !count || !size) return std::nullopt;
  return s;
}

}  // namespace

std::string FormatMapfile(const RescueMap& map, const MapSource& source, const std::vector<std::string>& comments) {
  std::string out;
  for (const std::string& c : comments) out += "# " + c + "\n";
  out += std::string(kSourcePrefix) + " first_sector=" + std::to_string(source.firstSector) +
         " sectors=" + std::to_string(source.sectors) + " sector_size=" + std::to_string(source.sectorSize) +
         " device=" + source.device + "\n";
  out += "# current_pos  current_status  current_pass\n";
  // Values are padded to sit under the header's columns; the status is written as its
  // one-character code.
  out += Hex(map.currentPos) + "     " + static_cast<char>(map.currentStatus) + "               " +
         std::to_string(map.currentPass) + "\n";
  out += "#      pos        size  status\n";
  for (const MapBlock& b : map.Blocks()) {
    out += Hex(b.pos) + "  " + Hex(b.size) + "  " + static_cast<char>(b.status) + "\n";
  }
  return out;
}

std::optional<MapfileContents> ParseMapfile(const std::string& text, std::string& error) {
  MapfileContents out;
  std::vector<MapBlock> blocks;
  bool statusSeen = false;
  std::istringstream in(text);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    const auto fail = [&](const std::string& why) {
      error = "line " + std::to_string(number) + ": " + why;
      return std::nullopt;
    };
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A starts-with test, made before tokenising because the source line would otherwise be
    // skipped as a comment; a second source line replaces the first.
    if (line.rfind(kSourcePrefix, 0) == 0) {
      out.source = ParseSource(line);
      if (!out.source) return fail("the source line is not \"first_sector=N sectors=N sector_size=N device=NAME\"");
      continue;
    }
    const std::vector<std::string> t = Tokens(line);
    // t[0] is never empty, as the stream yields only non-empty tokens.
    if (t.empty() || t[0][0] == '#') continue;
    if (!statusSeen) {
      std::uint64_t pos = 0, pass = 1;
      // The first line that is not a comment is the status line; pass defaults to 1 when left out
      // and must fit an int.
      if (t.size() < 2 || t.size() > 3 || !ParseNumber(t[0], pos) || t[1].size() != 1 || !IsCopyStatus(t[1][0]) ||
          (t.size() == 3 && (!ParseNumber(t[2], pass) || pass < 1 || pass > INT32_MAX)))
        return fail("expected the status line \"pos status [pass]\"");
      out.map.currentPos = pos;
      out.map.currentStatus = static_cast<MapStatus>(t[1][0]);
      out.map.currentPass = static_cast<int>(pass);
      statusSeen = true;
      continue;
    }
    MapBlock b;
    if (t.size() != 3 || !ParseNumber(t[0], b.pos) || !ParseNumber(t[1], b.size) || t[2].size() != 1 ||
        !IsBlockStatus(t[2][0]))
      return fail("expected a block \"pos size status\" with status one of ?*/-+");
    b.status = static_cast<MapStatus>(t[2][0]);
    // Blocks must tile the range from 0 with no gap or overlap: after 0x0 0x200, the next block
    // must start at 0x200.
    const std::uint64_t expected = blocks.empty() ? 0 : blocks.back().pos + blocks.back().size;
    if (b.size == 0) return fail("a block of size 0");
    if (b.pos != expected) return fail("the block does not start where the one before it ends (" + Hex(expected) + ")");
    // Written so that pos + size cannot itself overflow.
    if (b.size > UINT64_MAX - b.pos) return fail("the block runs past the largest position");
    blocks.push_back(b);
  }
  if (!statusSeen) {
    error = "no status line: not a mapfile";
    return std::nullopt;
  }
  // The status line's values are saved and set again after FromBlocks fills out.map, so they are
  // what the result holds; a mapfile with no blocks still parses.
  const std::uint64_t pos = out.map.currentPos;
  const MapStatus st = out.map.currentStatus;
  const int pass = out.map.currentPass;
  RescueMap::FromBlocks(std::move(blocks), out.map);
  out.map.currentPos = pos;
  out.map.currentStatus = st;
  out.map.currentPass = pass;
  return out;
}
