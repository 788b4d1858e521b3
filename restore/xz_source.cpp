// .xz images through liblzma's multi-threaded stream decoder.
#include "restore/xz_source.h"

#include <fcntl.h>
#include <lzma.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// The decoder's threads may hold this much; a file whose blocks need more is decoded on one thread.
constexpr std::uint64_t kThreadingMemory = std::uint64_t{32} << 20;

// Owns the file descriptor and the lzma stream and releases both in its destructor; Start must
// succeed before Read is called.
class XzSource : public ImageSource {
 public:
  // Compressed input is read in blocks of 1 MiB.
  XzSource(int fd, std::string name) : m_fd(fd), m_name(std::move(name)), m_in(std::size_t{1} << 20) {}
  ~XzSource() override {
    lzma_end(&m_stream);
    ::close(m_fd);
  }

  bool Start(std::string& why) {
    lzma_mt mt{};
    // LZMA_CONCATENATED decodes several .xz streams one after another and reports the end only
    // after the last of them.
    mt.flags = LZMA_CONCATENATED;
    // Between 1 and 4 threads; hardware_concurrency giving 0 yields 1.
    mt.threads = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    mt.memlimit_threading = kThreadingMemory;
    // With no stop limit, decoding never fails for memory; only the threads are held to
    // kThreadingMemory.
    mt.memlimit_stop = UINT64_MAX;
    if (lzma_stream_decoder_mt(&m_stream, &mt) == LZMA_OK) return true;
    why = "cannot start the xz decoder";
    return false;
  }

  // Fills the caller's buffer until it is full or the stream ends, returning the bytes made. It
  // returns 0 after the end and -1 with Error set on failure. More input is read only once the
  // previous block is used up.
  long long Read(void* buffer, std::size_t length) override {
    if (m_ended || length == 0) return 0;
    m_stream.next_out = static_cast<std::uint8_t*>(buffer);
    m_stream.avail_out = length;
    for (;;) {
      if (m_stream.avail_in == 0 && !m_eof) {
        ssize_t n;
        do n = ::read(m_fd, m_in.data(), m_in.size());
        while (n < 0 && errno == EINTR);
        if (n < 0) {
          m_error = "reading " + m_name + " failed: " + std::strerror(errno);
          return -1;
        }
        // A read of 0 bytes marks the end of the file. From then on LZMA_FINISH is passed, so a
        // file cut short gives LZMA_BUF_ERROR instead of waiting for more input.
        m_eof = n == 0;
        m_stream.next_in = m_in.data();
        m_stream.avail_in = static_cast<std::size_t>(n);
      }
      const lzma_ret ret = lzma_code(&m_stream, m_eof ? LZMA_FINISH : LZMA_RUN);
      const std::size_t made = length - m_stream.avail_out;
      if (ret == LZMA_STREAM_END) {
        m_ended = true;
        return static_cast<long long>(made);
      }
      if (ret != LZMA_OK) {
        m_error = m_name + (ret == LZMA_FORMAT_ERROR ? " is not an xz file"
                            : ret == LZMA_BUF_ERROR  ? " ends before its xz stream does"
                            : ret == LZMA_MEM_ERROR  ? ": out of memory while decompressing"
                                                     : " is corrupt (xz error " + std::to_string(ret) + ")");
        return -1;
      }
      // LZMA_OK with room still left in the output goes round again, to read more input or let the
      // decoder give more.
      if (m_stream.avail_out == 0) return static_cast<long long>(made);
    }
  }
  std::string Error() const override { return m_error; }

 private:
  int m_fd;
  std::string m_name;
  std::vector<std::uint8_t> m_in;
  lzma_stream m_stream = LZMA_STREAM_INIT;
  bool m_eof = false, m_ended = false;
  std::string m_error;
};

}  // namespace

std::unique_ptr<ImageSource> OpenXzImage(const std::string& path, std::string& why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    why = std::strerror(errno);
    return nullptr;
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  auto source = std::make_unique<XzSource>(fd, path);
  // When Start fails, the source is destroyed here, which ends the stream and closes the
  // descriptor.
  if (!source->Start(why)) return nullptr;
  return source;
}
