// A zstd decompressor for one stream: compressed bytes in, the original bytes out in pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ZSTD_DCtx_s;

class ZstdDecoder {
 public:
  using Out = std::function<bool(const std::uint8_t* data, std::size_t n)>;

  ZstdDecoder();
  ~ZstdDecoder();
  ZstdDecoder(const ZstdDecoder&) = delete;
  ZstdDecoder& operator=(const ZstdDecoder&) = delete;

  // Decompresses `n` more input bytes. False on corrupt input (Error() says why) or when `out` refuses.
  bool Feed(const std::uint8_t* data, std::size_t n, const Out& out);
  // The same, pulled: decompresses from `data` (`*used` receives how much of it was taken) into `out`, at
  // most `room` bytes. The bytes made, or -1 on corrupt input. 0 with input left cannot happen.
  long long Pull(const std::uint8_t* data, std::size_t n, std::size_t* used, std::uint8_t* out, std::size_t room);
  // True when the input so far ended exactly at the end of a frame: a stream cut short is not complete.
  bool Complete() const { return m_frameDone; }
  const std::string& Error() const { return m_error; }

 private:
  ZSTD_DCtx_s* m_dctx = nullptr;
  std::vector<std::uint8_t> m_out;
  bool m_frameDone = false;
  std::string m_error;
};
