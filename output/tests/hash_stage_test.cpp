// The hashing stage: the digest is the SHA-256 of exactly the bytes given, in order, whatever the lengths
// of the writes, however slow the next stage, and although the caller reuses its buffer at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "output/hash_stage.h"
#include "output/sha256.h"

namespace {

// The next stage: keeps every byte, taking `delay` for each write; fails the write numbered `failAt`.
class KeepingStage : public OutputStage {
 public:
  KeepingStage(std::string& kept, std::chrono::microseconds delay, int failAt) : m_kept(kept), m_delay(delay), m_failAt(failAt) {}
  BOOL Write(const BYTE* bytes, DWORD length, DWORD* written, StageError&) override {
    std::this_thread::sleep_for(m_delay);
    if (++m_writes == m_failAt) {
      *written = 0;
      return 0;
    }
    m_kept.append(reinterpret_cast<const char*>(bytes), length);
    *written = length;
    return 1;
  }
  BOOL Finish(StageError&) override { return 1; }

 private:
  std::string& m_kept;
  std::chrono::microseconds m_delay;
  int m_failAt;
  int m_writes = 0;
};

}  // namespace

TEST(HashStage, DigestsExactlyTheBytesGivenWhileTheCallerReusesItsBuffer) {
  constexpr DWORD kSlice = HashWorker::kSliceBytes;
  constexpr DWORD kBlock = 8u << 20;  // the dialog's largest block
  constexpr std::size_t kSmallRing = 1u << 20;
  const auto none = std::chrono::microseconds(0);
  struct Case {
    const char* name;
    std::vector<DWORD> lengths;
    std::chrono::microseconds delay;  // of each write in the next stage: 0 leaves the worker behind
    std::size_t ring = HashWorker::kRingBytes;
    unsigned zeros = 0;  // bit i set: write i is all zeros (the worker owes them, unread)
  } cases[] = {
      {"one byte", {1}, none},
      {"8 MiB blocks, instant writes", {kBlock, kBlock, kBlock}, none},
      {"8 MiB blocks, slow writes", {kBlock, kBlock}, std::chrono::microseconds(20000)},
      {"odd lengths, across slices", {1, kSlice - 1, kSlice + 1, 3, (1u << 20) + 7, 512}, none},
      {"odd lengths, slow writes", {kSlice + 1, 5, (3u << 20) + 1}, std::chrono::microseconds(3000)},
      {"small blocks right behind large ones", {4u << 20, 1, 4u << 20, 512, 4u << 20, 3}, none},
      {"nothing", {}, none},
      // Around the inline limit, a slice, a block and the ring.
      {"just under and at the inline limit", {65535, 65536, 65535, 65537}, none},
      {"whole slices and one byte more", {kSlice, 2 * kSlice, kSlice + 1}, std::chrono::microseconds(1000)},
      {"blocks around the ring's size, instant writes",
       {kBlock - 1, kBlock, kBlock + 1, 2 * kBlock, 2 * kBlock + 1, 512}, none},
      {"a short last block", {kBlock, kBlock, kBlock, 3 * 512}, none},
      // A small ring fills at once: the caller waits for room, and the ring wraps at odd places.
      {"small ring: 8 MiB blocks, instant writes", {kBlock, kBlock, kBlock}, none, kSmallRing},
      {"small ring: around its size", {kSmallRing - 1, kSmallRing, kSmallRing + 1, 3 * kSmallRing + 5}, none, kSmallRing},
      {"small ring: small blocks queued behind a full ring", {kBlock, 512, 1, 65535, kBlock, 7}, none, kSmallRing},
      {"small ring: slow writes", {kBlock, kSlice + 3, kBlock}, std::chrono::microseconds(2000), kSmallRing},
      {"ring of an odd size, smaller than a slice", {kBlock, kSlice + 1, 100000, 3}, none, 100003},
      {"ring of one byte", {kSlice + 1, 70000, 5}, none, 1},
  };
  std::mt19937 random(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string kept, digest, given;
    {
      HashStage stage(std::make_unique<KeepingStage>(kept, c.delay, 0), digest, {}, c.ring);
      std::vector<BYTE> buffer;
      StageError error;
      for (std::size_t i = 0; i < c.lengths.size(); ++i) {
        const DWORD length = c.lengths[i];
        buffer.resize(length);
        if ((c.zeros >> i) & 1) {
          std::fill(buffer.begin(), buffer.end(), BYTE{0});
        } else {
          for (std::size_t at = 0; at < length; at += 4) {
            const std::uint32_t word = static_cast<std::uint32_t>(random());
            std::memcpy(buffer.data() + at, &word, std::min<std::size_t>(4, length - at));
          }
        }
        given.append(reinterpret_cast<const char*>(buffer.data()), length);
        DWORD written = 0;
        ASSERT_TRUE(stage.Write(buffer.data(), length, &written, error));
        // The dialog reads the next block into the same buffer right away.
        std::fill(buffer.begin(), buffer.end(), BYTE{0xEE});
      }
      ASSERT_TRUE(stage.Finish(error));
    }
    EXPECT_EQ(kept, given);
    EXPECT_EQ(digest, Sha256Hex(given));
  }
}

