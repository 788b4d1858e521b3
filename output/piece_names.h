// The names of the pieces of a split image: IMAGE.000, IMAGE.001, ...
#pragma once

#include <cstdint>
#include <string>

// `image` + "." + the index in at least three digits, so that the shell's sorted `IMAGE.0*` is the order of
// the first thousand pieces; the 1001st is IMAGE.1000.
std::string PieceName(const std::string& image, std::uint64_t index);

// The image whose piece `path` names ("x.img" for "x.img.000", "x.img.zst" for "x.img.zst.012"): the name
// without a last extension of three or more digits. Empty when `path` names no piece.
std::string PieceSetName(const std::string& path);
