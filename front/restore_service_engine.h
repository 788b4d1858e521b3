// The restore dialog's service over the restore engine: the image found as the restore command finds it,
// the run on a thread of its own, its progress and verdicts for the dialog to poll. The cards themselves
// (listing, summaries, opening) come from a subclass: simulated cards or the host's disks.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "front/restore_image.h"
#include "restore/restore_engine.h"
#include "restore/target_checks.h"
#include "restore_window/restore_service.h"

// Why a whole disk with these facts cannot be chosen for an image of `imageBytes` (kUnknownSize: not known).
CardRefusal CardRefusalFrom(const TargetFacts& facts, std::uint64_t imageBytes);
// A target's verdict as the dialog words it.
CardResult CardResultFrom(const TargetResult& result);

class EngineRestoreService : public RestoreService {
 public:
  ~EngineRestoreService() override;
  bool OpenImage(const std::string& path, RestoreImageFacts& facts, std::string& why) override;
  bool Start(const std::vector<std::string>& devices, bool verify, std::string& why) override;
  RestoreStatus Poll() override;
  void Stop() override;

 protected:
  // Checks `devices` again and opens them for writing, in order; false with the reason in `why` (then
  // nothing is written).
  virtual bool OpenTargets(const std::vector<std::string>& devices, std::vector<RestoreTarget*>& targets,
                           std::string& why) = 0;
  // After the run: the targets opened for it may be closed.
  virtual void CloseTargets() {}
  const RestoreImage* Image() const { return m_image ? &*m_image : nullptr; }
  // Waits for a run to end; a subclass calls it before its targets go away.
  void Join();

 private:
  std::optional<RestoreImage> m_image;
  std::thread m_thread;
  std::atomic<int> m_stop{0};
  std::mutex m_mutex;
  bool m_running = false;
  std::vector<CardProgress> m_progress;
  std::vector<std::chrono::steady_clock::time_point> m_phaseStart;
  RestoreResult m_result;
};
