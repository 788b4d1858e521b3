// The size of the pieces of a split image: parsing `--split SIZE`, and the largest file a file system holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The largest file FAT holds: 4 GiB less one byte.
inline constexpr std::uint64_t kFatMaxFile = 0xFFFFFFFFull;

// The smallest piece `--split` accepts.
inline constexpr std::uint64_t kMinPieceBytes = 512;

// Bytes, or a number with K, M or G (powers of 1024, either case). nullopt for anything else: no digits,
// an unknown suffix, a value below kMinPieceBytes or one that does not fit 64 bits.
std::optional<std::uint64_t> ParseSplitSize(const std::string& text);
