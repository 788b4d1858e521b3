// The names of the pieces of a split image: IMAGE.000, IMAGE.001, ... (IMAGE.0000, ... for more than 1000).
#pragma once

#include <cstdint>
#include <string>

// The fewest digits a piece's number is written with (IMAGE.000).
inline constexpr int kPieceDigits = 3;

// `image` + "." + the index in at least `digits` digits. An image chooses `digits` before its first piece
// (PieceDigits) so that every piece name has as many, and the shell's sorted `IMAGE.*` is their order.
std::string PieceName(const std::string& image, std::uint64_t index, int digits = kPieceDigits);

// The digits the pieces of an image of at most `imageBytes` bytes, cut every `pieceBytes`, are named
// with: three for up to 1000 pieces, so that earlier sets keep their names, and one more for each
// further power of ten. Three when either is 0 (not known, or no pieces).
int PieceDigits(std::uint64_t imageBytes, std::uint64_t pieceBytes);

// The image whose piece `path` names ("x.img" for "x.img.000", "x.img.zst" for "x.img.zst.0012"): the name
// without a last extension of three or more digits. Empty when `path` names no piece.
std::string PieceSetName(const std::string& path);

// The digits of the pieces of `image` found on this machine: the width of the first piece that exists
// (IMAGE.000, IMAGE.0000, ...), 0 when there is none.
int FoundPieceDigits(const std::string& image);
