// zstd in a build without libzstd (the Windows build): the compressor and the decoder exist but refuse,
// each with the reason, so that a compressed image is never written or read as if it were something else.
#include "output/zstd_decoder.h"
#include "output/zstd_stream.h"

namespace {
constexpr const char* kAbsent = "this build of Vorsk has no zstd";
}

bool ZstdAvailable() { return false; }

ZstdStream::ZstdStream(int, int) : m_error(kAbsent) {}
ZstdStream::~ZstdStream() = default;
bool ZstdStream::Write(const std::uint8_t*, std::size_t, const Out&) { return false; }
bool ZstdStream::Finish(const Out&) { return false; }

ZstdDecoder::ZstdDecoder() : m_error(kAbsent) {}
ZstdDecoder::~ZstdDecoder() = default;
bool ZstdDecoder::Feed(const std::uint8_t*, std::size_t, const Out&) { return false; }
long long ZstdDecoder::Pull(const std::uint8_t*, std::size_t, std::size_t* used, std::uint8_t*, std::size_t) {
  if (used) *used = 0;
  return -1;
}
