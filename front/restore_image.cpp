// The image of a restore and what lies beside it.
#include "front/restore_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "front/image_stream.h"
#include "restore/archive_source.h"
#include "restore/restore_plan.h"
#include "restore/xz_source.h"

namespace {

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() > tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string Without(const std::string& s, const std::string& tail) { return EndsWith(s, tail) ? s.substr(0, s.size() - tail.size()) : s; }

// The files of a plain, sparse or split image, one after the other, read through the page cache with the
// kernel reading ahead: the restore's reader then rarely waits for the disk. The holes of a sparse file
// are made zeros here, not read: reading a hole makes the kernel fill a fresh page of its cache with zeros
// for every 4 KiB and copy it, which cost a mostly empty image more than its data.
class FilesSource : public ImageSource {
 public:
  explicit FilesSource(std::vector<std::string> files) : m_files(std::move(files)) {}
  ~FilesSource() override {
    if (m_fd >= 0) ::close(m_fd);
  }
  long long Read(void* buffer, std::size_t length) override {
    if (length == 0) return 0;
    while (m_index < m_files.size()) {
      if (m_fd < 0) {
        m_fd = ::open(m_files[m_index].c_str(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0) {
          m_error = "cannot read " + m_files[m_index] + ": " + std::strerror(errno);
          return -1;
        }
        ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        m_at = 0;
        m_holes = HasHoles(m_fd, m_end);
      }
      if (m_holes) length = ZerosOrData(buffer, length);
      if (length == 0) continue;  // a hole ended this file
      if (m_zeros) {
        m_zeros = false;
        return static_cast<long long>(length);
      }
      ssize_t n;
      do n = ::read(m_fd, buffer, length);
      while (n < 0 && errno == EINTR);
      if (n < 0) {
        m_error = "reading " + m_files[m_index] + " failed: " + std::strerror(errno);
        return -1;
      }
      if (n > 0) {
        m_at += static_cast<std::uint64_t>(n);
        return n;
      }
      ::close(m_fd);
      m_fd = -1;
      ++m_index;
    }
    return 0;
  }
  std::string Error() const override { return m_error; }

 private:
  // A regular file whose blocks take less room than its size: one with holes. Its size in `end`.
  static bool HasHoles(int fd, std::uint64_t& end) {
#ifdef SEEK_DATA
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    end = static_cast<std::uint64_t>(st.st_size);
    return static_cast<std::uint64_t>(st.st_blocks) * 512 < end;
#else
    (void)fd;
    end = 0;
    return false;
#endif
  }

  // At a hole: fills up to `length` bytes of `buffer` with zeros, moves past them, sets m_zeros and returns
  // how many (0 when the hole ran to the file's end, which is then closed). In data: the bytes up to the
  // next hole, at most `length`, for read() to read. Where the file cannot tell, `length` unchanged.
  std::size_t ZerosOrData(void* buffer, std::size_t length) {
#ifdef SEEK_DATA
    const off_t at = static_cast<off_t>(m_at);
    off_t data = ::lseek(m_fd, at, SEEK_DATA);
    if (data < 0 && errno == ENXIO) data = static_cast<off_t>(m_end);  // a hole to the end
    if (data < 0) {
      m_holes = false;
      ::lseek(m_fd, at, SEEK_SET);
      return length;
    }
    if (data > at) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, static_cast<std::uint64_t>(data - at)));
      if (n == 0 || m_at >= m_end) {
        ::close(m_fd);
        m_fd = -1;
        ++m_index;
        return 0;
      }
      std::memset(buffer, 0, n);
      m_at += n;
      m_zeros = true;
      return n;
    }
    const off_t hole = ::lseek(m_fd, at, SEEK_HOLE);
    ::lseek(m_fd, at, SEEK_SET);
    if (hole > at) length = static_cast<std::size_t>(std::min<std::uint64_t>(length, static_cast<std::uint64_t>(hole - at)));
    return length;
#else
    (void)buffer;
    return length;
#endif
  }

  std::vector<std::string> m_files;
  std::size_t m_index = 0;
  int m_fd = -1;
  std::uint64_t m_at = 0, m_end = 0;  // the position in the open file and its size
  bool m_holes = false;               // the open file has holes and tells where
  bool m_zeros = false;               // the last ZerosOrData made zeros
  std::string m_error;
};

