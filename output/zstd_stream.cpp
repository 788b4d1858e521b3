// The zstd compressor: ZSTD_compressStream2 over a reusable output buffer.
#include "output/zstd_stream.h"

#include <zstd.h>

namespace {
// The input each worker compresses at a time. libzstd's own choice at the low levels is four windows
// (8 MiB at level 3), and it holds the input and output of several such jobs at once: a dump of
// incompressible data peaked at 123 MiB. Jobs of 2 MiB keep it near 43 MiB, and the stream grows by
// less than 0.01%. At the high levels libzstd raises it to what a job's overlap with the one before needs.
constexpr int kJobBytes = 2 << 20;
}  // namespace

bool ZstdAvailable() { return true; }

ZstdStream::ZstdStream(int level, int workers) : m_cctx(ZSTD_createCCtx()), m_out(ZSTD_CStreamOutSize()) {
  if (!m_cctx) {
    m_error = "cannot allocate the zstd compressor";
    return;
  }
  ZSTD_CCtx_setParameter(m_cctx, ZSTD_c_compressionLevel, level);
  ZSTD_CCtx_setParameter(m_cctx, ZSTD_c_checksumFlag, 1);
  if (workers > 0) {
    // A libzstd built without threads refuses workers (and their job size): it then compresses in this thread.
    if (!ZSTD_isError(ZSTD_CCtx_setParameter(m_cctx, ZSTD_c_nbWorkers, workers)))
      ZSTD_CCtx_setParameter(m_cctx, ZSTD_c_jobSize, kJobBytes);
  }
}

ZstdStream::~ZstdStream() { ZSTD_freeCCtx(m_cctx); }

bool ZstdStream::Write(const std::uint8_t* data, std::size_t n, const Out& out) {
  return Drive(data, n, false, out);
}

bool ZstdStream::Finish(const Out& out) { return Drive(nullptr, 0, true, out); }

bool ZstdStream::Drive(const std::uint8_t* data, std::size_t n, bool end, const Out& out) {
  if (!m_cctx) return false;
  ZSTD_inBuffer in{data, n, 0};
  for (;;) {
    ZSTD_outBuffer o{m_out.data(), m_out.size(), 0};
    const size_t left = ZSTD_compressStream2(m_cctx, &o, &in, end ? ZSTD_e_end : ZSTD_e_continue);
    if (ZSTD_isError(left)) {
      m_error = ZSTD_getErrorName(left);
      return false;
    }
    if (o.pos != 0 && !out(m_out.data(), o.pos)) return false;
    // Without `end`, done once the input is taken; with it, once the frame is complete.
    if (end ? left == 0 : in.pos == in.size) return true;
  }
}
