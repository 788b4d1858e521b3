// Checksum lines: sha256sum's own check accepts them, awkward names included.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "output/checksum_line.h"
#include "output/sha256.h"
#include "tests/session.h"

// Each file is written with its contents, its checksum line is appended to one file, and sha256sum
// --strict -c must then accept every line, awkward names included.
TEST(ChecksumLine, Sha256sumChecksEveryName) {
  const char* names[] = {"DSK1_0_393216.img", "with space.img", "back\\slash.img", "new\nline.img", "carriage\rreturn.img"};
  TempDir dir;
  std::string lines;
  for (const char* name : names) {
    const std::string content = std::string("content of ") + name;
    std::ofstream(dir / name, std::ios::binary) << content;
    lines += ChecksumLine(Sha256Hex(content), name);
  }
  std::ofstream(dir / "all.sha256", std::ios::binary) << lines;
  // This needs a shell with sha256sum in the path; its output is discarded, and the lines are
  // printed on failure.
  const std::string command = "cd '" + dir.Path() + "' && sha256sum --quiet --strict -c all.sha256 >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << lines;
}

TEST(ChecksumLine, MatchesSha256sumsOwnLines) {
  struct Case {
    const char* name;
    const char* line;
  } cases[] = {
      {"a.img", "HASH  a.img\n"},
      {"a\\b", "\\HASH  a\\\\b\n"},
      {"a\nb", "\\HASH  a\\nb\n"},
  };
  // A plain name gives a plain line; a backslash or newline in the name makes the line start with
  // a backslash, with "\\" written for the backslash and "\n" for the newline.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChecksumLine("HASH", c.name), c.line);
  }
  // The well-known digest of "abc" checks Sha256Hex itself.
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}
