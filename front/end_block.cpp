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
  // Where the image is: its one file (a compressed image's is IMAGE.zst), or its pieces.
  const std::size_t cut = r.destination.find_last_of("/\\");
  const std::string folder = cut == std::string::npos ? std::string() : r.destination.substr(0, cut + 1);
  std::string where = r.destination;
  if (r.files.size() == 1) where = folder + r.files.front().name;
  if (r.files.size() > 1)
    where = folder + r.files.front().name + " to " + r.files.back().name + " (" + std::to_string(r.files.size()) +
            " pieces)";
  std::string out;
  out += "Image:   " + where + "\n";
  out += "Size:    " + std::to_string(result.bytes) + " bytes\n";
  // An image in another form than one raw file: its files, form and what it takes on the medium.
  if (r.form != "raw") {
    std::string names;
    for (const ReportFile& f : r.files) names += (names.empty() ? "" : ", ") + f.name;
    out += "Files:   " + names + " (" + r.form;
    if (r.allocatedBytes) out += ", " + std::to_string(*r.allocatedBytes) + " bytes allocated";
    out += ")\n";
  }
  // The SHA-256 of the copied sectors; where the files on disk hash otherwise (compressed, pieces), each
  // file's as the checksum file lists it, so that either can be checked by hand.
  bool filesDiffer = r.files.size() > 1;
  for (const ReportFile& f : r.files) filesDiffer = filesDiffer || (!f.sha256.empty() && f.sha256 != r.sha256);
  if (r.sha256.empty()) {
    out += "SHA-256: not computed (--hash none)\n";
  } else if (!filesDiffer) {
    out += "SHA-256: " + r.sha256 + "\n";
  } else {
    out += "SHA-256: " + r.sha256 + " (the copied sectors)\n";
    for (const ReportFile& f : r.files) {
      if (!f.sha256.empty()) out += "         " + f.sha256 + "  " + f.name + "\n";
    }
  }
  out += "Rate:    " + std::string(rate) + "\n";
  if (result.reportWritten) out += "Report:  " + r.destination + ".json\n";
  return out;
}
