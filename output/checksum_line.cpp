// sha256sum's line format, with its escaping of awkward names.
#include "output/checksum_line.h"

std::string ChecksumLine(const std::string& hexDigest, const std::string& name) {
  std::string escaped;
  bool needsEscape = false;
  for (char c : name) {
    switch (c) {
      case '\\': escaped += "\\\\", needsEscape = true; break;
      case '\n': escaped += "\\n", needsEscape = true; break;
      case '\r': escaped += "\\r", needsEscape = true; break;
      default: escaped += c;
    }
  }
  // A name such as "a\b" gives a line of a backslash, the digest, two spaces and "a\\b"; names
  // with nothing to escape get no leading backslash.
  return (needsEscape ? "\\" : "") + hexDigest + "  " + escaped + "\n";
}
