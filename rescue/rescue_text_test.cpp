// The words of a rescue: its progress line in each phase, and the text about the sectors it could not read.
#include "rescue/rescue_text.h"

#include <gtest/gtest.h>

namespace {

TEST(RescueText, TheProgressLineNamesThePhaseAndTheBytes) {
  // Each case gives the function's arguments in order and the whole expected line. The shifts are
  // int arithmetic, which holds 64 << 20; the 5 TiB case needs `ull` because 5 << 40 does not fit
  // an int.
  const struct {
    const char* name;
    MapStatus phase;
    int pass;
    std::uint64_t rescued, bad, untried, total;
    const char* line;
  } cases[] = {
      {"starting", MapStatus::NonTried, 1, 0, 0, 64 << 20, 64 << 20, "rescue: copying, pass 1: 0 B rescued, 0 B bad, 64.0 MiB not tried (0%)"},
      {"skipping", MapStatus::NonTried, 2, 62 << 20, 65536, (2 << 20) - 65536, 64 << 20,
       "rescue: copying, pass 2: 62.0 MiB rescued, 64.0 KiB bad, 1.9 MiB not tried (96%)"},
      {"trimming", MapStatus::NonTrimmed, 1, 63 << 20, 1 << 20, 0, 64 << 20, "rescue: trimming: 63.0 MiB rescued, 1.0 MiB bad, 0 B not tried (100%)"},
      {"scraping", MapStatus::NonScraped, 1, 1500, 548, 0, 2048, "rescue: scraping: 1.5 KiB rescued, 548 B bad, 0 B not tried (100%)"},
      {"retrying", MapStatus::Bad, 3, 5ull << 40, 512, 0, (5ull << 40) + 512, "rescue: retrying, pass 3: 5.0 TiB rescued, 512 B bad, 0 B not tried (100%)"},
      {"finished", MapStatus::Finished, 1, 4096, 0, 0, 4096, "rescue: finished: 4.0 KiB rescued, 0 B bad, 0 B not tried (100%)"},
      {"an empty range", MapStatus::Finished, 1, 0, 0, 0, 0, "rescue: finished: 0 B rescued, 0 B bad, 0 B not tried (100%)"},
  };
  for (const auto& c : cases) {
    // One loop checks every case, so the trace names the case that failed.
    SCOPED_TRACE(c.name);
    // The percentage counts only the untried bytes, which is why "trimming" shows 100% with a MiB
    // bad. "An empty range" shows that a zero total reports 100% rather than dividing by zero.
    EXPECT_EQ(RescueProgressText(c.phase, c.pass, c.rescued, c.bad, c.untried, c.total), c.line);
  }
}

}  // namespace
