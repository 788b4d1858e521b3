// The digest of a block's written parts: a zero test, else XXH3-128 (xxHash, inlined from its header).
#include "restore/parts_digest.h"

#include <algorithm>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "output/zero_runs.h"

std::string PartsDigest(const std::vector<PlanRange>& parts, std::uint64_t base, const std::uint8_t* bytes) {
  // Zeros, the most common block of a card, are told apart without hashing them.
  const bool zeros = std::all_of(parts.begin(), parts.end(), [&](const PlanRange& part) {
    return part.action == PlanAction::Leave ||
           IsAllZero(bytes + (part.bytes.offset - base), static_cast<std::size_t>(part.bytes.length));
  });
  if (zeros) return "zeros";
  // XXH3 rather than SHA-256: this digest guards against a medium that loses or garbles writes, not against
  // an adversary, and at tens of GB/s it costs the read-back next to nothing (the image's own SHA-256 is
  // taken apart). Parts are hashed one after the other, each with its offset, so that the same bytes in
  // other places digest differently.
  XXH3_state_t state;
  XXH3_128bits_reset(&state);
  for (const PlanRange& part : parts) {
    if (part.action == PlanAction::Leave) continue;
    XXH3_128bits_update(&state, &part.bytes.offset, sizeof part.bytes.offset);
    XXH3_128bits_update(&state, bytes + (part.bytes.offset - base), static_cast<std::size_t>(part.bytes.length));
  }
  const XXH128_hash_t hash = XXH3_128bits_digest(&state);
  std::string digest(16, '\0');
  for (int i = 0; i < 8; ++i) {
    digest[i] = static_cast<char>(hash.high64 >> (56 - 8 * i));
    digest[8 + i] = static_cast<char>(hash.low64 >> (56 - 8 * i));
  }
  return digest;
}
