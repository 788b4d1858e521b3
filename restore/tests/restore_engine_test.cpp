// The restore engine against simulated cards: what reaches the medium, what verify finds, and what each
// fault makes of a target's verdict.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "output/sha256.h"
#include "restore/restore_engine.h"
#include "restore/sim_target.h"

namespace {

constexpr std::uint64_t MiB = 1 << 20;

// Hands the engine an in-memory image. Each Read returns at most 300000 bytes, so a 1 MiB block is
// always assembled from several reads that end inside blocks. m_bytes is borrowed, so the vector
// must outlive the source.
class BytesSource : public ImageSource {
 public:
  explicit BytesSource(const std::vector<std::uint8_t>& bytes) : m_bytes(bytes) {}
  long long Read(void* buffer, std::size_t length) override {
    // Takes the least of the request, the bytes left, and 300000. Once the image is used up this
    // is 0, which ends the read.
    const std::size_t n = std::min<std::size_t>(length, std::min<std::size_t>(m_bytes.size() - m_at, 300000));
    std::memcpy(buffer, m_bytes.data() + m_at, n);
    m_at += n;
    return static_cast<long long>(n);
  }
  std::string Error() const override { return ""; }

 private:
  // This is a reference, not a copy. The Fixture's image must stay alive while RunRestore runs.
  const std::vector<std::uint8_t>& m_bytes;
  std::size_t m_at = 0;
};

// An image of `size` bytes: random data with a run of zeros from 2 MiB to 3 MiB.
std::vector<std::uint8_t> MakeImage(std::size_t size) {
  std::vector<std::uint8_t> image(size);
  // Seeding with the size makes equal sizes give equal images. The tests rely on this when they
  // build a separate reference Fixture to compute the expected SHA-256 or range digests.
  std::mt19937_64 random(size);
  for (auto& b : image) b = static_cast<std::uint8_t>(random());
  if (size > 3 * MiB) std::fill(image.begin() + 2 * MiB, image.begin() + 3 * MiB, 0);
  return image;
}

// Bundles an image and the options for it. The engine works in 1 MiB blocks, and the engine is
// told the image's true size unless a test overrides it.
struct Fixture {
  explicit Fixture(std::size_t size) : image(MakeImage(size)) {
    options.blockBytes = MiB;
    options.imageBytes = size;
  }
  RestoreResult Run(std::vector<RestoreTarget*> targets) {
    // Each time the engine asks for a source, it gets a new BytesSource that reads the image from
    // its start.
    return RunRestore([this](std::string&) { return std::make_unique<BytesSource>(image); }, targets, options);
  }
  std::vector<std::uint8_t> image;
  RestoreOptions options;
};

// The card's first `image.size()` bytes are the image, and the rest is as it was.
void ExpectHolds(const SimTarget& card, const std::vector<std::uint8_t>& image, std::uint8_t fill = 0xA5) {
  const std::vector<std::uint8_t> bytes = card.Bytes();
  // std::mismatch below reads bytes in step with the image. So the card must hold at least as many
  // bytes, or the test stops here.
  ASSERT_GE(bytes.size(), image.size());
  const auto mismatch = std::mismatch(image.begin(), image.end(), bytes.begin());
  EXPECT_EQ(mismatch.first, image.end()) << "first difference at byte " << (mismatch.first - image.begin());
  // Everything past the image must still be the fill the SimTarget was made with, so a partial
  // last block must not have spilled over.
  EXPECT_TRUE(std::all_of(bytes.begin() + static_cast<long>(image.size()), bytes.end(), [&](std::uint8_t b) { return b == fill; }))
      << "bytes past the image changed";
}

// The image is six full blocks plus a 700-byte tail. Its last bytes land mid-sector on a card that
// is much larger.
TEST(RestoreEngine, WritesEveryByteZerosIncludedAndTheFirstMiBLast) {
  // 6 MiB and a bit: the last sector is written over what the card held past the image's end.
  Fixture f(6 * MiB + 700);
  // Asks for a flush each time 2 MiB of blocks have been queued. The number of flushes expected at
  // the end depends on this.
  f.options.flushEvery = 2 * MiB;
  SimTarget card("card", 16 * MiB);
  const RestoreResult result = f.Run({&card});
  ASSERT_EQ(result.targets.size(), 1u);
  EXPECT_EQ(result.targets[0].outcome, TargetOutcome::Verified) << VerdictText(result.targets[0]);
  EXPECT_EQ(VerdictText(result.targets[0]), "Restored and verified");
  EXPECT_EQ(result.imageBytes, f.image.size());
  EXPECT_EQ(result.sha256, Sha256Hex(std::string(f.image.begin(), f.image.end())));
  ASSERT_NO_FATAL_FAILURE(ExpectHolds(card, f.image));
  const std::vector<std::uint64_t> order = card.WriteOrder();
  ASSERT_FALSE(order.empty());
  // The final write lands below 1 MiB. Until then the partition tables are not in place, so a card
  // cut off mid-run is not taken for a good one.
  EXPECT_LT(order.back(), MiB) << "the partition tables' MiB is written last";
  EXPECT_EQ(card.Flushes(), 4) << "after the capacity probes, at 2 and 4 MiB of the queued blocks, after the writes";
}

TEST(RestoreEngine, EachFaultGivesItsVerdictAndLeavesTheOtherCardsAlone) {
  struct Case {
    const char* name;
    SimTargetFaults faults;
    TargetOutcome outcome;
    const char* part;
    const char* textPart;
    std::vector<ByteRange> differing;
  };
  // A failed write is reported as its whole 1 MiB block: 3145728 to 4194303 is 3 MiB to 4 MiB - 1,
  // around bytes that fail at 3 MiB + 512. A silent drop is caught only by verify, which names
  // exactly the dropped 4096 bytes: 4194304 + 4096 = 4198400 to 4202495. A write dropped once is
  // rewritten and verifies.
  const Case cases[] = {
      {"a write that fails names its byte range", {.failFrom = 3 * MiB + 512, .failTo = 3 * MiB + 1024},
       TargetOutcome::Failed, "writing the device", "bytes 3145728 to 4194303 failed: Input/output error", {}},
      {"a silently dropped write is found by verify", {.dropFrom = 4 * MiB + 4096, .dropTo = 4 * MiB + 8192},
       TargetOutcome::Failed, "verifying", "bytes 4198400 to 4202495", {{4 * MiB + 4096, 4096}}},
      {"a write dropped once reads back right when written again",
       {.dropFrom = 3 * MiB + 4096, .dropTo = 3 * MiB + 4608, .dropOnce = true}, TargetOutcome::Verified, "", "", {}},
      {"a card pulled out", {.vanishAfter = 9}, TargetOutcome::Failed, "the device vanished", "No such device", {}},
      {"a card smaller than it claims", {.realBytes = 4 * MiB}, TargetOutcome::Failed, "checking the capacity",
       "holds less than it claims", {}},
      {"a flush along the write that fails", {.failFlushesFrom = 2}, TargetOutcome::Failed, "flushing the device",
       "Input/output error", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(6 * MiB);
    f.options.flushEvery = 2 * MiB;
    // Only the faulty card is given faults. The good 8 MiB card runs in the same restore, to show
    // that its verdict and contents do not depend on the other card.
    SimTarget faulty("faulty", 16 * MiB, 0xA5, c.faults);
    SimTarget good("good", 8 * MiB);
    const RestoreResult result = f.Run({&faulty, &good});
    ASSERT_EQ(result.targets.size(), 2u);
    const TargetResult& r = result.targets[0];
    EXPECT_EQ(r.outcome, c.outcome) << VerdictText(r);
    EXPECT_EQ(r.failedPart, c.part);
    EXPECT_NE(VerdictText(r).find(c.textPart), std::string::npos) << VerdictText(r);
    EXPECT_EQ(r.differing, c.differing);
    // The capacity check puts back what it probed: only a card failed after the long write began is partly written.
    EXPECT_EQ(PartlyWritten(r), r.outcome == TargetOutcome::Failed && !c.faults.realBytes);
    EXPECT_EQ(result.targets[1].outcome, TargetOutcome::Verified) << VerdictText(result.targets[1]);
    ASSERT_NO_FATAL_FAILURE(ExpectHolds(good, f.image));
    if (c.faults.realBytes) {
      // The long write means the image's blocks. Refusing the card for its capacity must happen
      // after only a few probe writes.
      EXPECT_LT(faulty.Writes(), 60) << "found before the long write";
      const std::vector<std::uint8_t> held = faulty.Bytes();
      EXPECT_TRUE(std::all_of(held.begin(), held.end(), [](std::uint8_t b) { return b == 0xA5; }))
          << "the probes are put back: a card refused for its capacity is left as it was";
    }
    if (c.faults.dropOnce) {
      // The one dropped range was found on read-back, written again, and recorded once in
      // rewritten.
      EXPECT_EQ(r.rewritten.size(), 1u);
    }
  }
}

TEST(RestoreEngine, TheImagesSha256IsTakenWhereAskedForOrPromised) {
  // Built only for its image. The seed is the size, so every 4 MiB Fixture below holds the same
  // bytes and this SHA-256 applies to them.
  const Fixture reference(4 * MiB);
  const std::string sha256 = Sha256Hex(std::string(reference.image.begin(), reference.image.end()));
  struct Case {
    const char* name;
    bool hashImage;
    std::string expected;
    std::string sha256;  // what the result says
    bool matches;
  };
  // A promised digest makes the engine hash the image even when no hash was asked for. In the last
  // case result.sha256 is the real digest, while the 64 zeros promised do not match, so the card
  // fails.
  const Case cases[] = {
      {"asked for", true, "", sha256, true},
      {"neither asked for nor promised: not taken", false, "", "", true},
      {"promised and right, not asked for", false, sha256, sha256, true},
      {"promised and wrong, not asked for", false, std::string(64, '0'), sha256, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(4 * MiB);
    f.options.hashImage = c.hashImage;
    f.options.expectedSha256 = c.expected;
    SimTarget card("card", 8 * MiB);
    const RestoreResult result = f.Run({&card});
    EXPECT_EQ(result.sha256, c.sha256);
    EXPECT_EQ(result.imageMatches, c.matches);
    EXPECT_EQ(result.targets[0].outcome, c.matches ? TargetOutcome::Verified : TargetOutcome::Failed) << VerdictText(result.targets[0]);
    // A card that failed the image check is not expected to hold the image, so its contents are
    // checked only on a match.
    if (c.matches) {
      ASSERT_NO_FATAL_FAILURE(ExpectHolds(card, f.image));
    }
  }
}

// A report that promises 64 zeros cannot match. The card must end with its first MiB still
// cleared, because that MiB is written only after the image checks out.
TEST(RestoreEngine, AnImageThatDiffersFromItsReportLeavesNoUsableCard) {
  Fixture f(4 * MiB);
  f.options.expectedSha256 = std::string(64, '0');
  SimTarget card("card", 8 * MiB);
  const RestoreResult result = f.Run({&card});
  EXPECT_FALSE(result.imageMatches);
  EXPECT_EQ(result.targets[0].failedPart, "checking the image");
  const std::vector<std::uint8_t> bytes = card.Bytes();
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.begin() + MiB, [](std::uint8_t b) { return b == 0; }))
      << "the first MiB stays cleared";
}

TEST(RestoreEngine, ImageLongerOrShorterThanItsSizeFails) {
  // 5 MiB says more than the 4 MiB image holds, so the image ends early. 3 MiB says less, so bytes
  // are left over. Both must fail while the image is being read, not later.
  for (const std::uint64_t said : {5 * MiB, 3 * MiB}) {
    SCOPED_TRACE(said);
    Fixture f(4 * MiB);
    f.options.imageBytes = said;
    SimTarget card("card", 8 * MiB);
    const RestoreResult result = f.Run({&card});
    EXPECT_EQ(result.targets[0].outcome, TargetOutcome::Failed);
    EXPECT_EQ(result.targets[0].failedPart, "reading the image") << result.targets[0].text;
  }
}

TEST(RestoreEngine, UnknownSizeLargerThanTheCardFailsWriting) {
  Fixture f(6 * MiB);
  // With no size given, the engine learns the length only by reading. So a card too small for it
  // can only be found while writing, not before.
  f.options.imageBytes = kUnknownSize;
  SimTarget small("small", 4 * MiB), big("big", 8 * MiB);
  // The 4 MiB card fails once the 6 MiB image passes its end. The 8 MiB card, in the same run,
  // must still verify with the whole image.
  const RestoreResult result = f.Run({&small, &big});
  EXPECT_EQ(result.targets[0].failedPart, "writing the device");
  EXPECT_NE(result.targets[0].text.find("larger than the device"), std::string::npos);
  EXPECT_EQ(result.targets[1].outcome, TargetOutcome::Verified);
  ASSERT_NO_FATAL_FAILURE(ExpectHolds(big, f.image));
}

TEST(RestoreEngine, BlockMapLeavesOrClearsTheUnmappedRanges) {
  for (const bool zeroUnmapped : {false, true}) {
    SCOPED_TRACE(zeroUnmapped ? "--zero-unmapped" : "left");
    Fixture f(4 * MiB);
    BlockMap map;
    map.imageBytes = 4 * MiB;
    // Bytes 0 to 512 KiB - 1 and 3 MiB to 4 MiB - 1 are mapped. Everything from 512 KiB up to 3
    // MiB is unmapped.
    map.mapped = {{0, 512 * 1024}, {3 * MiB, MiB}};
    f.options.map = &map;
    f.options.zeroUnmapped = zeroUnmapped;
    SimTarget card("card", 8 * MiB);
    const RestoreResult result = f.Run({&card});
    EXPECT_EQ(result.targets[0].outcome, TargetOutcome::Verified) << VerdictText(result.targets[0]);
    const std::vector<std::uint8_t> bytes = card.Bytes();
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 512 * 1024, f.image.begin()));
    EXPECT_TRUE(std::equal(bytes.begin() + 3 * MiB, bytes.begin() + 4 * MiB, f.image.begin() + 3 * MiB));
    // The first MiB is cleared before the writes, the rest of the unmapped range left or cleared.
    EXPECT_EQ(bytes[MiB - 1], 0);
    // Byte 2 MiB + 5 is unmapped and outside the first MiB, so it shows the choice: zero when
    // unmapped ranges are cleared, the card's old fill when they are left.
    EXPECT_EQ(bytes[2 * MiB + 5], zeroUnmapped ? 0 : 0xA5);
  }
}

