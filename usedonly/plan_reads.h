// PlanReads: what the plan read of the store (partition tables, FATs, bitmaps), kept so that the copy
// takes those bytes from memory instead of reading them from the medium a second time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "usedonly/fs_allocation.h"

class PlanReads {
 public:
  // Keeps at most `keepBytes` in all.
  explicit PlanReads(std::uint64_t keepBytes = std::uint64_t{64} << 20) : m_cap(keepBytes) {}

  // Keeps `length` bytes read at byte `offset` of the store, joined to the ranges they touch. Bytes that
  // a kept range holds already are not kept again; bytes that would pass the limit are not kept.
  void Keep(std::uint64_t offset, const std::uint8_t* data, std::size_t length);

  // Copies [offset, offset + length) into `out` when one kept range holds all of it.
  bool Find(std::uint64_t offset, std::size_t length, std::uint8_t* out) const;

  // Forgets ranges shorter than `minBytes`: cutting a long read of the copy for them costs more than
  // reading them again.
  void DropShorterThan(std::uint64_t minBytes);

  // Copies the parts of [offset, offset + length) that kept ranges hold into `out` (which holds the
  // whole span) and returns the parts still to be read from the medium, in order. With `out` null it
  // only returns those parts.
  std::vector<ByteRange> Serve(std::uint64_t offset, std::uint64_t length, std::uint8_t* out) const;

  // Forgets ranges that end at or before `offset` (the copy has passed them).
  void ForgetBefore(std::uint64_t offset);

  void Clear() {
    m_ranges.clear();
    m_kept = 0;
  }
  std::uint64_t KeptBytes() const { return m_kept; }

 private:
  std::map<std::uint64_t, std::vector<std::uint8_t>> m_ranges;  // by offset; not overlapping
  std::uint64_t m_kept = 0;
  std::uint64_t m_cap;
};
