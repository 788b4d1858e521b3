// The refusal rule: each fact that forbids writing a device, and the order in which they are named.
#include <gtest/gtest.h>

#include "front/cli_options.h"
#include "restore/sim_target.h"
#include "restore/target_checks.h"
#include "restore/target_summary.h"

namespace {

TEST(TargetChecks, EachFactRefusesWithItsReason) {
  // The base card is a 1000-byte device with no partition, mount, swap or image file. Each variant
  // below changes it in one way; device is the one that clears blockDevice.
  auto card = [] {
    TargetFacts f;
    f.path = "/dev/loop7";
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
  partition.path = "/dev/loop7p1";
  partition.partitionOf = "/dev/loop7";
  mounted.mounts = {"/dev/loop7p1 on /media/u/BOOT"};
  // system starts as a copy of mounted, so it is both mounted and holds /boot. The image variant
  // is mounted too, because its image file lies on the card's partition.
  system = mounted;
  system.systemMount = "/boot";
  image.imageFile = "/media/u/BOOT/x.img";
  image.mounts = mounted.mounts;
  swap.swaps = {"/dev/loop72"};
  device.blockDevice = false;
  // kUnknownSize passes the size check. --unmount lifts only the refusal for plain mounts: /boot,
  // the image's own file and active swap are still refused with it. A card of 1000 bytes is
  // refused for an image of 1001, while an equal size is allowed.
  const Case cases[] = {
      {"a whole unused card", card(), 1000, false, ""},
      {"image size not known", card(), kUnknownSize, false, ""},
      {"not a block device", device, 10, false, "/dev/loop7 is not a block device"},
      {"a partition names its disk", partition, 10, false, "/dev/loop7p1 is a partition: an image is restored to a whole disk (/dev/loop7)"},
      {"mounted", mounted, 10, false, "/dev/loop7 has mounted file systems (/dev/loop7p1 on /media/u/BOOT): unmount them, or add --unmount"},
      {"mounted, with --unmount", mounted, 10, true, ""},
      {"/boot even with --unmount", system, 10, true, "/dev/loop7 holds /boot of this system"},
      {"the image's file even with --unmount", image, 10, true, "/dev/loop7 holds the image's file /media/u/BOOT/x.img"},
      {"active swap", swap, 10, true, "/dev/loop7 holds active swap (/dev/loop72): turn it off with swapoff first"},
      {"smaller than the image", card(), 1001, false, "/dev/loop7 is smaller than the image: 1000 bytes, the image 1001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TargetRefusal(c.facts, c.imageBytes, c.unmount), c.reason);
  }
}

TEST(TargetChecks, ACardThatIsNotTheOneListedIsRefusedWithWhatChanged) {
  // What was listed before the prompt, against the simulated card that is opened afterwards.
  SimTarget card("card", 16 << 20);
  const TargetIdentity opened = card.Identity();
  struct Case {
    const char* name;
    void (*change)(TargetIdentity&);
    const char* refusal;
  };
  const Case cases[] = {
      {"the same card", [](TargetIdentity&) {}, ""},
      {"another model", [](TargetIdentity& id) { id.model = "Other card"; },
       "card is no longer the device that was listed: its model was \"Other card\", now \"Simulated card\""},
      {"another serial", [](TargetIdentity& id) { id.serial = "SIM-other"; },
       "card is no longer the device that was listed: its serial was \"SIM-other\", now \"SIM-card\""},
      {"another size", [](TargetIdentity& id) { id.sizeBytes = 8 << 20; },
       "card is no longer the device that was listed: its size was 8388608 bytes, now 16777216 bytes"},
      {"another device number", [](TargetIdentity& id) { id.deviceNumber = 2064; },
       "card is no longer the device that was listed: its device number was 2064, now 0"},
      {"several at once", [](TargetIdentity& id) { id.serial = "X"; id.sizeBytes = 1; },
       "card is no longer the device that was listed: its serial was \"X\", now \"SIM-card\"; size was 1 bytes, now 16777216 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // listed starts as a copy of the identity that was opened, and each case changes some of its
    // fields. An unchanged copy must give an empty refusal.
    TargetIdentity listed = opened;
    c.change(listed);
    // Each changed field is named as "was X, now Y" in the order model, serial, size, device
    // number. Several changes are joined by "; ", and only the first is preceded by "its".
    EXPECT_EQ(IdentityChange(card.Name(), listed, opened), c.refusal);
  }
}

TEST(TargetChecks, SummaryNamesWhatIsLost) {
  // The fields are, in order, model, serial, size in bytes and device number.
  const TargetIdentity id{"Ultra", "4C53", 15931539456ULL, 0};
  const std::string text = TargetSummaryText("/dev/loop7", id, {{"/dev/loop7p1", 268435456, "vfat", "bootfs"}, {"/dev/loop72", 4000000000ULL, "ext4", ""}});
  // Sizes are shown in decimal units with one decimal, followed by the exact byte count. A label
  // is quoted only when it is not empty, so /dev/loop72 ends after its file system type.
  EXPECT_EQ(text,
            "/dev/loop7: Ultra, serial 4C53, 15.9 GB (15931539456 bytes)\n"
            "  /dev/loop7p1  268.4 MB (268435456 bytes)  vfat  \"bootfs\"\n"
            "  /dev/loop72  4.0 GB (4000000000 bytes)  ext4\n"
            "  everything on it is lost\n");
}

TEST(RestoreCli, OptionsAndTheirMistakes) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* error;  // "" when accepted
  };
  // Without --to, restore opens its window, so --yes and --report are refused there. --to may not
  // name the same device twice. A restore with targets is refused under --demo or --sim, while the
  // window is allowed with --demo but not with --sim.
  const Case cases[] = {
      {"two targets", {"restore", "a.img", "--to", "/dev/loop7", "--to", "/dev/loop8", "--yes", "--no-verify"}, ""},
      {"no target: the window, with the image", {"restore", "a.img", "--no-verify", "--no-udisks"}, ""},
      {"nothing: the window", {"restore"}, ""},
      {"--yes without a target", {"restore", "a.img", "--yes"}, "--yes goes with --to DEV: without --to, restore opens its window"},
      {"--report without a target", {"restore", "--report", "r.json"}, "--report goes with --to DEV: without --to, restore opens its window"},
      {"no image", {"restore", "--to", "/dev/loop7"}, "restore needs an IMAGE and at least one --to DEV"},
      {"a target named twice", {"restore", "a.img", "--to", "/dev/loop7", "--to", "/dev/loop7"}, "--to /dev/loop7 is named twice"},
      {"not on the demo device", {"--demo", "restore", "a.img", "--to", "/dev/loop7"}, "restore writes this machine's devices, not --demo or --sim"},
      {"the window on the demo's simulated cards", {"--demo", "restore", "a.img"}, ""},
      {"the window not on a device file", {"--sim", "d.json", "restore"}, "restore writes this machine's devices or the demo's simulated cards, not --sim"},
      {"--to without a value", {"restore", "a.img", "--to"}, "--to needs a value: DEV, a whole block device (a disk, not one of its partitions)"},
      {"--to outside restore", {"list", "--to", "/dev/loop7"}, "--to goes after restore IMAGE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CliOptions o;
    std::string error;
    // A parse must succeed exactly when no error is expected, and the error text must match
    // exactly, which also means it stays empty on success.
    EXPECT_EQ(ParseCli(c.args, o, error), std::string(c.error).empty());
    EXPECT_EQ(error, c.error);
  }
  CliOptions o;
  std::string error;
  ASSERT_TRUE(ParseCli({"restore", "a.img.xz", "--to", "/dev/loop7", "--unmount", "--zero-unmapped", "--report", "r.json"}, o, error));
  EXPECT_EQ(o.command, CommandKind::Restore);
  EXPECT_EQ(o.image, "a.img.xz");
  EXPECT_EQ(o.restoreTargets, std::vector<std::string>{"/dev/loop7"});
  // restoreVerify is on because --no-verify was not given, and yes stays off because --yes was not
  // given.
  EXPECT_TRUE(o.unmount && o.zeroUnmapped && o.restoreVerify && !o.yes);
  EXPECT_EQ(o.reportFile, "r.json");
}

}  // namespace
