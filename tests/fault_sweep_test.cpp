// The fault sweep on the simulated device: every flow survives every failed platform call, tells the user,
// leaves nothing open and never says "Done" for an image that is not whole.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/sim/sim_services.h"
#include "tests/fault_sweep.h"
#include "tests/session.h"
#include "tests/sweep_flows.h"

namespace {

TEST(FaultSweep, EveryFlowSurvivesEveryFailedCallOnTheSimulatedDevice) {
  TempDir dir;
  const SimDevice device = SweepDevice(dir);
  SweepBackend sim;
  sim.make = [device] { return std::make_unique<SimServices>(device); };
  sim.folderDirs = {dir / "flash", dir / "card"};
  sim.backendLeaks = [](StorageServices& s) {
    auto& services = dynamic_cast<SimServices&>(s);
    return services.OpenHandles() + services.OpenBlocks();
  };

  std::printf("%-20s %6s %6s %9s %9s %8s %11s %8s\n", "flow", "calls", "runs", "injected", "reported",
              "leaked", "wrong Done", "crashes");
  for (const SweepFlow& flow : Flows()) {
    const SweepRow row = Sweep(sim, flow);
    // A process that crashed would not reach this line: every run of the row returned.
    std::printf("%-20s %6llu %6llu %9llu %9llu %8llu %11llu %8d\n", row.flow.c_str(),
                static_cast<unsigned long long>(row.calls), static_cast<unsigned long long>(row.runs),
                static_cast<unsigned long long>(row.injected), static_cast<unsigned long long>(row.reported),
                static_cast<unsigned long long>(row.handlesLeaked), static_cast<unsigned long long>(row.wrongDone), 0);
    EXPECT_GT(row.calls, 0u) << row.flow;
    EXPECT_EQ(row.runs, 3 * row.calls) << row.flow;
    EXPECT_EQ(row.reported, row.injected) << row.flow;
    EXPECT_EQ(row.handlesLeaked, 0u) << row.flow;
    EXPECT_EQ(row.wrongDone, 0u) << row.flow;
    for (const std::string& failure : row.failures) ADD_FAILURE() << row.flow << ": " << failure;
  }
}

}  // namespace
