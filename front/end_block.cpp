// The end-of-dump block of the command line.
#include "front/end_block.h"

#include <chrono>
#include <cstdio>

std::string EndBlock(const OutputResult& result) {
  if (!result.created) return {};
  const ImageReport& r = result.report;
  if (!result.finished) {
    return std::string(result.interrupted ? "Interrupted: " : "Not finished: ") + "the partial image is " + r.partial +
           " (" + std::to_string(result.bytes) + " bytes)\n";
  }
  const double seconds = std::chrono::duration<double>(r.end - r.start).count();
  char rate[64];
  std::snprintf(rate, sizeof(rate), "%.1f MB/s", seconds > 0 ? static_cast<double>(result.bytes) / seconds / 1e6 : 0.0);
  std::string out;
  out += "Image:   " + r.destination + "\n";
  out += "Size:    " + std::to_string(result.bytes) + " bytes\n";
  // An image in another form than one raw file: its files, form and what it takes on the medium.
  if (r.form != "raw") {
    std::string names;
    for (const ReportFile& f : r.files) names += (names.empty() ? "" : ", ") + f.name;
    out += "Files:   " + names + " (" + r.form;
    if (r.allocatedBytes) out += ", " + std::to_string(*r.allocatedBytes) + " bytes allocated";
    out += ")\n";
  }
  out += "SHA-256: " + (r.sha256.empty() ? std::string("not computed (--hash none)") : r.sha256) + "\n";
  out += "Rate:    " + std::string(rate) + "\n";
  if (result.reportWritten) out += "Report:  " + r.destination + ".json\n";
  return out;
}
