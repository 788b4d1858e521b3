// The text of a restore target's summary.
#include "restore/target_summary.h"

#include <cstdio>

std::string ExactSizeText(std::uint64_t bytes) {
  char text[64];
  const char* unit = "GB";
  double value = static_cast<double>(bytes) / 1e9;
  if (bytes < 1000000000ULL) {
    unit = "MB";
    value = static_cast<double>(bytes) / 1e6;
  }
  std::snprintf(text, sizeof text, "%.1f %s (%llu bytes)", value, unit, static_cast<unsigned long long>(bytes));
  return text;
}

std::string TargetSummaryText(const std::string& path, const TargetIdentity& id, const std::vector<PartitionSummary>& parts) {
  std::string text = path + ": " + (id.model.empty() ? "unknown model" : id.model) + ", serial " +
                     (id.serial.empty() ? "unknown" : id.serial) + ", " + ExactSizeText(id.sizeBytes) + "\n";
  if (parts.empty()) text += "  no partitions\n";
  for (const PartitionSummary& p : parts) {
    text += "  " + p.name + "  " + ExactSizeText(p.sizeBytes);
    if (!p.type.empty()) text += "  " + p.type;
    if (!p.label.empty()) text += "  \"" + p.label + "\"";
    text += "\n";
  }
  text += "  everything on it is lost\n";
  return text;
}
