// Capacity probes: unique patterns written at doubling offsets and at the end of the range, read back.
#include "restore/capacity_probe.h"

#include <chrono>
#include <cstring>
#include <new>
#include <vector>

#include "restore/restore_plan.h"

namespace {

constexpr std::size_t kProbeBytes = 4096;

// The pattern for `offset`: a tag, the offset and a value unique to this run, repeated over the probe.
void FillProbe(std::uint8_t* probe, std::uint64_t offset, std::uint64_t nonce) {
  for (std::size_t i = 0; i < kProbeBytes; i += 32) {
    std::memcpy(probe + i, "VorskCap", 8);
    std::memcpy(probe + i + 8, &offset, 8);
    std::memcpy(probe + i + 16, &nonce, 8);
    const std::uint64_t index = i;
    std::memcpy(probe + i + 24, &index, 8);
  }
}

}  // namespace

bool ProbeCapacity(RestoreTarget& target, std::uint64_t rangeEnd, RestoreTarget::Failure& error, bool& short_,
                   std::uint64_t& badOffset, bool& changed) {
  short_ = false;
  changed = false;
  const std::vector<std::uint64_t> offsets = ProbeOffsets(rangeEnd, kProbeBytes);
  if (offsets.empty()) return true;
  const std::uint64_t nonce =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^ reinterpret_cast<std::uintptr_t>(&target);
  const std::size_t count = offsets.size();
  auto* probe = static_cast<std::uint8_t*>(::operator new((2 + count) * kProbeBytes, std::align_val_t{4096}));
  std::uint8_t* back = probe + kProbeBytes;
  std::uint8_t* saved = back + kProbeBytes;  // what the device held at each probe, put back afterwards
  bool ok = true;
  for (std::size_t i = 0; ok && i < count; ++i) ok = target.ReadBack(offsets[i], saved + i * kProbeBytes, kProbeBytes, error);
  // The highest first: a card that wraps its addresses lets a lower probe overwrite it.
  for (auto it = offsets.rbegin(); ok && it != offsets.rend(); ++it) {
    changed = true;
    FillProbe(probe, *it, nonce);
    ok = target.WriteAt(*it, probe, kProbeBytes, error);
  }
  ok = ok && target.Flush(error);
  for (std::size_t i = 0; ok && i < offsets.size(); ++i) {
    FillProbe(probe, offsets[i], nonce);
    ok = target.ReadBack(offsets[i], back, kProbeBytes, error);
    if (ok && std::memcmp(probe, back, kProbeBytes) != 0 && !short_) {
      short_ = true;
      badOffset = offsets[i];
    }
  }
  // The probes leave the device as it was: bytes the image does not cover keep what they held, and a card
  // that holds less than it claims is not written to at all. Each saved copy was read before any probe was
  // written, so where a short card's addresses wrap, every alias puts back the same bytes.
  if (ok) {
    for (std::size_t i = count; ok && i-- > 0;) ok = target.WriteAt(offsets[i], saved + i * kProbeBytes, kProbeBytes, error);
    if (ok && short_) ok = target.Flush(error);  // else the restore's own flush brings them to the medium
    if (ok) changed = false;
  }
  ok = ok && !short_;
  ::operator delete(probe, std::align_val_t{4096});
  return ok;
}
