// The restore command: image and targets checked, the user asked, the engine run with a progress line per
// target, each verdict said, the report written.
#include "front/restore_command.h"

#include <unistd.h>

#include <fstream>
#include <iostream>
#include <memory>

#include "front/headless_run.h"
#include "front/restore_access.h"
#include "front/restore_image.h"
#include "front/restore_progress.h"
#include "front/restore_report.h"
#include "front/stop_signals.h"
#include "restore/host_target.h"
#include "restore/host_target_facts.h"
#include "restore/restore_engine.h"
#include "restore/target_summary.h"

#ifndef VORSK_VERSION
#define VORSK_VERSION "1.3"
#endif

namespace {

// The device's own name: sdb of /dev/sdb, PhysicalDrive2 of \\.\PhysicalDrive2.
std::string BaseName(const std::string& path) { return path.substr(path.find_last_of("/\\") + 1); }

// Asks for each target's name to be typed after its summary; false when the user types anything else.
bool Confirm(const std::vector<std::string>& targets, std::istream& in, std::ostream& out) {
  for (const std::string& target : targets) {
    TargetIdentity id;
    std::string why;
    HostTargetIdentity(target, id, why);
    out << "\n" << TargetSummaryText(target, id, HostPartitions(target));
    out << "Type " << target << " to write the image to it, anything else cancels: " << std::flush;
    std::string answer;
    if (!std::getline(in, answer)) return false;
    if (answer != target && answer != BaseName(target)) return false;
  }
  return true;
}

}  // namespace

int RunRestoreCommand(const CliOptions& o, std::istream& in, std::ostream& out, std::ostream& err) {
  RestoreImage image;
  std::string why;
  if (!FindRestoreImage(o.image, image, why)) {
    err << "vorsk: restore: " << why << "\n";
    return kExitUsage;
  }
  const bool terminal = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
  if (!o.yes && !terminal) {
    err << "vorsk: restore: no terminal to confirm on: add --yes to write " << o.restoreTargets.front() << "\n";
    return kExitUsage;
  }
  out << "Image " << image.path << " (" << image.form << ", "
      << (image.bytes == kUnknownSize ? std::string("size known once read") : ExactSizeText(image.bytes)) << ")\n";
  out << (image.sha256.empty() ? std::string("No report or checksum file: the image is written as it is\n")
                               : "Its SHA-256 is checked against " + image.promisedBy + "\n");
  if (image.map) out << "Block map " << image.mapFile << (o.zeroUnmapped ? ": unmapped ranges are cleared\n" : ": unmapped ranges are skipped\n");
  // Every target is checked before any is written; a refusal writes nothing anywhere.
  std::vector<TargetIdentity> listed(o.restoreTargets.size());
  int refused = 0;
  for (std::size_t i = 0; i < o.restoreTargets.size(); ++i) {
    const std::string& target = o.restoreTargets[i];
    const std::string refusal = TargetRefusal(HostTargetFacts(target, image.files), image.bytes, o.unmount);
    if (!refusal.empty()) {
      err << "vorsk: restore: refused: " << refusal << "\n";
      ++refused;
      continue;
    }
    if (!HostTargetIdentity(target, listed[i], why)) {
      err << "vorsk: restore: refused: " << target << " " << why << "\n";
      ++refused;
    }
  }
  if (refused) return kExitFailed;
  if (!o.yes && !Confirm(o.restoreTargets, in, out)) {
    out << "Nothing was written.\n";
    return kExitFailed;
  }
  std::vector<std::unique_ptr<RestoreTarget>> opened;
  for (std::size_t i = 0; i < o.restoreTargets.size(); ++i) {
    const std::string& target = o.restoreTargets[i];
    auto opening = OpenRestoreTarget(target, image.files, image.bytes, {o.unmount, o.noUdisks}, why);
    if (!opening) {
      err << "vorsk: restore: refused: " << why << "\n";
      return kExitFailed;
    }
    const std::string changed = IdentityChange(target, listed[i], opening->Identity());
    if (!changed.empty()) {
      err << "vorsk: restore: refused: " << changed << "\n";
      return kExitFailed;
    }
    opened.push_back(std::move(opening));
  }
  std::vector<RestoreTarget*> targets;
  for (auto& t : opened) targets.push_back(t.get());

  RestoreOptions options;
  options.imageBytes = image.bytes;
  options.expectedBytes = image.reportBytes;
  options.expectedSha256 = image.sha256;
  options.map = image.map ? &*image.map : nullptr;
  options.zeroUnmapped = o.zeroUnmapped;
  options.verify = o.restoreVerify;
  // The image's SHA-256 is taken where it is compared (a report or checksum file promises one) or recorded
  // (--report); else it would only be shown, at the price of most of a restore's CPU.
  options.hashImage = !image.sha256.empty() || !o.reportFile.empty();
  options.stop = &StopRequest();
  RestoreProgress progress(out, o.restoreTargets, isatty(STDOUT_FILENO));
  options.progress = [&progress](std::size_t target, const TargetProgress& p) { progress.Update(target, p); };
  CatchStopSignals();
  const RestoreResult result = RunRestore(image.open, targets, options);
  progress.Finish();

  if (options.hashImage)
    out << "Image: " << result.imageBytes << " bytes, SHA-256 " << (result.sha256.empty() ? "(not read to its end)" : result.sha256) << "\n";
  else
    out << "Image: " << result.imageBytes << " bytes (no SHA-256 taken: nothing promises one; --report takes it)\n";
  // A range that differs from its block map's promise stops the reading: the report's SHA-256 is then not
  // compared, and the map is named as what the image does not match.
  if (!image.sha256.empty() && result.mapMatches)
    out << (result.imageMatches ? "Matches " : "Does NOT match ") << image.promisedBy << "\n";
  if (image.map && !image.map->digests.empty()) {
    if (!result.mapMatches)
      out << "Does NOT match " << image.mapFile << "\n";
    else if (result.mapRangesMatched == image.map->digests.size())
      out << "Matches the SHA-256 of each of the " << result.mapRangesMatched << " ranges in " << image.mapFile << "\n";
  }
  int code = kExitDone;
  for (const TargetResult& t : result.targets) {
    out << t.name << ": " << VerdictText(t) << "\n";
    if (t.outcome != TargetOutcome::Verified && t.outcome != TargetOutcome::NotVerified) code = kExitFailed;
  }
  if (!o.reportFile.empty()) {
    std::ofstream report(o.reportFile, std::ios::trunc);
    report << RestoreReportJson(image, result, VORSK_VERSION);
    report.close();
    if (!report) {
      err << "vorsk: restore: cannot write the report " << o.reportFile << "\n";
      code = kExitFailed;
    }
  }
  if (result.interrupted) return ExitCodeForSignal(StopRequest().load());
  return code;
}