TEST(RestoreEngine, ARangeThatIsNotWhatItsBlockMapPromisesFailsEveryCard) {
  const Fixture reference(8 * MiB);
  // Gives the hex SHA-256 of the reference image's bytes in r. The seed makes the reference equal
  // to each case's image.
  auto digest = [&](ByteRange r) {
    return Sha256Hex(std::string(reference.image.begin() + static_cast<long>(r.offset), reference.image.begin() + static_cast<long>(r.End())));
  };
  // Ranges that start and end inside blocks; the second spans three of them.
  const std::vector<ByteRange> mapped = {{4096, 512 * 1024}, {MiB + 12288, 3 * MiB}, {7 * MiB, MiB}};
  struct Case {
    const char* name;
    std::size_t wrong;  // the range whose promise is wrong (mapped.size(): none)
  };
  const Case cases[] = {{"every range as promised", mapped.size()}, {"the second range differs", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(8 * MiB);
    // No whole-image hash is asked for, so the block map's per-range digests are the only thing
    // that checks the image's bytes.
    f.options.hashImage = false;
    BlockMap map;
    map.imageBytes = 8 * MiB;
    map.mapped = mapped;
    // Puts 64 zeros in place of the digest of the range named by c.wrong. All the other ranges
    // keep their true digests.
    for (std::size_t i = 0; i < mapped.size(); ++i) map.digests.push_back({mapped[i], i == c.wrong ? std::string(64, '0') : digest(mapped[i])});
    f.options.map = &map;
    // Card a is exactly the image's size, and card b is twice it. Both must share the verdict that
    // the image is wrong.
    SimTarget a("a", 8 * MiB), b("b", 16 * MiB);
    const RestoreResult result = f.Run({&a, &b});
    if (c.wrong == mapped.size()) {
      EXPECT_TRUE(result.mapMatches);
      EXPECT_EQ(result.mapRangesMatched, mapped.size());
      EXPECT_EQ(result.targets[0].outcome, TargetOutcome::Verified) << VerdictText(result.targets[0]);
      EXPECT_EQ(result.targets[1].outcome, TargetOutcome::Verified) << VerdictText(result.targets[1]);
      continue;
    }
    EXPECT_FALSE(result.mapMatches);
    EXPECT_FALSE(result.imageMatches);
    for (const TargetResult& t : result.targets) {
      EXPECT_EQ(t.failedPart, "checking the image") << t.name;
      // The second range is named by its inclusive bounds: MiB + 12288 = 1060864 to 1060864 + 3
      // MiB - 1 = 4206591.
      EXPECT_NE(t.text.find("bytes " + std::to_string(MiB + 12288) + " to " + std::to_string(4 * MiB + 12287)), std::string::npos) << t.text;
    }
    const std::vector<std::uint8_t> bytes = a.Bytes();
    // The bad range is found only after its bytes were written. Keeping the first MiB zero still
    // leaves the card unusable.
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.begin() + MiB, [](std::uint8_t x) { return x == 0; }))
        << "the first MiB stays cleared";
  }
}

