// Serializes the image report: the one place that knows its keys.
#include "output/report_json.h"

#include <time.h>

#include <cstdio>
#include <nlohmann/json.hpp>

// Formats the time in the local zone as seconds-precision ISO 8601 with the zone offset appended;
// for example, a "%z" of "+0100" becomes "+01:00".
std::string Iso8601(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&t, &local);
  char stamp[32];
  char zone[16];
  std::strftime(stamp, sizeof(stamp), "%Y-%m-%dT%H:%M:%S", &local);
  std::strftime(zone, sizeof(zone), "%z", &local);
  // "+0100": ISO 8601's extended form wants "+01:00".
  const std::string offset = zone;
  // Any offset that is not exactly five characters, including an empty one, is appended unchanged.
  if (offset.size() != 5) return stamp + offset;
  return stamp + offset.substr(0, 3) + ":" + offset.substr(3);
}

// ordered_json keeps keys in the order they are inserted, so the report's key order follows this
// code. Absent optional values are written as null; the exceptions are model, serial, sizeBytes,
// failedOperation and error, which are left out entirely.
std::string ReportJson(const ImageReport& r) {
  using nlohmann::ordered_json;
  // Fractional seconds, so short copies still give a rate.
  const double seconds = std::chrono::duration<double>(r.end - r.start).count();
  ordered_json source = {{"device", r.device}};
  if (!r.model.empty()) source["model"] = r.model;
  if (!r.serial.empty()) source["serial"] = r.serial;
  if (r.sizeBytes) source["sizeBytes"] = *r.sizeBytes;
  ordered_json ranges = ordered_json::array();
  for (const SectorRange& range : r.unreadableRanges) ranges.push_back({{"first", range.first}, {"count", range.count}});
  ordered_json files = ordered_json::array();
  for (const ReportFile& f : r.files) {
    // A missing allocated size or an empty digest becomes null, keeping each file entry's keys
    // fixed.
    files.push_back({{"name", f.name},
                     {"bytes", f.bytes},
                     {"allocatedBytes", f.allocatedBytes ? ordered_json(*f.allocatedBytes) : ordered_json()},
                     {"sha256", f.sha256.empty() ? ordered_json() : ordered_json(f.sha256)}});
  }
  // An empty partial or sha256 is written as null. The rate is 0 unless the duration is positive;
  // for example, 1000 bytes over 4 seconds gives 250.
  ordered_json j = {
      {"program", "vorsk"},
      {"version", r.version},
      {"source", source},
      {"sectorSize", r.sectorSize},
      {"firstSector", r.firstSector},
      {"sectorCount", r.sectorCount},
      {"byteCount", r.byteCount},
      {"destination", r.destination},
      {"partial", r.partial.empty() ? ordered_json() : ordered_json(r.partial)},
      {"start", Iso8601(r.start)},
      {"end", Iso8601(r.end)},
      {"durationSeconds", seconds},
      {"bytesPerSecond", seconds > 0 ? static_cast<double>(r.byteCount) / seconds : 0.0},
      {"sha256", r.sha256.empty() ? ordered_json() : ordered_json(r.sha256)},
      {"outcome", r.outcome},
  };
  // These keys are added after the initializer, so they come after "outcome" and before
  // "unreadableRanges".
  if (!r.failedOperation.empty()) j["failedOperation"] = r.failedOperation;
  if (!r.errorText.empty()) j["error"] = r.errorText;
  j["unreadableRanges"] = ranges;
  j["form"] = r.form;
  j["files"] = files;
  j["allocatedBytes"] = r.allocatedBytes ? ordered_json(*r.allocatedBytes) : ordered_json();
  // usedOnly stays null unless a layer above supplied one.
  j["usedOnly"] = ordered_json();
  if (r.usedOnly) {
    const UsedOnlyReport& u = *r.usedOnly;
    // Helpers that map an absent number or an empty string to null.
    auto optional = [](const std::optional<std::uint64_t>& v) { return v ? ordered_json(*v) : ordered_json(); };
    auto text = [](const std::string& s) { return s.empty() ? ordered_json() : ordered_json(s); };
    ordered_json parts = ordered_json::array();
    for (const UsedOnlyPartitionReport& p : u.partitions) {
      // A blockSize of 0 is written as null rather than 0.
      parts.push_back({{"firstSector", p.firstSector},
                       {"sectorCount", p.sectorCount},
                       {"fileSystem", text(p.fileSystem)},
                       {"allocationFrom", text(p.allocationSource)},
                       {"blockSize", p.blockSize ? ordered_json(p.blockSize) : ordered_json()},
                       {"usedBytes", optional(p.usedBytes)},
                       {"readBytes", p.readBytes},
                       {"skippedBytes", p.skippedBytes},
                       {"freeBlocksBitmap", optional(p.bitmapFreeBlocks)},
                       {"freeBlocksSummary", optional(p.summaryFreeBlocks)},
                       {"copiedWholeBecause", text(p.wholeReason)}});
    }
    // Replaces the null set above whenever a used-only report exists.
    j["usedOnly"] = {{"statement", u.statement},
                     {"blockMap", text(u.blockMap)},
                     {"partitionTable", u.table},
                     {"note", text(u.note)},
                     {"readBytes", u.readBytes},
                     {"skippedBytes", u.skippedBytes},
                     {"partitions", parts}};
  }
  // Invalid UTF-8 in a name is replaced rather than failing the report.
  return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}
