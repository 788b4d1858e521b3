// The restore dialog's words, and how the engine's results and a disk's facts become them.
#include <gtest/gtest.h>

#include "front/restore_service_engine.h"
#include "restore_window/restore_texts.h"

TEST(RestoreTexts, ProgressSaysPhaseThenRateAndTimeLeft) {
  struct Case {
    const char* name;
    CardProgress p;
    const char* text;
  };
  const Case cases[] = {
      {"checking, nothing known", {CardPhase::Checking, 0, 0, 3}, "checking"},
      {"too early for a rate", {CardPhase::Writing, 10000000, 100000000, 0.2}, "writing 10 %"},
      {"rate and time left", {CardPhase::Writing, 25000000, 100000000, 2.5}, "writing 25 %   10.0 MB/s   0:08 left"},
      {"minutes", {CardPhase::Verifying, 1000000, 1000000000, 1}, "verifying 0 %   1.0 MB/s   16:39 left"},
      {"done past its total", {CardPhase::Flushing, 7, 5, 1}, "flushing"},
      {"done", {CardPhase::Done, 5, 5, 1}, "done"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CardProgressText(c.p), c.text);
  }
}

TEST(RestoreTexts, RowsAndImageFacts) {
  // 15,931,539,456 bytes is shown as 15.9 GB, so sizes are in thousands, not powers of two; an
  // empty model becomes 'unknown model' and a refusal is added in brackets.
  EXPECT_EQ(CardRowText({"/dev/simb", "Ultra", 15931539456, true, CardRefusal::None}), "/dev/simb   Ultra   15.9 GB");
  EXPECT_EQ(CardRowText({"/dev/sima", "", 512000000, false, CardRefusal::SystemDisk}),
            "/dev/sima   unknown model   512.0 MB   (system disk)");
  // With the size not known and no digest, the facts say when the size will be known and that the
  // image is written without a report to check against.
  EXPECT_EQ(ImageFactsText({"/i.img", "xz", kSizeNotKnown, "", ""}),
            "size known once read, xz\nno report: the image will be written as it is");
  EXPECT_EQ(ImageFactsText({"/i.img", "raw", 2048, std::string(64, 'a'), "/i.img.json"}),
            "2 KB (2048 bytes), raw\nSHA-256 promised by /i.img.json:\n" + std::string(64, 'a'));
}

// The engine's verdict on a target, as the dialog words it.
TEST(RestoreTexts, EngineResultsInWords) {
  struct Case {
    const char* name;
    TargetResult t;
    const char* words;
  };
  // Builds a failed result whose touched defaults to true; passing false turns 'partly written'
  // into 'not written' in the words.
  auto failed = [](const char* part, ByteRange at, std::vector<ByteRange> differing = {}, bool touched = true) {
    TargetResult t;
    t.outcome = TargetOutcome::Failed;
    t.failedPart = part;
    t.text = "it broke";
    t.failedAt = at;
    t.differing = std::move(differing);
    t.touched = touched;
    return t;
  };
  // The two interrupted results differ only in touched, which picks 'partly written: not usable'
  // or 'not written'.
  TargetResult stopped, stoppedEarly, verified;
  stopped.outcome = stoppedEarly.outcome = TargetOutcome::Interrupted;
  stopped.touched = true;
  verified.outcome = TargetOutcome::Verified;
  // A ByteRange is an offset and a length: 1,048,576 + 4,194,304 - 1 gives the last byte,
  // 5,242,879. The two differing ranges sum to 10 + 5 = 15 bytes, reported at the first offset,
  // 100.
  const Case cases[] = {
      {"verified", verified, "Restored and verified"},
      {"write failed", failed("writing the device", {4096, 512}), "Write failed at byte 4096 (partly written: not usable)"},
      {"large write failed", failed("writing the device", {1048576, 4194304}),
       "Write failed at bytes 1048576 to 5242879 (partly written: not usable)"},
      {"verify differs", failed("verifying", {}, {{100, 10}, {300, 5}}),
       "Verify found 15 bytes different at byte 100 (not usable)"},
      {"vanished", failed("the device vanished", {0, 512}), "The card vanished (partly written: not usable)"},
      {"capacity", failed("checking the capacity", {}, {}, false), "Failed: checking the capacity: it broke (not written)"},
      {"stopped after writing", stopped, "Stopped: partly written: not usable"},
      {"stopped before writing", stoppedEarly, "Stopped: not written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VerdictWords(CardResultFrom(c.t)), c.words);
  }
}

// The first reason that applies is the one shown.
TEST(RestoreTexts, RefusalOfADisksFacts) {
  struct Case {
    const char* name;
    TargetFacts f;
    std::uint64_t image;
    CardRefusal refusal;
  };
  TargetFacts free, mounted, swap, system, holder, small, unknown;
  free.sizeBytes = mounted.sizeBytes = swap.sizeBytes = system.sizeBytes = holder.sizeBytes = 1000;
  small.sizeBytes = 999;
  mounted.mounts = {"/dev/simb1 on /media/x"};
  swap.swaps = {"/dev/simb2"};
  system.systemMount = "/";
  system.mounts = {"/dev/sima1 on /"};
  holder.imageFile = "/media/x/card.img";
  holder.mounts = {"/dev/simb1 on /media/x"};
  unknown.sizeBytes = 1000;
  unknown.unknown = "which drive holds the system";
  // Order shows in the cases. system has both a system mount and a mount, yet is refused as the
  // system disk. holder has an image file and a mount, yet is refused for holding the image. A
  // swap counts as mounted, and an unknown image size lets even the 999-byte disk pass.
  const Case cases[] = {
      {"free", free, 1000, CardRefusal::None},
      {"size not known", small, kUnknownSize, CardRefusal::None},
      {"mounted", mounted, 10, CardRefusal::Mounted},
      {"swap", swap, 10, CardRefusal::Mounted},
      {"system before mounted", system, 10, CardRefusal::SystemDisk},
      {"image before mounted", holder, 10, CardRefusal::HoldsImage},
      {"too small", small, 1000, CardRefusal::TooSmall},
      {"system disk not known", unknown, 10, CardRefusal::SystemDisk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CardRefusalFrom(c.f, c.image), c.refusal);
  }
}
