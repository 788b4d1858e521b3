// SparseDisk: a partition for the readers' tests, as pieces of bytes at offsets and zeros elsewhere.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "usedonly/fs_allocation.h"

struct SparseDisk {
  std::uint64_t bytes = 0;
  std::map<std::uint64_t, std::vector<std::uint8_t>> pieces;
  std::uint64_t failAt = UINT64_MAX;  // a read that covers this byte fails

  std::vector<std::uint8_t>& At(std::uint64_t offset, std::size_t length) {
    auto& p = pieces[offset];
    if (p.size() < length) p.resize(length);
    return p;
  }
  void Put16(std::uint64_t at, std::uint16_t v) { Put(at, v, 2); }
  void Put32(std::uint64_t at, std::uint32_t v) { Put(at, v, 4); }
  void Put64(std::uint64_t at, std::uint64_t v) { Put(at, v, 8); }
  void Put(std::uint64_t at, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) Byte(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
  }
  // A byte of an existing piece, or of a new one-byte piece.
  std::uint8_t& Byte(std::uint64_t at) {
    for (auto& [offset, p] : pieces) {
      if (at >= offset && at < offset + p.size()) return p[at - offset];
    }
    return At(at, 1)[0];
  }
  PartitionReader Reader() const {
    return [this](std::uint64_t offset, std::size_t length, void* out) {
      if (offset + length > bytes || (failAt >= offset && failAt < offset + length)) return false;
      auto* o = static_cast<std::uint8_t*>(out);
      std::memset(o, 0, length);
      for (const auto& [at, p] : pieces) {
        const std::uint64_t from = std::max(at, offset), to = std::min(at + p.size(), offset + length);
        if (from < to) std::memcpy(o + (from - offset), p.data() + (from - at), to - from);
      }
      return true;
    };
  }
};
