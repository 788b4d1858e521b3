// The downloaded forms (.xz, .gz, .bz2, .zip) where the build has no decompressing library: recognised by
// name and refused with the reason, so that no such file is written to a drive as it is.
#include "restore/archive_source.h"
#include "restore/xz_source.h"

namespace {

const char* const kNotHere = "is compressed, and this build does not decompress .xz, .gz, .bz2 or .zip images: "
                             "decompress it first and restore the image inside";

}  // namespace

bool IsArchiveImage(const std::string& path) {
  for (const std::string tail : {".xz", ".gz", ".bz2", ".zip"})
    if (path.size() > tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0) return true;
  return false;
}

std::unique_ptr<ImageSource> OpenArchiveImage(const std::string&, std::uint64_t&, std::string& why) {
  why = kNotHere;
  return nullptr;
}

std::unique_ptr<ImageSource> OpenXzImage(const std::string&, std::string& why) {
  why = kNotHere;
  return nullptr;
}
