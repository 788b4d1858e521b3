// The hashing stage: the digest is the SHA-256 of exactly the bytes given, in order, whatever the lengths
// of the writes, however slow the next stage, and although the caller reuses its buffer at once.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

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
  struct Case {
    const char* name;
    std::vector<DWORD> lengths;
    std::chrono::microseconds delay;  // of each write in the next stage: 0 leaves the worker behind
    unsigned zeros = 0;               // bit i set: write i is all zeros (the worker owes them, unread)
  } cases[] = {
      {"one byte", {1}, std::chrono::microseconds(0)},
      {"8 MiB blocks, instant writes", {8u << 20, 8u << 20, 8u << 20}, std::chrono::microseconds(0)},
      {"8 MiB blocks, slow writes", {8u << 20, 8u << 20}, std::chrono::microseconds(20000)},
      {"odd lengths, across slices", {1, 262143, 262145, 3, (1u << 20) + 7, 512}, std::chrono::microseconds(0)},
      {"odd lengths, slow writes", {262145, 5, (3u << 20) + 1}, std::chrono::microseconds(3000)},
      {"small blocks right behind a large one's rest", {4u << 20, 1, 4u << 20, 512, 4u << 20, 3}, std::chrono::microseconds(0)},
      {"nothing", {}, std::chrono::microseconds(0)},
      // Around the inline limit (64 KiB), a slice (256 KiB) and the most set aside (4 MiB).
      {"just under and at the inline limit", {65535, 65536, 65535, 65537}, std::chrono::microseconds(0)},
      {"whole slices and one byte more", {262144, 524288, 262145}, std::chrono::microseconds(1000)},
      {"around the most set aside, slow writes", {(4u << 20) - 1, 4u << 20, (4u << 20) + 1, (8u << 20) + 1},
       std::chrono::microseconds(2000)},
      {"around the most set aside, instant writes", {(4u << 20) + 1, (4u << 20) - 1, 1, (4u << 20) + 262144},
       std::chrono::microseconds(0)},
      // Zero blocks are hashed after what came before them and before what follows, whatever follows.
      {"zero blocks between data blocks", {8u << 20, 8u << 20, 8u << 20, 8u << 20}, std::chrono::microseconds(0),
       0b0110},
      {"a zero block while a rest set aside is hashed", {(8u << 20) + 1, 8u << 20, (1u << 20) + 3},
       std::chrono::microseconds(0), 0b010},
      {"zero blocks around small blocks", {8u << 20, 512, 65536, 65535, 8u << 20, 1}, std::chrono::microseconds(0),
       0b011101},
      {"only zeros, odd lengths", {(8u << 20) + 512, 65536, 262145}, std::chrono::microseconds(1000), 0b111},
      {"zeros at the end, slow writes", {3u << 20, 8u << 20, 8u << 20}, std::chrono::microseconds(3000), 0b110},
  };
  std::mt19937 random(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string kept, digest, given;
    {
      HashStage stage(std::make_unique<KeepingStage>(kept, c.delay, 0), digest);
      std::vector<BYTE> buffer;
      StageError error;
      for (std::size_t i = 0; i < c.lengths.size(); ++i) {
        const DWORD length = c.lengths[i];
        buffer.resize(length);
        for (BYTE& b : buffer) b = (c.zeros >> i) & 1 ? BYTE{0} : static_cast<BYTE>(random());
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

TEST(HashStage, AnAbortAfterAFailedWriteLeavesNoDigestAndOneAfterWholeWritesDescribesThem) {
  for (const int failAt : {0, 2}) {
    SCOPED_TRACE(failAt ? "the second write fails" : "every write succeeds");
    std::string kept, digest;
    {
      HashStage stage(std::make_unique<KeepingStage>(kept, std::chrono::microseconds(0), failAt), digest);
      std::vector<BYTE> buffer(1u << 20, BYTE{'a'});
      StageError error;
      DWORD written = 0;
      EXPECT_TRUE(stage.Write(buffer.data(), static_cast<DWORD>(buffer.size()), &written, error));
      EXPECT_EQ(stage.Write(buffer.data(), static_cast<DWORD>(buffer.size()), &written, error), failAt == 0);
      stage.Abort();
    }
    EXPECT_EQ(digest, failAt ? std::string() : Sha256Hex(kept));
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
