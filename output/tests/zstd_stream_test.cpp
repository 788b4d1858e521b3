// The zstd stream writer and reader: round trips, the zstd tool's view, damaged streams.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "output/zstd_decoder.h"
#include "output/zstd_stream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Random bytes with long zero runs between them, as a card's image looks.
Bytes CardLike(std::size_t n) {
  // Each 1 MiB begins with 256 KiB of random bytes and ends with 768 KiB of zeros; the fixed seed
  // makes the same n give the same bytes on every call.
  Bytes b(n, 0);
  std::mt19937 rng(13);
  for (std::size_t i = 0; i < n; i += 1 << 20) {
    for (std::size_t j = i; j < std::min(n, i + (1 << 18)); ++j) b[j] = static_cast<std::uint8_t>(rng());
  }
  return b;
}

// Feeds the data in Writes of `chunk` bytes, the last one shorter, then Finish; a failed call
// records a test failure with Error() but the bytes gathered so far are still returned.
Bytes Compress(const Bytes& data, int level, int workers, std::size_t chunk) {
  ZstdStream z(level, workers);
  Bytes out;
  const ZstdStream::Out sink = [&](const std::uint8_t* d, std::size_t n) {
    out.insert(out.end(), d, d + n);
    return true;
  };
  for (std::size_t at = 0; at < data.size(); at += chunk) {
    EXPECT_TRUE(z.Write(data.data() + at, std::min(chunk, data.size() - at), sink)) << z.Error();
  }
  EXPECT_TRUE(z.Finish(sink)) << z.Error();
  return out;
}

// The whole stream goes in one Feed; the return says whether decoding met no error, and `complete`
// whether the stream ended where a frame ends, which a cut stream does not.
bool Decompress(const Bytes& compressed, Bytes& out, std::string& error, bool& complete) {
  ZstdDecoder d;
  out.clear();
  const bool ok = d.Feed(compressed.data(), compressed.size(), [&](const std::uint8_t* p, std::size_t n) {
    out.insert(out.end(), p, p + n);
    return true;
  });
  error = d.Error();
  complete = d.Complete();
  return ok;
}

TEST(ZstdStream, RoundTripsWithAndWithoutWorkers) {
  const Bytes data = CardLike(5 << 20);
  struct Case {
    const char* name;
    int level, workers;
    std::size_t chunk;
  };
  const Case cases[] = {
      {"level 3, two workers, 8 MiB writes", 3, 2, 8 << 20},
      {"level 3, two workers, 512-byte writes", 3, 2, 512},
      {"level 1, in the caller's thread, odd writes", 1, 0, 77777},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes compressed = Compress(data, c.level, c.workers, c.chunk);
    // Only a quarter of card-like data is random, so a result under a third shows that the zero
    // runs were compressed.
    EXPECT_LT(compressed.size(), data.size() / 3);
    Bytes back;
    std::string error;
    bool complete = false;
    ASSERT_TRUE(Decompress(compressed, back, error, complete)) << error;
    EXPECT_TRUE(complete);
    EXPECT_TRUE(back == data);
  }
}

