// The restore report: what it says of each target, and that a card stopped or failed after it was written to
// is flagged as partly written in the JSON and in the verdict's words.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "front/restore_report.h"

namespace {

TEST(RestoreReport, APartlyWrittenCardIsFlaggedAndSaidSo) {
  struct Case {
    const char* name;
    TargetOutcome outcome;
    bool touched;
    std::uint64_t written;
    bool partly;
    const char* verdict;
  };
  // The partlyWritten flag follows touched, not the outcome or bytesWritten. A failure that left
  // the card untouched (probes put back) is not flagged. A stop with 0 bytes written but the first
  // MiB cleared still is.
  const Case cases[] = {
      {"verified", TargetOutcome::Verified, true, 8192, false, "Restored and verified"},
      {"failed writing", TargetOutcome::Failed, true, 4096, true,
       "Failed writing the device: writing bytes 4096 to 8191 failed: Input/output error (partly written: not usable)"},
      {"failed at the capacity check, probes put back", TargetOutcome::Failed, false, 0, false,
       "Failed writing the device: writing bytes 4096 to 8191 failed: Input/output error"},
      {"stopped after the first MiB was cleared", TargetOutcome::Interrupted, true, 0, true, "Stopped: partly written, not usable"},
      {"stopped before any write", TargetOutcome::Interrupted, false, 0, false, "Stopped before anything was written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestoreResult result;
    TargetResult t;
    t.name = "/dev/loop7";
    t.outcome = c.outcome;
    t.touched = c.touched;
    t.bytesWritten = c.written;
    // Only failures carry a part and a text, and the verdict joins them as "Failed <part>:
    // <text>".
    if (c.outcome == TargetOutcome::Failed) {
      t.failedPart = "writing the device";
      t.text = "writing bytes 4096 to 8191 failed: Input/output error";
    }
    result.targets.push_back(t);
    RestoreImage image;
    image.path = "card.img";
    // The report is parsed back as JSON, so the test checks the fields themselves rather than the
    // exact text.
    const nlohmann::json report = nlohmann::json::parse(RestoreReportJson(image, result, "1.3"));
    const nlohmann::json& target = report.at("targets").at(0);
    EXPECT_EQ(target.at("partlyWritten").get<bool>(), c.partly);
    EXPECT_EQ(target.at("verdict").get<std::string>(), c.verdict);
  }
}

TEST(RestoreReport, BlockMapMatchesIsSaidOnlyWhereAMapPromisedDigestsAndWasReadThrough) {
  BlockMap withDigests;
  withDigests.digests = {{{0, 4096}, std::string(64, 'a')}, {{8192, 4096}, std::string(64, 'b')}};
  struct Case {
    const char* name;
    const BlockMap* map;
    bool mapMatches;
    std::size_t matched;
    nlohmann::json expected;
  };
  const BlockMap noDigests;
  // blockMapMatches is JSON null unless a map promised digests and all of them were read. Two
  // digests and two matches give true. A difference gives false even with only one matched. One
  // match without a difference, as when stopped early, gives null.
  const Case cases[] = {
      {"no map", nullptr, true, 0, nullptr},
      {"a map without digests", &noDigests, true, 0, nullptr},
      {"every range matched", &withDigests, true, 2, true},
      {"a range differs", &withDigests, false, 1, false},
      {"stopped before the last range", &withDigests, true, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestoreImage image;
    image.path = "card.img";
    // mapFile is set only together with a map, so the no-map case has neither.
    if (c.map) {
      image.map = *c.map;
      image.mapFile = "card.img.bmap";
    }
    RestoreResult result;
    result.mapMatches = c.mapMatches;
    result.mapRangesMatched = c.matched;
    const nlohmann::json report = nlohmann::json::parse(RestoreReportJson(image, result, "1.3"));
    // Comparing against nullptr checks that the field is present and JSON null.
    EXPECT_EQ(report.at("blockMapMatches"), c.expected);
  }
}

}  // namespace
