// One line of a checksum file in the format of coreutils' sha256sum.
#pragma once

#include <string>

// "<64 hex>  <name>\n"; a name holding a backslash, a newline or a carriage return is escaped as sha256sum
// escapes it (the line then starts with a backslash and those become "\\", "\n" and "\r").
std::string ChecksumLine(const std::string& hexDigest, const std::string& name);
