// Little-endian fields of on-disk structures.
#pragma once

#include <cstdint>

// Byte p[0] is the low byte: bytes 0x34, 0x12 give 0x1234.
inline std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
inline std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
// The low 32 bits come from p[0..3], the high from p[4..7].
inline std::uint64_t Le64(const std::uint8_t* p) { return std::uint64_t{Le32(p)} | std::uint64_t{Le32(p + 4)} << 32; }
