// RangeDigests: the SHA-256 of each range of the image that its block map promises one for, taken as the
// image's bytes pass by in order, and the first range whose bytes are not what the map promises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "output/sha256.h"
#include "restore/byte_range.h"

// A range of the image in bytes and the SHA-256 (64 lower-case hex digits) its block map gives for it.
struct PromisedDigest {
  ByteRange bytes;
  std::string sha256;
  bool operator==(const PromisedDigest&) const = default;
};

class RangeDigests {
 public:
  // `promised`: in order, not overlapping.
  explicit RangeDigests(std::vector<PromisedDigest> promised) : m_promised(std::move(promised)) {}

  // The image's bytes [range.offset, range.End()); each call takes the bytes after the last call's.
  void Update(ByteRange range, const std::uint8_t* bytes);

  // Empty while every range hashed to its end matched its promise; else what the first that did not holds.
  const std::string& Mismatch() const { return m_mismatch; }
  // The ranges hashed to their end and found as promised.
  std::size_t Matched() const { return m_matched; }

 private:
  std::vector<PromisedDigest> m_promised;
  std::size_t m_next = 0;  // the range being hashed
  Sha256 m_hash;
  std::size_t m_matched = 0;
  std::string m_mismatch;
};
