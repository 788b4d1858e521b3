// The size of the pieces of a split image: parsing `--split SIZE`, and the largest file a file system holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The pieces of an image on FAT: 4 GiB less 4 MiB. FAT holds files of 4 GiB less one byte, but a FUSE FAT
// driver (fusefat) refuses writes past about 4093 MiB; 4 MiB less keeps clear of that, and keeps every
// piece a whole number of blocks of up to 4 MiB.
inline constexpr std::uint64_t kFatPieceBytes = 0xFFC00000ull;

// The smallest piece `--split` accepts.
inline constexpr std::uint64_t kMinPieceBytes = 512;

// Bytes, or a number with K, M or G (powers of 1024, either case). nullopt for anything else: no digits,
// an unknown suffix, a value below kMinPieceBytes or one that does not fit 64 bits.
std::optional<std::uint64_t> ParseSplitSize(const std::string& text);
