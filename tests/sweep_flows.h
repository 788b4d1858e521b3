// The flows every sweep runs (start-up, selections, a dump in each mode) and the small device they run on.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/fault_sweep.h"
#include "tests/session.h"

// A small NAND (3 MiB: three 1 MiB blocks) with a hidden run in front of each partition, and an SD card
// whose folder receives the images.
inline SimDevice SweepDevice(const TempDir& dir) {
  SimDevice d = NandAndCard(dir);
  d.stores[0].sectors = 0x1800;
  d.stores[0].partitions[1].sectors = 0x600;
  d.stores[0].bootRecord[1].sectors = 0x600;
  return d;
}

// Each action as the user takes it; the script stops where the dialog refuses one.
inline std::function<void(HeadlessUser&)> Steps(std::vector<std::function<bool(HeadlessUser&)>> steps) {
  return [steps](HeadlessUser& user) {
    for (const auto& step : steps) {
      if (!step(user)) return;
    }
  };
}
inline auto SelectStore(const char16_t* device) {
  return [device](HeadlessUser& u) { return u.SelectText(IDC_COMBO_STORE, device); };
}
inline auto Click(int id) {
  return [id](HeadlessUser& u) { return u.Click(id); };
}
inline auto SelectPartition(const char16_t* name) {
  return [name](HeadlessUser& u) { return u.SelectText(IDC_COMBO_PART, name); };
}

// The flows on store `device` (`storeSectors` sectors) whose images are named from `base`; `partition`
// is the name of its second partition (from sector 200, `partSectors` sectors) and the hidden run the one
// in front of it (sectors 162 to 199).
inline std::vector<SweepFlow> Flows(const char16_t* device = u"DSK1:", const std::string& base = "DSK1",
                                    const char16_t* partition = u"Part01", std::uint64_t storeSectors = 0x1800,
                                    std::uint64_t partSectors = 0x600) {
  const std::string store = CString(device).ToUtf8(), part = CString(partition).ToUtf8();
  const std::string storeBytes = std::to_string(storeSectors * 512), partBytes = std::to_string(partSectors * 512);
  return {
      {"start-up", Steps({}), "", "", 0, 0},
      {"select a store", Steps({SelectStore(device)}), "", "", 0, 0},
      {"list partitions", Steps({SelectStore(device), Click(IDC_RADIO_PART)}), "", "", 0, 0},
      {"choose a partition",
       Steps({SelectStore(device), Click(IDC_RADIO_PART), SelectPartition(partition)}), "", "", 0, 0},
      {"hidden search", Steps({SelectStore(device), Click(IDC_RADIO_HIDDEN)}), "", "", 0, 0},
      {"dump full store", Steps({SelectStore(device), Click(IDC_BUTTON_SAVE)}), base + "_0_" + storeBytes + ".img",
       store, 0, storeSectors * 512},
      {"dump partition",
       Steps({SelectStore(device), Click(IDC_RADIO_PART), SelectPartition(partition), Click(IDC_BUTTON_SAVE)}),
       base + "_" + part + "_0_" + partBytes + ".img", store, 200, partSectors * 512},
      {"dump hidden", Steps({SelectStore(device), Click(IDC_RADIO_HIDDEN), Click(IDC_BUTTON_SAVE)}),
       base + "_Hidden_82944_19456.img", store, 162, 38 * 512},
  };
}

