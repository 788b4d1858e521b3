// The zstd decompressor: ZSTD_decompressStream over a reusable output buffer.
#include "output/zstd_decoder.h"

#include <zstd.h>

ZstdDecoder::ZstdDecoder() : m_dctx(ZSTD_createDCtx()), m_out(ZSTD_DStreamOutSize()) {
  if (!m_dctx) m_error = "cannot allocate the zstd decompressor";
}

ZstdDecoder::~ZstdDecoder() { ZSTD_freeDCtx(m_dctx); }

long long ZstdDecoder::Pull(const std::uint8_t* data, std::size_t n, std::size_t* used, std::uint8_t* out,
                           std::size_t room) {
  *used = 0;
  if (!m_dctx) return -1;
  ZSTD_inBuffer in{data, n, 0};
  ZSTD_outBuffer o{out, room, 0};
  const size_t r = ZSTD_decompressStream(m_dctx, &o, &in);
  if (ZSTD_isError(r)) {
    m_error = ZSTD_getErrorName(r);
    return -1;
  }
  if (in.pos != 0 || o.pos != 0) m_frameDone = r == 0;
  *used = in.pos;
  return static_cast<long long>(o.pos);
}

bool ZstdDecoder::Feed(const std::uint8_t* data, std::size_t n, const Out& out) {
  if (!m_dctx) return false;
  ZSTD_inBuffer in{data, n, 0};
  // Loop while input is left, and once more while the output buffer came back full (more may be held).
  for (bool full = true; in.pos < in.size || full;) {
    ZSTD_outBuffer o{m_out.data(), m_out.size(), 0};
    const size_t before = in.pos;
    const size_t r = ZSTD_decompressStream(m_dctx, &o, &in);
    if (ZSTD_isError(r)) {
      m_error = ZSTD_getErrorName(r);
      return false;
    }
    // A call that moved nothing says nothing about the frame (after its end it would announce the next).
    if (in.pos != before || o.pos != 0) m_frameDone = r == 0;
    if (o.pos != 0 && !out(m_out.data(), o.pos)) return false;
    full = o.pos == o.size;
    if (in.pos == in.size && !full) break;
  }
  return true;
}
