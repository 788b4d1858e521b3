// Compressed and zipped images read through libarchive: the raw format for a compressed stream, the zip
// format for a .zip, checked to hold one file.
#include "restore/archive_source.h"

#include <archive.h>
#include <archive_entry.h>

#include "restore/restore_plan.h"

namespace {

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() > tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

class ArchiveSource : public ImageSource {
 public:
  ArchiveSource(archive* a, std::string name, bool zip) : m_archive(a), m_name(std::move(name)), m_zip(zip) {}
  ~ArchiveSource() override { archive_read_free(m_archive); }

  long long Read(void* buffer, std::size_t length) override {
    if (m_ended) return 0;
    const la_ssize_t n = archive_read_data(m_archive, buffer, length);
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
        const int r = archive_read_next_header(m_archive, &entry);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
          m_error = m_name + ": " + Text();
          return -1;
        }
        if (archive_entry_filetype(entry) == AE_IFDIR) continue;
        m_error = m_name + " holds more than one file (also " + archive_entry_pathname(entry) + "): unzip it and name the image";
        return -1;
      }
    }
    return 0;
  }
  std::string Error() const override { return m_error; }

 private:
  std::string Text() const {
    const char* text = archive_error_string(m_archive);
    return text ? text : "cannot be read";
  }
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
  const bool zip = EndsWith(path, ".zip");
  archive* a = archive_read_new();
  archive_read_support_filter_all(a);
  if (zip)
    archive_read_support_format_zip(a);
  else
    archive_read_support_format_raw(a);
  if (archive_read_open_filename(a, path.c_str(), std::size_t{1} << 20) != ARCHIVE_OK) {
    why = archive_error_string(a) ? archive_error_string(a) : "cannot be opened";
    archive_read_free(a);
    return nullptr;
  }
  archive_entry* entry = nullptr;
  for (;;) {
    const int r = archive_read_next_header(a, &entry);
    if (r == ARCHIVE_EOF) {
      why = zip ? "the zip holds no file" : "holds nothing";
      archive_read_free(a);
      return nullptr;
    }
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      why = archive_error_string(a) ? archive_error_string(a) : "is no archive libarchive reads";
      archive_read_free(a);
      return nullptr;
    }
    if (!zip || archive_entry_filetype(entry) != AE_IFDIR) break;
  }
  if (zip && archive_entry_size_is_set(entry)) bytes = static_cast<std::uint64_t>(archive_entry_size(entry));
  if (!zip && archive_filter_count(a) < 2) {
    // The raw format takes any file: one that no filter decompressed is not what its name says.
    why = "is not compressed as its name says";
    archive_read_free(a);
    return nullptr;
  }
  return std::make_unique<ArchiveSource>(a, path, zip);
}
