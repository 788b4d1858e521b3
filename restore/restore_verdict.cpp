// The verdict on a target in the words the user reads.
#include "restore/restore_engine.h"

std::string VerdictText(const TargetResult& r) {
  switch (r.outcome) {
    case TargetOutcome::Verified:
      return r.rewritten.empty() ? "Restored and verified"
                                 : "Restored and verified (" + std::to_string(r.rewritten.size()) +
                                       " blocks read back wrong once and right after writing them again)";
    case TargetOutcome::NotVerified:
      return "Restored, not verified (--no-verify): the medium was not read back";
    case TargetOutcome::Interrupted:
      return "Stopped: partly written, not usable";
    case TargetOutcome::Failed:
      break;
  }
  std::string text = "Failed " + r.failedPart + ": " + r.text;
  if (r.touched || r.bytesWritten > 0) text += " (partly written: not usable)";
  return text;
}