class StreamSource : public ImageSource {
 public:
  long long Read(void* buffer, std::size_t length) override { return stream.Read(buffer, length); }
  std::string Error() const override { return stream.Error(); }
  ImageStream stream;
};

std::string FileText(const std::string& path, bool& exists) {
  std::ifstream in(path, std::ios::binary);
  exists = static_cast<bool>(in);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool IsHexDigest(const std::string& s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

bool FindRestoreImage(const std::string& path, RestoreImage& image, std::string& why) {
  image = {};
  image.path = path;
  image.bytes = image.reportBytes = kUnknownSize;
  // The name the files beside it go by: without the compression's extension.
  std::string base = path;
  if (IsArchiveImage(path)) {
    for (const char* tail : {".xz", ".gz", ".bz2", ".zip"}) base = Without(base, tail);
    std::uint64_t bytes = kUnknownSize;
    if (!OpenArchiveImage(path, bytes, why)) {
      why = path + " " + why;
      return false;
    }
    image.files = {path};
    image.bytes = bytes;
    image.form = EndsWith(path, ".xz") ? "xz" : EndsWith(path, ".gz") ? "gzip" : EndsWith(path, ".bz2") ? "bzip2" : "zip";
    // xz on liblzma's threads; the other forms through libarchive.
    image.open = [path](std::string& reason) {
      std::uint64_t ignored = 0;
      return EndsWith(path, ".xz") ? OpenXzImage(path, reason) : OpenArchiveImage(path, ignored, reason);
    };
  } else {
    base = Without(path, ".zst");
    ImageStream probe;
    if (!probe.Open(path, why)) {
      why = "cannot read " + path + ": " + why;
      return false;
    }
    image.files = probe.Files().files;
    const bool compressed = probe.Files().kind == ImageFormKind::Compressed;
    image.form = compressed ? "zstd" : probe.Files().kind == ImageFormKind::Split ? "pieces" : "raw";
    if (!compressed) {
      probe.Size(image.bytes);
      image.open = [files = image.files](std::string&) -> std::unique_ptr<ImageSource> {
        return std::make_unique<FilesSource>(files);
      };
    } else {
      image.open = [path](std::string& reason) -> std::unique_ptr<ImageSource> {
        auto source = std::make_unique<StreamSource>();
        if (!source->stream.Open(path, reason)) return nullptr;
        return source;
      };
    }
  }
  bool exists = false;
  const std::string report = FileText(base + ".json", exists);
  if (exists) {
    nlohmann::json json = nlohmann::json::parse(report, nullptr, false);  // not const: a key the file lacks reads as null
    if (json.is_object() && json["byteCount"].is_number_unsigned()) {
      image.reportBytes = json["byteCount"].get<std::uint64_t>();
      if (json["sha256"].is_string() && IsHexDigest(json["sha256"].get<std::string>())) image.sha256 = json["sha256"].get<std::string>();
      image.promisedBy = base + ".json";
    }
  }
  if (image.sha256.empty()) {
    // A checksum file in sha256sum's format whose one line names the image.
    const std::string sums = FileText(base + ".sha256", exists);
    if (exists) {
      const std::string digest = sums.substr(0, sums.find_first_of(" \t\n"));
      if (IsHexDigest(digest)) {
        image.sha256 = digest;
        image.promisedBy = base + ".sha256";
      }
    }
  }
  if (image.reportBytes != kUnknownSize && image.bytes != kUnknownSize && image.reportBytes != image.bytes) {
    why = path + " holds " + std::to_string(image.bytes) + " bytes, its report " + image.promisedBy + " says " +
          std::to_string(image.reportBytes);
    return false;
  }
  if (image.bytes == kUnknownSize) image.bytes = image.reportBytes;
  const std::string mapText = FileText(base + ".bmap", exists);
  if (exists) {
    BlockMapFile file;
    std::string error;
    if (!ParseBlockMap(mapText, file, error)) {
      why = base + ".bmap: " + error;
      return false;
    }
    const BlockMap map = BlockMapBytes(file);
    if (image.bytes != kUnknownSize && map.imageBytes != image.bytes) {
      why = base + ".bmap describes " + std::to_string(map.imageBytes) + " bytes, the image holds " + std::to_string(image.bytes);
      return false;
    }
    image.bytes = map.imageBytes;
    image.map = map;
    image.mapFile = base + ".bmap";
  }
  return true;
}
