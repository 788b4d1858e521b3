// Serializing a restore's result as JSON.
#include "front/restore_report.h"

#include <ctime>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::ordered_json;

// Second-precision UTC time in ISO 8601 form, ending in Z, through gmtime_r.
std::string IsoTime(std::chrono::system_clock::time_point t) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// The text of the report's "outcome" field; an empty string for a value outside the enum.
const char* OutcomeName(TargetOutcome o) {
  switch (o) {
    case TargetOutcome::Verified: return "restored and verified";
    case TargetOutcome::NotVerified: return "restored, not verified";
    case TargetOutcome::Interrupted: return "interrupted";
    case TargetOutcome::Failed: return "failed";
  }
  return "";
}

// Each range becomes an {"offset","length"} object; no ranges give an empty array, not null.
ordered_json Ranges(const std::vector<ByteRange>& ranges) {
  ordered_json list = ordered_json::array();
  for (const ByteRange& r : ranges) list.push_back({{"offset", r.offset}, {"length", r.length}});
  return list;
}

// Whether the image's ranges are what its block map's SHA-256s promise: false when one differs, true when
// all were read and matched, null without such a map or when the image was not read to its end.
ordered_json BlockMapMatches(const RestoreImage& image, const RestoreResult& result) {
  if (!image.map || image.map->digests.empty()) return ordered_json();
  if (!result.mapMatches) return false;
  // Fewer ranges matched than the map has digests means reading stopped early, so no verdict is
  // given.
  if (result.mapRangesMatched != image.map->digests.size()) return ordered_json();
  return true;
}

}  // namespace

// ordered_json keeps the keys in the order written here. Empty strings become null rather than "".
// The rate is bytes written over the seconds from start to end, e.g. 8e9 bytes in 400 s gives 2e7,
// and it is 0 when no time passed.
std::string RestoreReportJson(const RestoreImage& image, const RestoreResult& result, const std::string& version) {
  ordered_json targets = ordered_json::array();
  for (const TargetResult& t : result.targets) {
    const double seconds = std::chrono::duration<double>(t.end - t.start).count();
    targets.push_back({{"device", t.name},
                       {"model", t.identity.model},
                       {"serial", t.identity.serial},
                       {"sizeBytes", t.identity.sizeBytes},
                       {"outcome", OutcomeName(t.outcome)},
                       {"verdict", VerdictText(t)},
                       {"partlyWritten", PartlyWritten(t)},
                       {"failedPart", t.failedPart.empty() ? ordered_json() : ordered_json(t.failedPart)},
                       {"error", t.text.empty() ? ordered_json() : ordered_json(t.text)},
                       {"bytesWritten", t.bytesWritten},
                       {"start", IsoTime(t.start)},
                       {"end", IsoTime(t.end)},
                       {"seconds", seconds},
                       {"bytesPerSecond", seconds > 0 ? static_cast<double>(t.bytesWritten) / seconds : 0.0},
                       {"differingRanges", Ranges(t.differing)},
                       {"rewrittenRanges", Ranges(t.rewritten)}});
  }
  // "sha256" is what this run computed, null when it was not taken or the image was not read to
  // its end; "promisedSha256" is what the report or checksum file beside the image says.
  ordered_json report = {
      {"version", version},
      {"image", image.path},
      {"form", image.form},
      {"imageBytes", result.imageBytes},
      {"sha256", result.sha256.empty() ? ordered_json() : ordered_json(result.sha256)},
      {"promisedSha256", image.sha256.empty() ? ordered_json() : ordered_json(image.sha256)},
      {"promisedBy", image.promisedBy.empty() ? ordered_json() : ordered_json(image.promisedBy)},
      {"imageMatches", result.imageMatches},
      {"blockMap", image.mapFile.empty() ? ordered_json() : ordered_json(image.mapFile)},
      {"blockMapMatches", BlockMapMatches(image, result)},
      {"interrupted", result.interrupted},
      {"targets", targets},
  };
  // Indented by two spaces, with a trailing newline so the file ends in one.
  return report.dump(2) + "\n";
}
