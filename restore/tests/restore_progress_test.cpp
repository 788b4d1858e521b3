// A target's progress line: phase, share, bytes, rate and time left where they are known.
#include <gtest/gtest.h>

#include "front/restore_progress.h"

namespace {

TEST(RestoreProgressLine, SaysWhatIsKnown) {
  struct Case {
    const char* name;
    TargetProgress progress;
    double seconds;
    const char* line;
  };
  // A total of 0 means the size is not known, so only the bytes done are shown. At 0.1 seconds no
  // rate is given. At 2 seconds, 50 MB done gives 25 MB/s, and the other 50 MB at that rate give
  // 0:02 left. MB here means 1,000,000 bytes.
  const Case cases[] = {
      {"a phase without bytes", {TargetPhase::Flushing, 0, 0}, 3, "/dev/loop7  flushing"},
      {"size not known yet", {TargetPhase::Writing, 4000000, 0}, 1, "/dev/loop7  writing          4.0 MB"},
      {"too early for a rate", {TargetPhase::Writing, 25000000, 100000000}, 0.1, "/dev/loop7  writing    25%  25.0 of 100.0 MB"},
      {"rate and time left", {TargetPhase::Verifying, 50000000, 100000000}, 2,
       "/dev/loop7  verifying  50%  50.0 of 100.0 MB  25.0 MB/s  0:02 left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RestoreProgressLine("/dev/loop7", c.progress, c.seconds), c.line);
  }
}

}  // namespace
