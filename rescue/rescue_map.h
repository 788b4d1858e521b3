// The rescue map: which bytes of a copied range were read, found bad, or not tried yet, as a list of
// contiguous blocks in the manner of GNU ddrescue's mapfile (positions relative to the range's start).
#pragma once

#include <cstdint>
#include <vector>

// A block's status, as the mapfile writes it.
enum class MapStatus : char {
  NonTried = '?',
  NonTrimmed = '*',
  NonScraped = '/',
  Bad = '-',
  Finished = '+',
};

struct MapBlock {
  std::uint64_t pos = 0;
  std::uint64_t size = 0;
  MapStatus status = MapStatus::NonTried;
  bool operator==(const MapBlock&) const = default;
};

// The blocks of [0, size): contiguous, in order, each of at least one byte, neighbours of different
// status (a mark merges them).
class RescueMap {
 public:
  RescueMap() = default;
  // One non-tried block of `size` bytes (none when `size` is 0).
  explicit RescueMap(std::uint64_t size);
  // Blocks as read from a map; false when they do not follow each other from 0 without gaps.
  static bool FromBlocks(std::vector<MapBlock> blocks, RescueMap& out);

  std::uint64_t Size() const { return m_size; }
  const std::vector<MapBlock>& Blocks() const { return m_blocks; }

  // Gives [pos, pos + size) the status `status`; a range beyond the end first extends the map with
  // non-tried bytes.
  void Mark(std::uint64_t pos, std::uint64_t size, MapStatus status);
  // The blocks of `status`, and the bytes they hold.
  std::vector<MapBlock> Ranges(MapStatus status) const;
  std::uint64_t Bytes(MapStatus status) const;
  // The status of the byte at `pos` (NonTried beyond the end).
  MapStatus StatusAt(std::uint64_t pos) const;

  // Where a copy stands: the mapfile's status line.
  std::uint64_t currentPos = 0;
  MapStatus currentStatus = MapStatus::NonTried;
  int currentPass = 1;

 private:
  void Merge();

  std::uint64_t m_size = 0;
  std::vector<MapBlock> m_blocks;
};
