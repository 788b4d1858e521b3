// Zero runs of a block: which 4 KiB pages hold only zeros, so that a sparse image can leave them as holes.
#pragma once

#include <cstddef>
#include <cstdint>

// The unit of a hole: a file system block on every file system that has holes.
inline constexpr std::size_t kZeroPage = 4096;

// True when all `n` bytes are zero. Compares whole words and stops at the first non-zero one.
bool IsAllZero(const std::uint8_t* data, std::size_t n);

// Calls `run(offset, length, zero)` for the alternating runs of `data[0, n)`: a zero run is one or more
// pages that hold only zeros, a data run everything between them. Pages are counted from the file's
// start: `fileOffset` is where `data` goes in the file, so a block that starts mid-page has its first
// partial page tested on its own, and so has a partial page at the end.
template <typename Run>
void ForEachZeroRun(const std::uint8_t* data, std::size_t n, std::uint64_t fileOffset, Run&& run) {
  std::size_t start = 0;  // the current run's first byte
  bool zero = false;
  std::size_t at = 0;
  while (at < n) {
    const std::size_t toPageEnd = kZeroPage - static_cast<std::size_t>((fileOffset + at) % kZeroPage);
    const std::size_t len = toPageEnd < n - at ? toPageEnd : n - at;
    const bool pageZero = IsAllZero(data + at, len);
    if (at != 0 && pageZero != zero) {
      run(start, at - start, zero);
      start = at;
    }
    zero = pageZero;
    at += len;
  }
  if (n != 0) run(start, n - start, zero);
}
