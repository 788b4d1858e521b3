// The refusal rule: each fact that forbids writing a device, and the order in which they are named.
#include <gtest/gtest.h>

#include "front/cli_options.h"
#include "restore/target_checks.h"
#include "restore/target_summary.h"

namespace {

TEST(TargetChecks, EachFactRefusesWithItsReason) {
  auto card = [] {
    TargetFacts f;
    f.path = "/dev/sdb";
    f.sizeBytes = 1000;
    return f;
  };
  struct Case {
    const char* name;
    TargetFacts facts;
    std::uint64_t imageBytes;
    bool unmount;
    const char* reason;  // "" when allowed
  };
  TargetFacts partition = card(), mounted = card(), system = card(), image = card(), swap = card(), device = card();
  partition.path = "/dev/sdb1";
  partition.partitionOf = "/dev/sdb";
  mounted.mounts = {"/dev/sdb1 on /media/u/BOOT"};
  system = mounted;
  system.systemMount = "/boot";
  image.imageFile = "/media/u/BOOT/x.img";
  image.mounts = mounted.mounts;
  swap.swaps = {"/dev/sdb2"};
  device.blockDevice = false;
  const Case cases[] = {
      {"a whole unused card", card(), 1000, false, ""},
      {"image size not known", card(), kUnknownSize, false, ""},
      {"not a block device", device, 10, false, "/dev/sdb is not a block device"},
      {"a partition names its disk", partition, 10, false, "/dev/sdb1 is a partition: an image is restored to a whole disk (/dev/sdb)"},
      {"mounted", mounted, 10, false, "/dev/sdb has mounted file systems (/dev/sdb1 on /media/u/BOOT): unmount them, or add --unmount"},
      {"mounted, with --unmount", mounted, 10, true, ""},
      {"/boot even with --unmount", system, 10, true, "/dev/sdb holds /boot of this system"},
      {"the image's file even with --unmount", image, 10, true, "/dev/sdb holds the image's file /media/u/BOOT/x.img"},
      {"active swap", swap, 10, true, "/dev/sdb holds active swap (/dev/sdb2): turn it off with swapoff first"},
      {"smaller than the image", card(), 1001, false, "/dev/sdb is smaller than the image: 1000 bytes, the image 1001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TargetRefusal(c.facts, c.imageBytes, c.unmount), c.reason);
  }
}

TEST(TargetChecks, SummaryNamesWhatIsLost) {
  const TargetIdentity id{"Ultra", "4C53", 15931539456ULL, 0};
  const std::string text = TargetSummaryText("/dev/sdb", id, {{"/dev/sdb1", 268435456, "vfat", "bootfs"}, {"/dev/sdb2", 4000000000ULL, "ext4", ""}});
  EXPECT_EQ(text,
            "/dev/sdb: Ultra, serial 4C53, 15.9 GB (15931539456 bytes)\n"
            "  /dev/sdb1  268.4 MB (268435456 bytes)  vfat  \"bootfs\"\n"
            "  /dev/sdb2  4.0 GB (4000000000 bytes)  ext4\n"
            "  everything on it is lost\n");
}

TEST(RestoreCli, OptionsAndTheirMistakes) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* error;  // "" when accepted
  };
  const Case cases[] = {
      {"two targets", {"restore", "a.img", "--to", "/dev/sdb", "--to", "/dev/sdc", "--yes", "--no-verify"}, ""},
      {"no target", {"restore", "a.img"}, "restore needs an IMAGE and at least one --to DEV"},
      {"no image", {"restore", "--to", "/dev/sdb"}, "restore needs an IMAGE and at least one --to DEV"},
      {"a target named twice", {"restore", "a.img", "--to", "/dev/sdb", "--to", "/dev/sdb"}, "--to /dev/sdb is named twice"},
      {"not on the demo device", {"--demo", "restore", "a.img", "--to", "/dev/sdb"}, "restore writes this machine's devices, not --demo or --sim"},
      {"--to without a value", {"restore", "a.img", "--to"}, "--to needs a value: DEV, a whole block device such as /dev/sdb"},
      {"--to outside restore", {"list", "--to", "/dev/sdb"}, "--to goes after restore IMAGE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CliOptions o;
    std::string error;
    EXPECT_EQ(ParseCli(c.args, o, error), std::string(c.error).empty());
    EXPECT_EQ(error, c.error);
  }
  CliOptions o;
  std::string error;
  ASSERT_TRUE(ParseCli({"restore", "a.img.xz", "--to", "/dev/sdb", "--unmount", "--zero-unmapped", "--report", "r.json"}, o, error));
  EXPECT_EQ(o.command, CommandKind::Restore);
  EXPECT_EQ(o.image, "a.img.xz");
  EXPECT_EQ(o.restoreTargets, std::vector<std::string>{"/dev/sdb"});
  EXPECT_TRUE(o.unmount && o.zeroUnmapped && o.restoreVerify && !o.yes);
  EXPECT_EQ(o.reportFile, "r.json");
}

}  // namespace