// Random (incompressible), zero and card-like data, of sizes around a worker's job (2 MiB) and past the
// compressed bytes held before they are passed on (8 MiB): each decompresses to what went in, and reaches
// the next stage in a few large pieces, not in libzstd's 128 KiB ones (each a write of its own).
TEST(ZstdStream, EveryKindAndSizeRoundTripsInLargePieces) {
  std::mt19937 rng(7);
  Bytes random(17 * (1 << 20) + 3);
  for (auto& b : random) b = static_cast<std::uint8_t>(rng());
  const Bytes zeros(random.size(), 0);
  const Bytes mixed = CardLike(random.size());
  const struct {
    const char* name;
    const Bytes& source;
  } kinds[] = {{"random", random}, {"zeros", zeros}, {"card-like", mixed}};
  // One byte under, at and over a 2 MiB job, and 17 MiB + 3, which passes the 8 MiB of held bytes
  // twice.
  const std::size_t sizes[] = {(2 << 20) - 1, 2 << 20, (2 << 20) + 1, random.size()};
  for (const auto& kind : kinds) {
    for (const std::size_t size : sizes) {
      SCOPED_TRACE(std::string(kind.name) + ", " + std::to_string(size) + " bytes");
      const Bytes data(kind.source.begin(), kind.source.begin() + static_cast<std::ptrdiff_t>(size));
      ZstdStream z(3, 2);
      Bytes compressed;
      std::vector<std::size_t> pieces;
      const ZstdStream::Out sink = [&](const std::uint8_t* d, std::size_t n) {
        compressed.insert(compressed.end(), d, d + n);
        pieces.push_back(n);
        return true;
      };
      for (std::size_t at = 0; at < data.size(); at += 8 << 20)
        ASSERT_TRUE(z.Write(data.data() + at, std::min<std::size_t>(8 << 20, data.size() - at), sink)) << z.Error();
      ASSERT_TRUE(z.Finish(sink)) << z.Error();
      // Every piece but the last must be at least 7 MiB; the last may be any size.
      for (std::size_t i = 0; i + 1 < pieces.size(); ++i)
        EXPECT_GE(pieces[i], (8u << 20) - (1u << 20)) << "piece " << i << " of " << pieces.size();
      // With all pieces but one at least 7 MiB, their count cannot pass size / 7 MiB + 1.
      EXPECT_LE(pieces.size(), compressed.size() / (7u << 20) + 1);
      Bytes back;
      std::string error;
      bool complete = false;
      ASSERT_TRUE(Decompress(compressed, back, error, complete)) << error;
      EXPECT_TRUE(complete);
      EXPECT_TRUE(back == data) << "the stream decompresses to other bytes";
    }
  }
}

TEST(ZstdStream, AnEmptyStreamIsAFrameOfNothing) {
  // With no data the Write loop never runs, so only Finish reaches the sink.
  const Bytes compressed = Compress({}, 3, 2, 1);
  EXPECT_FALSE(compressed.empty());
  // `back` starts with one byte, so an empty result shows that Decompress cleared it.
  Bytes back{1};
  std::string error;
  bool complete = false;
  ASSERT_TRUE(Decompress(compressed, back, error, complete)) << error;
  EXPECT_TRUE(complete);
  EXPECT_TRUE(back.empty());
}

TEST(ZstdStream, TheZstdToolReadsIt) {
  if (std::system("zstd --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no zstd tool";
  const Bytes data = CardLike(3 << 20);
  const Bytes compressed = Compress(data, 3, 2, 1 << 20);
  // The process id keeps runs side by side from sharing file names.
  const std::string base = testing::TempDir() + "vorsk_zstd_tool_" + std::to_string(::getpid());
  std::ofstream(base + ".zst", std::ios::binary).write(reinterpret_cast<const char*>(compressed.data()),
                                                        static_cast<std::streamsize>(compressed.size()));
  // -f overwrites a file left by an earlier run; -q keeps the tool quiet.
  ASSERT_EQ(std::system(("zstd -q -d -f '" + base + ".zst' -o '" + base + "'").c_str()), 0);
  std::ifstream in(base, std::ios::binary);
  const Bytes back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(back == data);
  std::remove(base.c_str());
  std::remove((base + ".zst").c_str());
}

TEST(ZstdDecoder, TellsDamagedStreams) {
  // Zero workers: the stream is compressed in the calling thread.
  const Bytes compressed = Compress(CardLike(2 << 20), 3, 0, 1 << 20);
  Bytes back;
  std::string error;
  bool complete = true;

  // Half the stream ends before the frame does.
  const Bytes cut(compressed.begin(), compressed.begin() + static_cast<long>(compressed.size() / 2));
  EXPECT_TRUE(Decompress(cut, back, error, complete)) << "a cut stream is not corrupt so far";
  EXPECT_FALSE(complete) << "but it is not complete";

  Bytes changed = compressed;
  // One flipped bit may make the decoder fail, stop short, or give other bytes; the check only
  // rules out a clean, complete result equal to the input.
  changed[changed.size() / 2] ^= 0x40;
  EXPECT_FALSE(Decompress(changed, back, error, complete) && complete && back == CardLike(2 << 20));

  const Bytes notZstd(1000, 'x');
  // Bytes that are no zstd frame must fail at once and leave an error text.
  EXPECT_FALSE(Decompress(notZstd, back, error, complete));
  EXPECT_FALSE(error.empty());
}

}  // namespace
