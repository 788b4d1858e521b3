// Zero test of a byte range: eight words at a time, at memory speed.
#include "output/zero_runs.h"

#include <cstring>

namespace {

std::uint64_t Word(const std::uint8_t* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

}  // namespace

bool IsAllZero(const std::uint8_t* data, std::size_t n) {
  std::size_t i = 0;
  // 64 bytes per step: the OR of eight words, one test per cache line.
  for (; i + 64 <= n; i += 64) {
    const std::uint64_t any = Word(data + i) | Word(data + i + 8) | Word(data + i + 16) | Word(data + i + 24) |
                              Word(data + i + 32) | Word(data + i + 40) | Word(data + i + 48) |
                              Word(data + i + 56);
    if (any != 0) return false;
  }
  for (; i + 8 <= n; i += 8) {
    if (Word(data + i) != 0) return false;
  }
  for (; i < n; ++i) {
    if (data[i] != 0) return false;
  }
  return true;
}
