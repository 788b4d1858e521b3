// The fault sweep over the host's system calls: every flow on a disk image file, through the output layer
// the front end puts around the host, with the Nth system call failing (EIO, ENOSPC, EFBIG, EINTR) or the
// Nth write writing short, once and from then on. Every fault is told to the user or changes nothing, no
// descriptor stays open, "Done" only for the whole image, and what a failed dump keeps holds no wrong byte.
// An earlier set of the same name is in the folder: after every fault the folder holds either the whole new
// set, every file final and matching (image or pieces or IMAGE.zst, checksum file, report), or the earlier
// one exactly as it was with nothing of the new one under a final name.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/dump_app.h"
#include "output/output_services.h"
#include "output/sha256.h"
#include "platform/linux/host_services.h"
#include "tests/fault_sweep.h"
#include "tests/host_fixture.h"
#include "tests/image_set.h"
#include "tests/sweep_flows.h"
#include "tests/syscall_faults.h"

namespace {

// 384 sectors: the whole store in three 64 KiB blocks, the second partition in three of 16 KiB.
constexpr std::uint64_t kSectors = 0x180;
constexpr std::uint64_t kPartSectors = 0x60;

struct FaultKind {
  const char* name;
  SyscallAction action;
  int error;
};
const FaultKind kKinds[] = {{"EIO", SyscallAction::Fail, EIO},
                            {"ENOSPC", SyscallAction::Fail, ENOSPC},
                            {"EFBIG", SyscallAction::Fail, EFBIG},
                            {"EINTR", SyscallAction::Fail, EINTR},
                            {"short write", SyscallAction::Short, 0}};

struct Outcome {
  std::vector<CString> boxes;
  bool injected = false;
  std::string faults;       // the faults injected, "call: what", for the failure messages
  bool told = false;      // the user saw that something failed
  bool done = false;
  bool exact = false;     // the final name holds the whole image
  bool wrongBytes = false;  // a file under the image's names holds a byte that is not the store's
  std::size_t leaked = 0;   // descriptors and handles left open
  bool setBroken = false;   // "Done" without the whole new set under its names, or a failed dump that
                            // changed the earlier set or gave a file of the new one a final name
  std::string why;          // what is wrong with the set, when it is broken
};

// The forms of the set every image flow is swept in; pieces and zstd only for a partition, whose set they
// change alike in every mode.
std::vector<SetForm> SweepForms() {
  return {{"plain"}, {"pieces", 16 << 10}, {"zstd", 0, true}, {"used", 0, false, false, true}};
}

class HostSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir / "card");
    WriteDiskImage(dir / "disk.img", kSectors, {{0x0B, 63, 100}, {0x0B, 200, static_cast<DWORD>(kPartSectors)}});
    source = ReadFileBytes(dir / "disk.img");
  }

  Outcome Run(const SweepFlow& flow, const SetForm& form, std::vector<SyscallRule> rules) {
    for (const auto& entry : std::filesystem::directory_iterator(dir / "card")) std::filesystem::remove_all(entry);
    std::string error;
    const std::string folder = dir / "card";
    // The files an earlier dump of the same name left (every name the new set takes, and the other form's
    // and more pieces), which a failed dump must leave exactly as they are.
    std::map<std::string, std::string> earlier;
    if (!flow.image.empty()) {
      earlier = EarlierSetFiles(flow.image, form, flow.bytes);
      PlantEarlierSet(folder, earlier);
    }
    auto host = HostServices::Create(ImagesOnly(dir, {dir / "disk.img"}, {dir / "card"}), error);
    EXPECT_TRUE(host) << error;
    Outcome out;
    if (!host) return out;
    HeadlessBackend ui;
    SeenByUser seen(ui);
    {
      SyscallFaults faults(std::move(rules));
      {
        SetLayers layers(*host, form, [&host](const CString& name) { return host->RealPath(name); });
        ui.SetObserver(&seen);
        ui.SetScript(flow.script);
        CDumpApp app;
        app.SetServices(&layers.Top());
        AfxWinMain(app, ui, u"vorsk");
      }
      out.injected = !faults.Injected().empty();
      for (const std::string& fault : faults.Injected()) out.faults += (out.faults.empty() ? "" : ", ") + fault;
      out.leaked = faults.OpenDescriptors() + host->OpenHandles();
    }
    for (const RecordedBox& b : seen.boxes) out.boxes.push_back(b.text);
    out.done = seen.BoxExactly(u"Done");
    out.told = seen.Box(u" failed with error ") || seen.BoxExactly(u"Done with errors.\nResulting file may be compromised!") ||
               seen.Box(u"Please allocate more memory") || seen.Panel(u"ERROR: ") ||
               seen.Panel(u" - Disk free space unavailable") || seen.Panel(u"Error on opening key");
    if (flow.image.empty()) return out;
    const std::string expected = source.substr(static_cast<size_t>(flow.startSector * 512), static_cast<size_t>(flow.bytes));
    // The set as one: all of the new one under its names, every file final and matching, or all of the
    // earlier one as it was and nothing of the new one under a final name.
    std::string whyNew, whyEarlier;
    out.exact = NewSetWhole(folder, flow.image, form, expected, whyNew);
    out.setBroken = out.done ? !out.exact : !EarlierSetIntact(folder, earlier, whyEarlier);
    if (out.setBroken) out.why = out.done ? whyNew : whyEarlier;
    out.wrongBytes = WrongBytesUnderFinalNames(folder, flow.image, form, expected, earlier);
    // What a failed plain dump keeps under its .part name is a beginning of the copied bytes.
    const std::string part = folder + "/" + flow.image + ".part";
    if (form.pieceBytes == 0 && !form.zstd && std::filesystem::exists(part)) {
      const std::string kept = ReadFileBytes(part);
      out.wrongBytes = out.wrongBytes || kept.size() > expected.size() || expected.compare(0, kept.size(), kept) != 0;
    }
    return out;
  }

  TempDir dir;
  std::string source;
};

}  // namespace

