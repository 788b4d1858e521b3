// Finding and streaming the files of an image: one file, a zstd stream, or a set of pieces.
#include "output/image_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "output/piece_names.h"
#include "output/zstd_decoder.h"

namespace {

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads one file's bytes into `out`.
bool StreamFile(const std::string& path, std::vector<std::uint8_t>& buffer,
                const std::function<bool(const std::uint8_t*, std::size_t)>& out, std::string& error) {
  Fd f;
  f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st {};
  if (f.fd < 0 || ::fstat(f.fd, &st) != 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
    error = path + " is not a regular file or block device";
    return false;
  }
  ::fdatasync(f.fd);  // dirty pages cannot be dropped
  ::posix_fadvise(f.fd, 0, 0, POSIX_FADV_DONTNEED);
  ::posix_fadvise(f.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  for (;;) {
    const ssize_t n = ::read(f.fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "reading " + path + " failed: " + std::strerror(errno);
      return false;
    }
    if (n == 0) return true;
    if (!out(buffer.data(), static_cast<std::size_t>(n))) return false;
  }
}

}  // namespace

bool FindImageFiles(const std::string& path, ImageFiles& found, std::string& error) {
  found = {};
  if (Exists(path)) {
    found.kind = EndsWith(path, ".zst") ? ImageFormKind::Compressed : ImageFormKind::Plain;
    found.files.push_back(path);
    return true;
  }
  if (Exists(path + ".zst")) {
    found.kind = ImageFormKind::Compressed;
    found.files.push_back(path + ".zst");
    return true;
  }
  for (const bool compressed : {false, true}) {
    const std::string base = compressed ? path + ".zst" : path;
    for (std::uint64_t i = 0; Exists(PieceName(base, i)); ++i) found.files.push_back(PieceName(base, i));
    if (!found.files.empty()) {
      found.kind = compressed ? ImageFormKind::Compressed : ImageFormKind::Split;
      return true;
    }
  }
  error = "no image " + path + " (nor " + path + ".zst, nor pieces " + PieceName(path, 0) + " or " +
          PieceName(path + ".zst", 0) + ", ...)";
  return false;
}

bool StreamImage(const ImageFiles& image, const std::function<bool(const std::uint8_t*, std::size_t)>& out,
                 std::string& error) {
  std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
  if (image.kind != ImageFormKind::Compressed) {
    for (const std::string& file : image.files) {
      if (!StreamFile(file, buffer, out, error)) return false;
    }
    return true;
  }
  auto decoder = std::make_unique<ZstdDecoder>();
  bool refused = false;
  const auto feed = [&](const std::uint8_t* data, std::size_t n) {
    if (decoder->Feed(data, n, [&](const std::uint8_t* d, std::size_t m) { return (refused = !out(d, m)) == false; }))
      return true;
    if (!refused) error = image.files.front() + " is not a valid zstd stream: " + decoder->Error();
    return false;
  };
  for (const std::string& file : image.files) {
    if (!StreamFile(file, buffer, feed, error)) return false;
  }
  if (!decoder->Complete()) {
    error = image.files.front() + " ends before its zstd stream does";
    return false;
  }
  return true;
}
