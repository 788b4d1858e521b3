// The restore window's service as the options choose it, and the demo's simulated cards.
#include "front/restore_window_service.h"

#include <chrono>
#include <thread>

#include "front/restore_service_host.h"
#include "front/stop_signals.h"

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
// How fast a demo card takes writes: a slow card's pace, so that the bars move and a stop can come in
// the middle of a write.
constexpr std::uint64_t kDemoBytesPerSecond = 4 * kMiB;

void Pace(std::uint64_t bytes) {
  std::this_thread::sleep_for(std::chrono::microseconds(bytes * 1000000 / kDemoBytesPerSecond));
}

SimCard DemoCard(const std::string& device, const std::string& model, std::uint64_t size, const std::string& label) {
  SimCard c;
  c.device = device;
  c.model = model;
  c.serial = "DEMO-" + device;
  c.sizeBytes = size;
  c.partitions = {{device + "p1", size - kMiB, "vfat", label}};
  return c;
}

}  // namespace

std::vector<SimCard> DemoRestoreCards() {
  // Small enough to be held in memory, large enough for a demo image of a few MiB.
  SimCard mounted = DemoCard("simcard2", "Demo Card (mounted)", 16 * kMiB, "PHOTOS");
  mounted.mounted = true;
  SimCard system = DemoCard("simdisk0", "Demo System Disk", 64 * kMiB, "SYSTEM");
  system.removable = false;
  system.systemDisk = true;
  return {DemoCard("simcard0", "Demo SD Card", 32 * kMiB, "BOOT"),
          DemoCard("simcard1", "Demo USB Stick", 16 * kMiB, "STICK"), mounted, system};
}

std::unique_ptr<RestoreService> MakeRestoreWindowService(const CliOptions& options) {
  if (options.source == SourceKind::Demo) {
    // The demo's cards take writes at a slow card's pace.
    auto demo = std::make_unique<SimRestoreService>(DemoRestoreCards());
    demo->BeforeEachWrite(Pace);
    return demo;
  }
  return std::make_unique<HostRestoreService>(options.noUdisks);
}

void PrepareRestoreApp(CRestoreApp& app, RestoreService& service, const CliOptions& options) {
  app.SetService(&service);
  app.SetInitialImage(options.image);
  app.SetVerify(options.restoreVerify);
  CatchStopSignals();
  app.SetStopRequest(&StopRequest());
}
