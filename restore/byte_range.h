// ByteRange: a run of bytes of an image or a device, [offset, offset + length).
#pragma once

#include <cstdint>

struct ByteRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;

  std::uint64_t End() const { return offset + length; }
  bool operator==(const ByteRange&) const = default;
};
