// Simulated cards for the restore dialog: listing, summaries, refusals and opening.
#include "front/restore_service_sim.h"

#include <algorithm>

#include "restore_window/restore_texts.h"

namespace {

// A card whose writes and zeroings first call a hook with their length.
class HookedTarget : public RestoreTarget {
 public:
  // Keeps references to the inner card and to the hook, so both must outlive the wrapper;
  // OpenTargets passes the service's own m_beforeWrite.
  HookedTarget(RestoreTarget& inner, const std::function<void(std::uint64_t)>& before) : m_inner(inner), m_before(before) {}
  const std::string& Name() const override { return m_inner.Name(); }
  TargetIdentity Identity() const override { return m_inner.Identity(); }
  std::uint32_t SectorSize() const override { return m_inner.SectorSize(); }
  bool WriteAt(std::uint64_t offset, const void* bytes, std::size_t length, Failure& error) override {
    // The hook runs before the write it paces, so a sleeping hook slows each write by its length
    // and a blocking hook holds the writer there.
    m_before(length);
    return m_inner.WriteAt(offset, bytes, length, error);
  }
  bool ZeroRange(std::uint64_t offset, std::uint64_t length, Failure& error) override {
    m_before(length);
    return m_inner.ZeroRange(offset, length, error);
  }
  bool Flush(Failure& error) override { return m_inner.Flush(error); }
  bool ReadBack(std::uint64_t offset, void* bytes, std::size_t length, Failure& error) override {
    return m_inner.ReadBack(offset, bytes, length, error);
  }

 private:
  RestoreTarget& m_inner;
  const std::function<void(std::uint64_t)>& m_before;
};

}  // namespace

SimRestoreService::SimRestoreService(std::vector<SimCard> cards) {
  for (const SimCard& c : cards) Plug(c);
}

SimRestoreService::~SimRestoreService() { Join(); }

void SimRestoreService::Plug(const SimCard& card) {
  // Plugging a device name that is already present pulls the old card first, so the new card
  // replaces it under a fresh generation.
  Pull(card.device);
  Plugged p;
  p.card = card;
  p.medium = std::make_unique<SimTarget>(card.device, card.sizeBytes, card.fill, card.faults);
  // Becomes the identity's deviceNumber. For example, a card listed at generation 1, then pulled
  // and plugged again, gets generation 2 and no longer matches the listed identity, so OpenTargets
  // refuses it until the next listing.
  p.generation = ++m_generation;
  m_cards.push_back(std::move(p));
}

void SimRestoreService::Pull(const std::string& device) {
  auto it = std::find_if(m_cards.begin(), m_cards.end(), [&](const Plugged& p) { return p.card.device == device; });
  if (it == m_cards.end()) return;
  // The medium is moved into m_pulled rather than freed, because OpenTargets hands out raw
  // pointers to it.
  m_pulled.push_back(std::move(it->medium));
  m_cards.erase(it);
}

const SimTarget* SimRestoreService::Medium(const std::string& device) const {
  for (const Plugged& p : m_cards)
    if (p.card.device == device) return p.medium.get();
  return nullptr;
}

TargetIdentity SimRestoreService::IdentityOf(const Plugged& p) const {
  TargetIdentity id;
  id.model = p.card.model;
  id.serial = p.card.serial;
  id.sizeBytes = p.card.sizeBytes;
  id.deviceNumber = static_cast<std::uint64_t>(p.generation);
  return id;
}

// Builds the facts a host disk would report, so a simulated card's refusal comes from the same
// CardRefusalFrom as a real one's.
RestoreCard SimRestoreService::Row(const Plugged& p) const {
  TargetFacts facts;
  facts.path = p.card.device;
  facts.sizeBytes = p.card.sizeBytes;
  if (p.card.mounted) facts.mounts = {p.card.device + "1 on /media/card"};
  if (p.card.systemDisk) facts.systemMount = "/";
  if (p.card.holdsImage) facts.imageFile = "the image";
  RestoreCard row;
  row.device = p.card.device;
  row.model = p.card.model;
  row.sizeBytes = p.card.sizeBytes;
  row.removable = p.card.removable;
  row.refusal = CardRefusalFrom(facts, Image() ? Image()->bytes : kUnknownSize);
  return row;
}

std::vector<RestoreCard> SimRestoreService::ListCards(bool all) {
  std::vector<RestoreCard> rows;
  // Only the cards shown by this listing can be opened afterwards.
  m_listed.clear();
  for (const Plugged& p : m_cards) {
    if (!all && !p.card.removable) continue;
    rows.push_back(Row(p));
    m_listed[p.card.device] = IdentityOf(p);
  }
  return rows;
}

std::string SimRestoreService::CardSummary(const std::string& device) {
  for (const Plugged& p : m_cards)
    if (p.card.device == device) return TargetSummaryText(device, IdentityOf(p), p.card.partitions);
  // A card pulled since the dialog asked gets this line instead of a summary.
  return device + ": no longer there\n";
}

bool SimRestoreService::OpenTargets(const std::vector<std::string>& devices, std::vector<RestoreTarget*>& targets,
                                    std::string& why) {
  // Each device must still be plugged in, not be refused, and still have the identity it was
  // listed with; the first failure sets `why` and returns false.
  for (const std::string& device : devices) {
    auto it = std::find_if(m_cards.begin(), m_cards.end(), [&](const Plugged& p) { return p.card.device == device; });
    if (it == m_cards.end()) {
      why = device + " is gone";
      return false;
    }
    if (Row(*it).refusal != CardRefusal::None) {
      why = device + " cannot be written: " + RefusalWords(Row(*it).refusal);
      return false;
    }
    const auto listed = m_listed.find(device);
    if (listed == m_listed.end() || !(listed->second == IdentityOf(*it))) {
      why = device + " is no longer the device that was listed";
      return false;
    }
    targets.push_back(it->medium.get());
  }
  // With a hook set, each pointer in `targets` is replaced in place by a wrapper owned by
  // m_hooked; clearing m_hooked first drops the previous run's wrappers.
  if (m_beforeWrite) {
    m_hooked.clear();
    for (RestoreTarget*& t : targets) {
      m_hooked.push_back(std::make_unique<HookedTarget>(*t, m_beforeWrite));
      t = m_hooked.back().get();
    }
  }
  return true;
}
