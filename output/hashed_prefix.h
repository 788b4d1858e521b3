// HashedPrefix: the SHA-256 of an image's first bytes, made by a layer above the output layer that held
// those bytes before the dialog wrote them (a rescue hashes its working file while its slow phases run).
// The image's hash goes on from it instead of hashing those bytes a second time.
#pragma once

#include <cstdint>
#include <optional>

#include "output/sha256.h"

struct HashedPrefix {
  std::optional<Sha256> state;  // the digest after `bytes` bytes; none: nothing was hashed ahead
  std::uint64_t bytes = 0;
};
