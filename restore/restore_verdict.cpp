// The verdict on a target in the words the user reads.
#include "restore/restore_engine.h"

bool PartlyWritten(const TargetResult& r) {
  // Only Failed or Interrupted targets count, and only once the device was touched or received
  // bytes.
  return (r.outcome == TargetOutcome::Failed || r.outcome == TargetOutcome::Interrupted) && (r.touched || r.bytesWritten > 0);
}

std::string VerdictText(const TargetResult& r) {
  switch (r.outcome) {
    case TargetOutcome::Verified:
      // Blocks that read back wrong once but right after a second write still give Verified; their
      // count is named.
      return r.rewritten.empty() ? "Restored and verified"
                                 : "Restored and verified (" + std::to_string(r.rewritten.size()) +
                                       " blocks read back wrong once and right after writing them again)";
    case TargetOutcome::NotVerified:
      return "Restored, not verified (--no-verify): the medium was not read back";
    case TargetOutcome::Interrupted:
      return PartlyWritten(r) ? "Stopped: partly written, not usable" : "Stopped before anything was written";
    case TargetOutcome::Failed:
      break;
  }
  // Failed falls out of the switch to here, joining the failed part with the system's reason.
  std::string text = "Failed " + r.failedPart + ": " + r.text;
  if (PartlyWritten(r)) text += " (partly written: not usable)";
  return text;
}
