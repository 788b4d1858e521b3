// The restore dialog's words.
#include "restore_window/restore_texts.h"

#include <cstdio>

// Units follow decimal thresholds (1e9, 1e6), not binary ones: 1,500,000,000 bytes gives "1.5 GB",
// while 999,999 bytes falls to the KB branch and gives "999 KB", because the integer division
// truncates.
std::string ShortSizeText(std::uint64_t bytes) {
  char text[48];
  if (bytes >= 1000000000ULL) {
    std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
  } else if (bytes >= 1000000ULL) {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  } else {
    // Below 1000 bytes this prints "0 KB".
    std::snprintf(text, sizeof text, "%llu KB", static_cast<unsigned long long>(bytes / 1000));
  }
  return text;
}

// The return after the switch covers a value outside the enumerators, such as one cast from an
// integer, and yields the same empty text as None.
std::string RefusalWords(CardRefusal refusal) {
  switch (refusal) {
    case CardRefusal::None: return "";
    case CardRefusal::Mounted: return "mounted";
    case CardRefusal::SystemDisk: return "system disk";
    case CardRefusal::TooSmall: return "too small";
    case CardRefusal::HoldsImage: return "holds the image";
  }
  return "";
}

// The fields are joined by three spaces; an empty model reads "unknown model", and the refusal
// appears in parentheses only when it is not None.
std::string CardRowText(const RestoreCard& card) {
  std::string text = card.device + "   " + (card.model.empty() ? std::string("unknown model") : card.model) + "   " +
                     ShortSizeText(card.sizeBytes);
  if (card.refusal != CardRefusal::None) text += "   (" + RefusalWords(card.refusal) + ")";
  return text;
}

// The kSizeNotKnown sentinel is tested first, so it is never printed as a size; when no SHA-256 is
// promised, promisedBy is not shown at all.
std::string ImageFactsText(const RestoreImageFacts& facts) {
  std::string text = facts.bytes == kSizeNotKnown
                         ? std::string("size known once read")
                         : ShortSizeText(facts.bytes) + " (" + std::to_string(facts.bytes) + " bytes)";
  text += ", " + facts.form + "\n";
  if (facts.sha256.empty()) return text + "no report: the image will be written as it is";
  return text + "SHA-256 promised by " + facts.promisedBy + ":\n" + facts.sha256;
}

namespace {

const char* PhaseWord(CardPhase phase) {
  switch (phase) {
    case CardPhase::Checking: return "checking";
    case CardPhase::Writing: return "writing";
    case CardPhase::Flushing: return "flushing";
    case CardPhase::Verifying: return "verifying";
    case CardPhase::Rewriting: return "rewriting";
    case CardPhase::Done: return "done";
  }
  return "";
}

}  // namespace

std::string CardProgressText(const CardProgress& p) {
  std::string text = PhaseWord(p.phase);
  // Only the phase word is shown when the total is unknown (0), when done has run past the total
  // (which would give a percentage over 100), or in Done.
  if (p.total == 0 || p.done > p.total || p.phase == CardPhase::Done) return text;
  char part[96];
  // The percentage truncates: 999 of 1000 bytes shows "99 %", so "100 %" appears only when done
  // equals total.
  const int percent = static_cast<int>(static_cast<double>(p.done) * 100.0 / static_cast<double>(p.total));
  std::snprintf(part, sizeof part, " %d %%", percent);
  text += part;
  // A rate from less than half a second says nothing yet.
  if (p.phaseSeconds < 0.5 || p.done == 0) return text;
  // done is above 0 here, so rate is above 0. For example, 50,000,000 bytes in 4 s gives 12.5
  // MB/s; with a total of 150,000,000, the 100,000,000 bytes left take 8 s and show as "0:08
  // left".
  const double rate = static_cast<double>(p.done) / p.phaseSeconds;
  const double left = static_cast<double>(p.total - p.done) / rate;
  // Rounds to the nearest second and caps at 359999 s, which prints as "5999:59".
  const unsigned long seconds = left > 359999 ? 359999UL : static_cast<unsigned long>(left + 0.5);
  std::snprintf(part, sizeof part, "   %.1f MB/s   %lu:%02lu left", rate / 1e6, seconds / 60, seconds % 60);
  return text + part;
}

std::string VerdictWords(const CardResult& r) {
  // This suffix is used by the write failure, Vanished and OtherFailure texts; Stopped words its
  // own text from touched, and VerifyFailed always says "(not usable)".
  const std::string lost = r.touched ? " (partly written: not usable)" : " (not written)";
  switch (r.outcome) {
    case CardOutcome::Verified: return "Restored and verified";
    case CardOutcome::NotVerified: return "Restored, not verified: the card was not read back";
    case CardOutcome::WriteFailed:
      // The device fails a whole request: the bad sector lies somewhere in it.
      if (r.failedBytes <= 4096) return "Write failed at byte " + std::to_string(r.failedAt) + lost;
      // A request of 65536 bytes at byte 8192 reads "bytes 8192 to 73727"; requests of 4096 bytes
      // or less name only their first byte.
      return "Write failed at bytes " + std::to_string(r.failedAt) + " to " + std::to_string(r.failedAt + r.failedBytes - 1) + lost;
    case CardOutcome::VerifyFailed:
      return "Verify found " + std::to_string(r.differingBytes) + " bytes different at byte " +
             std::to_string(r.differingAt) + " (not usable)";
    case CardOutcome::Vanished: return "The card vanished" + lost;
    case CardOutcome::Stopped: return r.touched ? "Stopped: partly written: not usable" : "Stopped: not written";
    // Only OtherFailure leaves the switch, so the text after it carries the system's reason.
    case CardOutcome::OtherFailure: break;
  }
  return "Failed: " + r.reason + lost;
}

// A newline goes before each summary, so a blank line follows the heading; a trailing newline from
// the last summary is dropped. With no summaries, the heading's own newline is dropped.
std::string ConfirmationText(const std::vector<std::string>& summaries) {
  // Each summary ends with what writing it costs: everything on the device.
  std::string text = "The image will be written to:\n";
  for (const std::string& s : summaries) text += "\n" + s;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Devices and results are paired by index and stop at the shorter list, so nothing is listed
// before results exist. Each line ends in a newline, and the last one is removed; with nothing to
// say, the text stays empty.
std::string EndText(const std::vector<std::string>& devices, const RestoreStatus& status) {
  std::string text;
  for (std::size_t i = 0; i < devices.size() && i < status.results.size(); ++i)
    text += devices[i] + ": " + VerdictWords(status.results[i]) + "\n";
  if (!status.imageProblem.empty()) text += "\nThe image: " + status.imageProblem + "\n";
  if (!text.empty()) text.pop_back();
  return text;
}
