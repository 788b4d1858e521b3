// The restore dialog's service over the restore engine: image, run thread, progress and verdicts.
#include "front/restore_service_engine.h"

#include <csignal>

// The checks run in order and the first that applies wins: a disk that is both mounted and too
// small reports Mounted. An image of unknown size never makes a disk TooSmall.
CardRefusal CardRefusalFrom(const TargetFacts& f, std::uint64_t imageBytes) {
  // A disk that cannot be told from the system's own (Windows without the system's volumes) counts as it.
  if (!f.systemMount.empty() || !f.unknown.empty()) return CardRefusal::SystemDisk;
  if (!f.imageFile.empty()) return CardRefusal::HoldsImage;
  if (!f.mounts.empty() || !f.swaps.empty()) return CardRefusal::Mounted;
  if (imageBytes != kUnknownSize && f.sizeBytes < imageBytes) return CardRefusal::TooSmall;
  return CardRefusal::None;
}

// A card counts as touched when the result says so or any byte was written. The reason prefixes
// the failed part when there is one. Failures are then sorted into kinds by the failed part's text
// and the differing ranges.
CardResult CardResultFrom(const TargetResult& t) {
  CardResult r;
  r.touched = t.touched || t.bytesWritten > 0;
  r.reason = t.failedPart.empty() ? t.text : t.failedPart + ": " + t.text;
  switch (t.outcome) {
    case TargetOutcome::Verified: r.outcome = CardOutcome::Verified; return r;
    case TargetOutcome::NotVerified: r.outcome = CardOutcome::NotVerified; return r;
    case TargetOutcome::Interrupted: r.outcome = CardOutcome::Stopped; return r;
    case TargetOutcome::Failed: break;
  }
  // Compared as exact text: any other wording of the same failure falls through to the later
  // branches.
  if (t.failedPart == "the device vanished") {
    r.outcome = CardOutcome::Vanished;
  } else if (!t.differing.empty()) {
    r.outcome = CardOutcome::VerifyFailed;
    r.differingAt = t.differing.front().offset;
    for (const ByteRange& d : t.differing) r.differingBytes += d.length;
  } else if (t.failedPart == "writing the device" && t.failedAt.length > 0) {
    r.outcome = CardOutcome::WriteFailed;
    r.failedAt = t.failedAt.offset;
    r.failedBytes = t.failedAt.length;
  } else {
    r.outcome = CardOutcome::OtherFailure;
  }
  return r;
}

namespace {

// Maps the engine's phase to the dialog's; a value outside the enum reads as Checking.
CardPhase PhaseOf(TargetPhase phase) {
  switch (phase) {
    case TargetPhase::Checking: return CardPhase::Checking;
    case TargetPhase::Writing: return CardPhase::Writing;
    case TargetPhase::Flushing: return CardPhase::Flushing;
    case TargetPhase::Verifying: return CardPhase::Verifying;
    case TargetPhase::Rewriting: return CardPhase::Rewriting;
    case TargetPhase::Done: return CardPhase::Done;
  }
  return CardPhase::Checking;
}

}  // namespace

EngineRestoreService::~EngineRestoreService() { Join(); }

// Sets the stop flag before joining, so a running restore ends early instead of blocking the
// caller until it finishes. A thread already done just joins.
void EngineRestoreService::Join() {
  if (m_thread.joinable()) {
    m_stop.store(SIGINT);
    m_thread.join();
  }
}

// Refused while a run is in progress. m_image is replaced only after the ended run's thread is
// joined, because that thread reads m_image.
bool EngineRestoreService::OpenImage(const std::string& path, RestoreImageFacts& facts, std::string& why) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_running) {
      why = "a restore is running";
      return false;
    }
  }
  if (m_thread.joinable()) m_thread.join();  // the last run has ended: its thread is done with the image
  RestoreImage image;
  if (!FindRestoreImage(path, image, why)) return false;
  facts.path = image.path;
  facts.form = image.form;
  // The engine's kUnknownSize becomes the dialog's kSizeNotKnown.
  facts.bytes = image.bytes == kUnknownSize ? kSizeNotKnown : image.bytes;
  facts.sha256 = image.sha256;
  facts.promisedBy = image.promisedBy;
  m_image = std::move(image);
  return true;
}

// Order matters: the previous thread is joined before targets are opened, and shared state is
// reset under the lock before the new thread starts. The thread captures `this`, so the service
// must outlive it, which the destructor's Join ensures.
bool EngineRestoreService::Start(const std::vector<std::string>& devices, bool verify, std::string& why) {
  if (!m_image) {
    why = "no image was chosen";
    return false;
  }
  if (devices.empty()) {
    why = "no card was chosen";
    return false;
  }
  // The previous run has ended (Poll said so): its thread is done.
  if (m_thread.joinable()) m_thread.join();
  std::vector<RestoreTarget*> targets;
  if (!OpenTargets(devices, targets, why)) return false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Set before the thread starts, so a Poll or OpenImage right after Start already sees a run in
    // progress.
    m_running = true;
    m_progress.assign(devices.size(), CardProgress{});
    m_phaseStart.assign(devices.size(), std::chrono::steady_clock::now());
    m_result = {};
  }
  // Cleared because an earlier Stop or Join left SIGINT in it, which would stop this run at once.
  m_stop.store(0);
  m_thread = std::thread([this, targets, verify] {
    RestoreOptions options;
    options.imageBytes = m_image->bytes;
    options.expectedBytes = m_image->reportBytes;
    options.expectedSha256 = m_image->sha256;
    options.map = m_image->map ? &*m_image->map : nullptr;
    options.verify = verify;
    options.hashImage = false;  // the window shows no SHA-256: it is taken only where one is promised
    options.stop = &m_stop;
    // Called on the run thread. It takes the same mutex Poll reads under, and restarts a card's
    // phase clock only when its phase changes.
    options.progress = [this](std::size_t target, const TargetProgress& p) {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (target >= m_progress.size()) return;
      const CardPhase phase = PhaseOf(p.phase);
      if (phase != m_progress[target].phase) m_phaseStart[target] = std::chrono::steady_clock::now();
      m_progress[target].phase = phase;
      m_progress[target].done = p.done;
      m_progress[target].total = p.total;
    };
    RestoreResult result = RunRestore(m_image->open, targets, options);
    CloseTargets();
    // Targets are closed before the result is published and m_running is cleared, so a finished
    // Poll means the devices are no longer held.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_result = std::move(result);
    m_running = false;
  });
  return true;
}

// Returns a copy taken under the lock, with each card's seconds in its current phase. Results and
// any image problem appear only once the run has ended.
RestoreStatus EngineRestoreService::Poll() {
  std::lock_guard<std::mutex> lock(m_mutex);
  RestoreStatus status;
  status.running = m_running;
  status.cards = m_progress;
  const auto now = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < status.cards.size(); ++i)
    status.cards[i].phaseSeconds = std::chrono::duration<double>(now - m_phaseStart[i]).count();
  if (m_running) return status;
  for (const TargetResult& t : m_result.targets) status.results.push_back(CardResultFrom(t));
  // Names the block map when it was the map that failed to match, else the report or checksum
  // file.
  if (!m_result.imageMatches && m_image)
    status.imageProblem = "it is not what " + (m_result.mapMatches ? m_image->promisedBy : m_image->mapFile) + " promises";
  return status;
}

// Only asks the run to end: the thread finishes on its own, and Poll shows running false once it
// has.
void EngineRestoreService::Stop() { m_stop.store(SIGINT); }
