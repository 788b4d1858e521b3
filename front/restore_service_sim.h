// The restore dialog's service over simulated cards: cards in memory that can be plugged in and pulled
// out, with the facts that refuse them and the faults of restore/sim_target.h. For tests and trials.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "front/restore_service_engine.h"
#include "restore/sim_target.h"
#include "restore/target_summary.h"

struct SimCard {
  std::string device;
  std::string model;
  std::string serial;
  std::uint64_t sizeBytes = 0;
  bool removable = true;
  std::vector<PartitionSummary> partitions;
  // Facts that refuse the card.
  bool mounted = false;
  bool systemDisk = false;
  bool holdsImage = false;
  SimTargetFaults faults;
  std::uint8_t fill = 0xA5;  // what the card holds before a restore
};

class SimRestoreService : public EngineRestoreService {
 public:
  explicit SimRestoreService(std::vector<SimCard> cards = {});
  ~SimRestoreService() override;

  // A card plugged in, or pulled out, as a user does between two polls.
  void Plug(const SimCard& card);
  void Pull(const std::string& device);
  // The medium of `device` (null when there is no such card).
  const SimTarget* Medium(const std::string& device) const;
  // Called on the writer's thread before each write or zeroing of `bytes` bytes to a card the dialog
  // opened (a slow card's pace, a test's gate); set before a restore starts.
  void BeforeEachWrite(std::function<void(std::uint64_t bytes)> hook) { m_beforeWrite = std::move(hook); }

  std::vector<RestoreCard> ListCards(bool all) override;
  std::string CardSummary(const std::string& device) override;

 protected:
  bool OpenTargets(const std::vector<std::string>& devices, std::vector<RestoreTarget*>& targets,
                   std::string& why) override;

 private:
  struct Plugged {
    SimCard card;
    std::unique_ptr<SimTarget> medium;
    int generation = 0;  // a card plugged in again is another card, as a new device number says
  };
  TargetIdentity IdentityOf(const Plugged& p) const;
  RestoreCard Row(const Plugged& p) const;

  std::vector<Plugged> m_cards;
  std::vector<std::unique_ptr<SimTarget>> m_pulled;  // media a running restore may still hold
  std::map<std::string, TargetIdentity> m_listed;   // each card as the last listing showed it
  int m_generation = 0;
  std::function<void(std::uint64_t)> m_beforeWrite;
  std::vector<std::unique_ptr<RestoreTarget>> m_hooked;  // the opened cards, with the hook before writes
};
