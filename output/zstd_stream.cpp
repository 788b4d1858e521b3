// The zstd compressor: ZSTD_compressStream2 over a reusable output buffer.
#include "output/zstd_stream.h"

#include <zstd.h>

namespace {
// The input each worker compresses at a time. libzstd's own choice at the low levels is four windows
// (8 MiB at level 3), and it holds the input and output of several such jobs at once: a dump of
// incompressible data peaked at 123 MiB. Jobs of 2 MiB keep it near 43 MiB, and the stream grows by
// less than 0.01%. At the high levels libzstd raises it to what a job's overlap with the one before needs.
constexpr int kJobBytes = 2 << 20;
// Compressed bytes are passed on in pieces of about this size, as the copy writes its blocks: each write
// of the host waits for the one before it to reach the medium, so the output of libzstd's own size
// (128 KiB) cost a dump of random data four times the time of `dd | zstd`.
constexpr std::size_t kOutBytes = 8 << 20;
}  // namespace

bool ZstdAvailable() { return true; }

ZstdStream::ZstdStream(int level, int workers) : m_cctx(ZSTD_createCCtx()), m_out(kOutBytes) {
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
  // libzstd writes straight into the held buffer, which is passed on once it has less room left than one
  // call of libzstd may fill, and at the end of the frame.
  const std::size_t room = ZSTD_CStreamOutSize();
  for (;;) {
    ZSTD_outBuffer o{m_out.data(), m_out.size(), m_held};
    const size_t left = ZSTD_compressStream2(m_cctx, &o, &in, end ? ZSTD_e_end : ZSTD_e_continue);
    if (ZSTD_isError(left)) {
      m_error = ZSTD_getErrorName(left);
      return false;
    }
    m_held = o.pos;
    const bool frameDone = end && left == 0;
    if (m_held != 0 && (frameDone || m_out.size() - m_held < room)) {
      const std::size_t ready = m_held;
      m_held = 0;
      if (!out(m_out.data(), ready)) return false;
    }
    // Without `end`, done once the input is taken; with it, once the frame is complete and passed on.
    if (end ? frameDone : in.pos == in.size) return true;
  }
}
