// Compressed and zipped images read through libarchive (loaded when the first one is opened): the raw
// format for a compressed stream, the zip format for a .zip, checked to hold one file.
#include "restore/archive_source.h"

#include "restore/archive_library.h"
#include "restore/restore_plan.h"

namespace {

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() > tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

class ArchiveSource : public ImageSource {
 public:
  ArchiveSource(const ArchiveLibrary& lib, archive* a, std::string name, bool zip)
      : m_lib(lib), m_archive(a), m_name(std::move(name)), m_zip(zip) {}
  ~ArchiveSource() override { m_lib.readFree(m_archive); }

  long long Read(void* buffer, std::size_t length) override {
    if (m_ended) return 0;
    const la_ssize_t n = m_lib.readData(m_archive, buffer, length);
    if (n < 0) {
      m_error = m_name + ": " + Text();
      return -1;
    }
    if (n > 0) return n;
    m_ended = true;
    if (m_zip) {
      // The image must be the zip's only file: another one would make "the image" a guess.
      archive_entry* entry = nullptr;
      for (;;) {
        const int r = m_lib.nextHeader(m_archive, &entry);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
          m_error = m_name + ": " + Text();
          return -1;
        }
        if (m_lib.entryFiletype(entry) == AE_IFDIR) continue;
        const char* other = m_lib.entryPathname(entry);  // empty, or null, for an entry without a name
        m_error = m_name + " holds more than one file (also " + (other && *other ? other : "one without a name") +
                  "): unzip it and name the image";
        return -1;
      }
    }
    return 0;
  }
  std::string Error() const override { return m_error; }

 private:
  std::string Text() const {
    const char* text = m_lib.errorString(m_archive);
    return text ? text : "cannot be read";
  }
  const ArchiveLibrary& m_lib;
  archive* m_archive;
  std::string m_name;
  bool m_zip;
  bool m_ended = false;
  std::string m_error;
};

}  // namespace

bool IsArchiveImage(const std::string& path) {
  for (const char* tail : {".xz", ".gz", ".bz2", ".zip"})
    if (EndsWith(path, tail)) return true;
  return false;
}

std::unique_ptr<ImageSource> OpenArchiveImage(const std::string& path, std::uint64_t& bytes, std::string& why) {
  bytes = kUnknownSize;
  std::string error;
  const ArchiveLibrary* lib = LoadArchiveLibrary(error);
  if (!lib) {
    why = "cannot be decompressed: " + error;
    return nullptr;
  }
  const bool zip = EndsWith(path, ".zip");
  archive* a = lib->readNew();
  if (!a) {
    why = "cannot be decompressed: libarchive has no memory";
    return nullptr;
  }
  const auto fail = [&](const char* otherwise) {
    const char* text = lib->errorString(a);
    why = text ? text : otherwise;
    lib->readFree(a);
    return nullptr;
  };
  lib->supportFilterAll(a);
  if (zip)
    lib->supportFormatZip(a);
  else
    lib->supportFormatRaw(a);
  if (lib->openFilename(a, path.c_str(), std::size_t{1} << 20) != ARCHIVE_OK) return fail("cannot be opened");
  archive_entry* entry = nullptr;
  for (;;) {
    const int r = lib->nextHeader(a, &entry);
    if (r == ARCHIVE_EOF) {
      why = zip ? "the zip holds no file" : "holds nothing";
      lib->readFree(a);
      return nullptr;
    }
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return fail("is no archive libarchive reads");
    if (!zip || lib->entryFiletype(entry) != AE_IFDIR) break;
  }
  if (zip && lib->entrySizeIsSet(entry)) bytes = static_cast<std::uint64_t>(lib->entrySize(entry));
  if (!zip && lib->filterCount(a) < 2) {
    // The raw format takes any file: one that no filter decompressed is not what its name says.
    why = "is not compressed as its name says";
    lib->readFree(a);
    return nullptr;
  }
  return std::make_unique<ArchiveSource>(*lib, a, path, zip);
}
