// A zstd compressor for one stream: bytes in, a standard zstd frame out, compressed by libzstd's own workers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ZSTD_CCtx_s;

// Whether this build compresses at all: one without libzstd (the Windows build) refuses --compress.
bool ZstdAvailable();

class ZstdStream {
 public:
  // Receives compressed bytes; returns false to stop (the stream then fails).
  using Out = std::function<bool(const std::uint8_t* data, std::size_t n)>;

  // `workers` threads of libzstd compress beside the caller (0: in the caller's thread).
  ZstdStream(int level, int workers);
  ~ZstdStream();
  ZstdStream(const ZstdStream&) = delete;
  ZstdStream& operator=(const ZstdStream&) = delete;

  // Takes `n` bytes; compressed output is passed on in pieces of several MiB, as they fill. False on a
  // libzstd error (Error() says which) or when `out` refuses.
  bool Write(const std::uint8_t* data, std::size_t n, const Out& out);
  // Ends the frame: waits for the workers and passes on the rest, every byte held included.
  bool Finish(const Out& out);
  const std::string& Error() const { return m_error; }

 private:
  bool Drive(const std::uint8_t* data, std::size_t n, bool end, const Out& out);

  ZSTD_CCtx_s* m_cctx = nullptr;
  std::vector<std::uint8_t> m_out;
  std::size_t m_held = 0;  // compressed bytes in m_out not yet passed on
  std::string m_error;
};