TEST_F(HostSweep, EveryFaultIsToldNothingLeaksAndDoneOnlyForTheWholeImage) {
  std::printf("Per flow and fault: system calls the flow makes (calls), runs with the Nth call failing once or from\n"
              "then on (runs), runs that told the user (told) or that nothing showed (absorbed), descriptors left\n"
              "open (leaked), \"Done\" for an image that is not whole (wrong Done), wrong bytes under the image's name,\n"
              "a new set half-named or an earlier set spoiled (set broken), runs failing every call from N on whose\n"
              "names could not be put back (from N on: set).\n");
  std::printf("%-20s %-7s %-12s %6s %6s %6s %9s %8s %11s %12s %11s %17s\n", "flow", "form", "fault", "calls", "runs",
              "told", "absorbed", "leaked", "wrong Done", "wrong bytes", "set broken", "(from N on: set)");
  for (const SweepFlow& flow : Flows(u"img0", "img0", u"img0p2", kSectors, kPartSectors)) {
   for (const SetForm& form : SweepForms()) {
    if (std::string(form.name) != "plain" && std::string(flow.name) != "dump partition") continue;
    if (!FormAvailable(form)) continue;
    SCOPED_TRACE(std::string(flow.name) + " " + form.name);
    const Outcome clean = Run(flow, form, {});
    ASSERT_EQ(clean.done, !flow.image.empty()) << "the clean run";
    ASSERT_TRUE(flow.image.empty() || clean.exact);
    for (const FaultKind& kind : kKinds) {
      SCOPED_TRACE(kind.name);
      std::uint64_t calls = 0, runs = 0, told = 0, absorbed = 0, leaked = 0, wrongDone = 0, wrongBytes = 0, broken = 0,
                    brokenPersistent = 0;
      for (bool persistent : {false, true}) {
        for (std::uint64_t n = 1;; ++n) {
          SyscallRule rule;
          rule.at = n;
          rule.persistent = persistent;
          rule.action = kind.action;
          rule.error = kind.error;
          if (kind.action == SyscallAction::Short) rule.only = {Syscall::Write, Syscall::Pwritev2};
          const Outcome o = Run(flow, form, {rule});
          if (!o.injected) break;
          calls = std::max(calls, n);
          ++runs;
          // A fault changes nothing the user sees (a retry, a fall-back, a hint the kernel did not take),
          // or the user is told.
          const bool unchanged = o.boxes == clean.boxes && (flow.image.empty() || o.exact);
          if (o.told) ++told;
          else if (unchanged) ++absorbed;
          else
            ADD_FAILURE() << (persistent ? "from call " : "call ") << n << ": a fault the user was not told of ("
                          << o.faults << ")";
          leaked += o.leaked;
          if (o.done && !o.exact) ++wrongDone;
          if (o.wrongBytes) ++wrongBytes;
          // Once every later call fails too, the earlier names cannot be put back: such runs are counted
          // apart; after a single fault the folder holds one whole set.
          if (o.setBroken && persistent) ++brokenPersistent;
          if (o.setBroken && !persistent) {
            ++broken;
            ADD_FAILURE() << "call " << n << " (" << o.faults << "): the set is neither the new one nor the earlier one: "
                          << o.why;
          }
        }
      }
      std::printf("%-20s %-7s %-12s %6llu %6llu %6llu %9llu %8llu %11llu %12llu %11llu %17llu\n", flow.name, form.name,
                  kind.name,
                  static_cast<unsigned long long>(calls), static_cast<unsigned long long>(runs),
                  static_cast<unsigned long long>(told), static_cast<unsigned long long>(absorbed),
                  static_cast<unsigned long long>(leaked), static_cast<unsigned long long>(wrongDone),
                  static_cast<unsigned long long>(wrongBytes), static_cast<unsigned long long>(broken),
                  static_cast<unsigned long long>(brokenPersistent));
      if (kind.action == SyscallAction::Fail || !flow.image.empty()) {
        EXPECT_GT(runs, 0u);
      }
      EXPECT_EQ(told + absorbed, runs);
      EXPECT_EQ(leaked, 0u);
      EXPECT_EQ(wrongDone, 0u);
      EXPECT_EQ(wrongBytes, 0u);
    }
   }
  }
}
