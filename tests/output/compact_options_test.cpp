// The options of compact images on the command line: --sparse, --compress, --split.
#include <gtest/gtest.h>

#include <sstream>

#include "front/cli_options.h"

namespace {

// Splits on whitespace only, with no quoting, so a case can never carry a value that contains a
// space.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Each line is parsed into a fresh CliOptions. ParseCli must return true exactly when the case
// expects no error, and its message must match word for word. Later options win: "--compress
// zstd:1 --compress none" ends with level 0, while a bare "zstd" gives level 3. "4G" is 4 << 30 =
// 4294967296 bytes.
TEST(CompactOptions, ParseIntoTheFormOfTheImage) {
  struct Case {
    const char* line;
    // An empty message marks a line that must parse and leave `error` empty.
    const char* error;  // "" when it parses
    bool sparse;
    int level;
    // The size of each piece in bytes, with 0 meaning one file. A size under 512 bytes, such as
    // "100", and the suffix T are refused.
    std::uint64_t split;
  } cases[] = {
      {"--demo dump --store D:", "", true, 0, 0},
      {"--demo --sparse never dump --store D:", "", false, 0, 0},
      {"--demo --sparse auto --compress zstd dump --store D:", "", true, 3, 0},
      {"--demo --compress zstd:19 --split 4G dump --store D:", "", true, 19, 4ull << 30},
      {"--demo --compress zstd:1 --compress none list", "", true, 0, 0},
      {"--demo --split 1000000 list", "", true, 0, 1000000},
      {"--demo --sparse always list", "--sparse takes auto or never, not 'always'", true, 0, 0},
      {"--demo --sparse", "--sparse needs a value", true, 0, 0},
      {"--demo --compress gzip list", "--compress takes none, zstd or zstd:LEVEL (LEVEL 1 to 22), not 'gzip'", true, 0, 0},
      {"--demo --compress zstd:0 list", "--compress takes none, zstd or zstd:LEVEL (LEVEL 1 to 22), not 'zstd:0'", true, 0, 0},
      {"--demo --compress zstd:23 list", "--compress takes none, zstd or zstd:LEVEL (LEVEL 1 to 22), not 'zstd:23'", true, 0, 0},
      {"--demo --compress zstd: list", "--compress takes none, zstd or zstd:LEVEL (LEVEL 1 to 22), not 'zstd:'", true, 0, 0},
      {"--demo --split 4T list", "--split takes a size of at least 512 bytes, in bytes or with K, M or G, not '4T'", true, 0, 0},
      {"--demo --split 100 list", "--split takes a size of at least 512 bytes, in bytes or with K, M or G, not '100'", true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    CliOptions o;
    std::string error;
    // Comparing the first character with '\0' turns "no message expected" into the true that
    // ParseCli must return.
    EXPECT_EQ(ParseCli(Words(c.line), o, error), *c.error == '\0');
    EXPECT_EQ(error, c.error);
    // For a refused line only the message is checked, and the option fields of those cases are
    // never compared.
    if (*c.error) continue;
    EXPECT_EQ(o.sparse, c.sparse);
    EXPECT_EQ(o.zstdLevel, c.level);
    EXPECT_EQ(o.splitBytes, c.split);
  }
}

}  // namespace