// Queued without a write to overlap, whole buffers wait in the ring while zeros are owed behind them and
// data is queued behind the zeros: the zeros must be hashed exactly at their place in the stream.
TEST(HashWorker, OwedZerosAreHashedAtTheirPlaceBetweenQueuedBytes) {
  struct Case {
    const char* name;
    std::vector<std::pair<DWORD, bool>> buffers;  // length, all zeros
    std::size_t ring;
  } cases[] = {
      {"data, zeros, data", {{8u << 20, false}, {8u << 20, true}, {1u << 20, false}}, HashWorker::kRingBytes},
      {"zeros first, then data", {{1u << 20, true}, {4u << 20, false}}, HashWorker::kRingBytes},
      {"two zero runs side by side", {{2u << 20, false}, {65536, true}, {3u << 20, true}, {70000, false}},
       HashWorker::kRingBytes},
      {"zeros between data that wraps a small ring",
       {{700000, false}, {1u << 20, true}, {900000, false}, {65536, true}, {600000, false}}, 1u << 20},
      {"a small buffer right behind owed zeros", {{1u << 20, false}, {1u << 20, true}, {100, false}},
       HashWorker::kRingBytes},
  };
  std::mt19937 random(11);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string given, digest;
    {
      HashWorker worker(c.ring);
      std::vector<BYTE> buffer;
      for (const auto& [length, zeros] : c.buffers) {
        buffer.assign(length, BYTE{0});
        if (!zeros)
          for (BYTE& b : buffer) b = static_cast<BYTE>(random() | 1);
        given.append(reinterpret_cast<const char*>(buffer.data()), length);
        worker.Hash(buffer.data(), length, nullptr);
      }
      digest = worker.Finish();
    }
    EXPECT_EQ(digest, Sha256Hex(given));
  }
}

