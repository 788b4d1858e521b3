// Paths from the command line as bytes: whether they are UTF-8, and how to show them when they are not.
#pragma once

#include <string>
#include <string_view>

// True when `text` is well-formed UTF-8 (no stray, overlong or surrogate sequences, nothing above U+10FFFF).
bool IsUtf8(std::string_view text);

// `text` for a message: valid UTF-8 characters and printable ASCII as they are, every other byte as \xHH,
// and the backslash doubled.
std::string EscapeBytes(std::string_view text);