TEST(RestoreEngine, RunsOfZeroBlocksAreZeroedInOneRequest) {
  struct Case {
    const char* name;
    std::uint64_t size;
    ByteRange zeros;                // of the image; the rest is random
    std::vector<ByteRange> mapped;  // a block map's mapped ranges; none: no map
    std::vector<ByteRange> zeroings;  // what the card is asked to zero, in order of offset
  };
  // The first MiB is always zeroed once up front, and the four zero blocks go as one 4 MiB
  // request. A 512-byte zero tail after block 6 is its own request. A zero first MiB is zeroed
  // twice, once at the start and once as the last write. Under a map, only the mapped zero block
  // at 5 MiB is zeroed.
  const Case cases[] = {
      {"four zero blocks between data", 8 * MiB, {2 * MiB, 4 * MiB}, {}, {{0, MiB}, {2 * MiB, 4 * MiB}}},
      {"zeros to the end, whose partial block is written apart", 6 * MiB + 512, {2 * MiB, 4 * MiB + 512}, {},
       {{0, MiB}, {2 * MiB, 4 * MiB}, {6 * MiB, 512}}},
      {"a zero first MiB still waits for the end", 5 * MiB, {0, 3 * MiB}, {}, {{0, MiB}, {0, MiB}, {MiB, 2 * MiB}}},
      {"zero blocks a map leaves out are not touched", 6 * MiB, {2 * MiB, 4 * MiB}, {{0, 2 * MiB}, {5 * MiB, MiB}},
       {{0, MiB}, {5 * MiB, MiB}}},
  };
  for (const Case& c : cases) {
    for (const bool verify : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (verify ? "" : ", --no-verify"));
      Fixture f(c.size);
      // Overwrites part of the random image with zeros. The zero run that MakeImage makes at 2 MiB
      // to 3 MiB either falls inside c.zeros or is written as a normal block.
      std::fill(f.image.begin() + static_cast<long>(c.zeros.offset), f.image.begin() + static_cast<long>(c.zeros.End()), 0);
      f.options.verify = verify;
      // The map covers the whole image and lists c.mapped. It is handed to the engine only when
      // the case has mapped ranges.
      BlockMap map{c.size, c.mapped};
      if (!c.mapped.empty()) f.options.map = &map;
      SimTarget card("card", 16 * MiB);
      const RestoreResult result = f.Run({&card});
      EXPECT_EQ(result.targets[0].outcome, verify ? TargetOutcome::Verified : TargetOutcome::NotVerified)
          << VerdictText(result.targets[0]);
      std::vector<ByteRange> zeroings = card.Zeroings();
      // Requests are sorted by offset, and for equal offsets the longer one goes first. So the
      // comparison does not depend on the order the engine issued them, including the two requests
      // at 0 in the third case.
      std::sort(zeroings.begin(), zeroings.end(),
                [](const ByteRange& a, const ByteRange& b) { return a.offset != b.offset ? a.offset < b.offset : a.length > b.length; });
      EXPECT_EQ(zeroings, c.zeroings);
      if (c.mapped.empty()) {
        ASSERT_NO_FATAL_FAILURE(ExpectHolds(card, f.image));
      } else {
        const std::vector<std::uint8_t> bytes = card.Bytes();
        // Under the map, blocks 2 to 4 are unmapped and stay at the card's fill. Zero data in
        // mapped block 5 must still be written as zeros.
        EXPECT_TRUE(std::all_of(bytes.begin() + 2 * MiB, bytes.begin() + 5 * MiB, [](std::uint8_t b) { return b == 0xA5; }))
            << "the unmapped blocks keep what the card held";
        EXPECT_TRUE(std::all_of(bytes.begin() + 5 * MiB, bytes.begin() + 6 * MiB, [](std::uint8_t b) { return b == 0; }));
      }
    }
  }
}

TEST(RestoreEngine, StopAndNoVerifySayWhatTheCardHolds) {
  {
    Fixture f(6 * MiB);
    // The stop value is set before the run starts. The run must end interrupted, and the card is
    // reported as partly written.
    std::atomic<int> stop{2};
    f.options.stop = &stop;
    SimTarget card("card", 8 * MiB);
    const RestoreResult result = f.Run({&card});
    EXPECT_TRUE(result.interrupted);
    EXPECT_EQ(VerdictText(result.targets[0]), "Stopped: partly written, not usable");
  }
  {
    Fixture f(6 * MiB);
    f.options.verify = false;
    // The same drop that verify catches is left unchecked here, so the verdict is NotVerified, not
    // Failed or Verified.
    SimTarget card("card", 8 * MiB, 0xA5, {.dropFrom = 3 * MiB + 4096, .dropTo = 3 * MiB + 4608});
    const RestoreResult result = f.Run({&card});
    EXPECT_EQ(result.targets[0].outcome, TargetOutcome::NotVerified);
    EXPECT_NE(VerdictText(result.targets[0]).find("not verified"), std::string::npos);
  }
}

}  // namespace