TEST(HashStage, AnAbortAfterAFailedWriteLeavesNoDigestAndOneAfterWholeWritesDescribesThem) {
  struct Case {
    const char* name;
    int failAt;            // the write that fails (0: none)
    DWORD length;          // of each of three writes
    std::size_t ring;
  } cases[] = {
      {"every write succeeds", 0, 1u << 20, HashWorker::kRingBytes},
      {"the second write fails", 2, 1u << 20, HashWorker::kRingBytes},
      // Instant writes of whole blocks into a ring of 256 KiB: the ring is full when the dump stops.
      {"stopped with the ring full", 0, 8u << 20, 256u << 10},
      {"the last write fails with the ring full", 3, 8u << 20, 256u << 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string kept, digest;
    {
      HashStage stage(std::make_unique<KeepingStage>(kept, std::chrono::microseconds(0), c.failAt), digest, {}, c.ring);
      std::vector<BYTE> buffer(c.length);
      StageError error;
      for (int write = 1; write <= 3; ++write) {
        std::fill(buffer.begin(), buffer.end(), static_cast<BYTE>('a' + write));
        DWORD written = 0;
        EXPECT_EQ(stage.Write(buffer.data(), c.length, &written, error), write != c.failAt);
        if (write == c.failAt) break;
      }
      stage.Abort();
    }
    EXPECT_EQ(digest, c.failAt ? std::string() : Sha256Hex(kept));
  }
}

// An abort does not wait for the zeros still owed to the hash (a long free run would hold up a Ctrl-C):
// the digest is then empty, never one of fewer bytes than the file holds.
TEST(HashStage, AnAbortWithZerosStillOwedLeavesNoDigestOrTheWholeOne) {
  std::string kept, digest;
  {
    HashStage stage(std::make_unique<KeepingStage>(kept, std::chrono::microseconds(0), 0), digest);
    std::vector<BYTE> data(1u << 20, BYTE{'d'});
    std::vector<BYTE> zeros(8u << 20, BYTE{0});
    StageError error;
    DWORD written = 0;
    ASSERT_TRUE(stage.Write(data.data(), static_cast<DWORD>(data.size()), &written, error));
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(stage.Write(zeros.data(), static_cast<DWORD>(zeros.size()), &written, error));
    stage.Abort();
  }
  ASSERT_EQ(kept.size(), (1u << 20) + 64 * (8u << 20));
  if (!digest.empty()) {
    EXPECT_EQ(digest, Sha256Hex(kept));
  }
}

// The image's first bytes hashed ahead by a layer above (on a worker of its own): the stage goes on from
// that digest, passes every byte on, and its digest is the whole stream's, wherever the prefix ends among
// the writes.
TEST(HashStage, GoesOnFromAPrefixHashedAheadWhereverItEnds) {
  constexpr DWORD kSlice = HashWorker::kSliceBytes;
  struct Case {
    const char* name;
    std::vector<DWORD> lengths;
    std::uint64_t prefix;
  } cases[] = {
      {"no prefix", {kSlice, 100}, 0},
      {"inside the first write", {kSlice * 3, 7}, kSlice + 5},
      {"the first write exactly", {kSlice, kSlice * 2}, kSlice},
      {"across several writes", {1000, 2000, kSlice * 4, 3}, 3500},
      {"every byte", {kSlice, 512}, kSlice + 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string stream;
    for (std::size_t i = 0; i < c.lengths.size(); ++i) stream.append(c.lengths[i], static_cast<char>('a' + i * 7));
    HashWorker ahead;
    ahead.Hash(reinterpret_cast<const BYTE*>(stream.data()), static_cast<DWORD>(c.prefix), {});
    std::optional<Sha256> aheadDigest = ahead.TakeDigest();
    ASSERT_TRUE(aheadDigest);
    std::string kept, digest;
    bool asked = false;
    {
      auto prefix = [&] {
        EXPECT_FALSE(asked);  // once, at the first write
        asked = true;
        HashedPrefix p;
        if (c.prefix) p.state = std::move(aheadDigest);
        p.bytes = c.prefix;
        return p;
      };
      HashStage stage(std::make_unique<KeepingStage>(kept, std::chrono::microseconds(0), 0), digest, prefix);
      StageError error;
      std::size_t at = 0;
      for (DWORD length : c.lengths) {
        DWORD written = 0;
        ASSERT_TRUE(stage.Write(reinterpret_cast<const BYTE*>(stream.data() + at), length, &written, error));
        ASSERT_EQ(written, length);
        at += length;
      }
      ASSERT_TRUE(stage.Finish(error));
    }
    EXPECT_TRUE(asked);
    EXPECT_EQ(kept, stream);
    EXPECT_EQ(digest, Sha256Hex(stream));
  }
}

// An image that ends before the bytes its prefix claims has no digest: that one describes other bytes.
TEST(HashStage, AnImageShorterThanItsPrefixIsNotFinished) {
  std::string kept, digest;
  HashStage stage(std::make_unique<KeepingStage>(kept, std::chrono::microseconds(0), 0), digest, [] {
    HashedPrefix p;
    p.state.emplace();
    p.bytes = 4096;
    return p;
  });
  std::vector<BYTE> data(1000, BYTE{'d'});
  StageError error;
  DWORD written = 0;
  ASSERT_TRUE(stage.Write(data.data(), static_cast<DWORD>(data.size()), &written, error));
  EXPECT_FALSE(stage.Finish(error));
  EXPECT_EQ(error.code, static_cast<DWORD>(ERROR_GEN_FAILURE));
  EXPECT_TRUE(digest.empty());
}
