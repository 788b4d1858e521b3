// CRC-32 (the reflected 0xEDB88320 polynomial of zlib, Ethernet and GUID partition tables).
#pragma once

#include <cstddef>
#include <cstdint>

// The CRC-32 of `size` bytes; `crc` continues an earlier result (0 to start).
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0);
