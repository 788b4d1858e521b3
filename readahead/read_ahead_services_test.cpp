// The read-ahead layer around the simulated device, driven through the dialog as a user does: a range of
// 512-byte blocks reaches the medium in windows, and whatever the medium fails, the user sees what he
// sees without the layer.
#include "readahead/read_ahead_services.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "storage/forwarding_services.h"
#include "tests/host_fixture.h"

namespace {

// 2 MiB + 512 bytes: a range that is not a multiple of 1 KiB, copied in 512-byte blocks.
constexpr DWORD kSectors = 4097;

SimDevice Device(const TempDir& dir, std::vector<SimBadRange> bad = {}) {
  SimDevice d = NandAndCard(dir);
  d.stores[0].sectors = kSectors;
  d.stores[0].badSectors = std::move(bad);
  return d;
}

// Notes the buffer of every read request of a window's size or more (the layer's own): a handle opened
// past the system's cache takes only buffers that start on a page, and the host reads any other by
// turning that handle cached for good.
class WindowBuffers : public ForwardingServices {
 public:
  using ForwardingServices::ForwardingServices;
  BOOL DeviceIoControl(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                       DWORD* bytesReturned) override {
    const auto* request = static_cast<const SG_REQ*>(in);
    if (code == IOCTL_DISK_READ && request && inSize == sizeof(SG_REQ) &&
        request->sr_sglist[0].sb_len >= ReadAheadServices::kSmallRead)
      offsets.push_back(reinterpret_cast<std::uintptr_t>(request->sr_sglist[0].sb_buf) % 4096);
    return ForwardingServices::DeviceIoControl(device, code, in, inSize, out, outSize, bytesReturned);
  }
  std::vector<std::uintptr_t> offsets;  // each window's buffer's distance from the page it starts in
};

struct Outcome {
  std::vector<CString> boxes;
  CString panel;
  std::string image;
  std::size_t reads = 0;  // read requests that reached the device
  std::vector<std::uintptr_t> windowOffsets;
};

// A whole-store dump of DSK1:, with or without the layer; the image as the dialog left it.
Outcome Dump(const SimDevice& device, bool readAhead) {
  Session s(device);
  WindowBuffers below(s.sim);
  ReadAheadServices layer(below);
  if (readAhead) s.layer = &layer;
  s.Run(DumpScript(u"DSK1:", kFullSteps));
  Outcome o;
  for (const RecordedBox& b : s.Boxes()) o.boxes.push_back(b.text);
  o.panel = s.Panel();
  o.image = ReadFileBytes(s.sim.RealPath(u"Storage Card", "DSK1_0_" + std::to_string(kSectors * 512) + ".img"));
  o.reads = s.sim.Calls("IOCTL_DISK_READ").size();
  o.windowOffsets = below.offsets;
  EXPECT_EQ(s.sim.OpenHandles(), 0u);
  return o;
}

}  // namespace

TEST(ReadAhead, SmallBlocksReachTheMediumInWindowsAndTheImageIsTheSame) {
  TempDir dir;
  const SimDevice device = Device(dir);
  const Outcome plain = Dump(device, false);
  const Outcome ahead = Dump(device, true);
  ASSERT_EQ(plain.boxes, std::vector<CString>{CString(u"Done")});
  EXPECT_EQ(plain.image.size(), std::size_t{kSectors} * 512);
  EXPECT_GE(plain.reads, kSectors);  // one request per 512-byte block
  EXPECT_EQ(ahead.boxes, plain.boxes);
  EXPECT_EQ(ahead.panel, plain.panel);
  EXPECT_EQ(ahead.image.size(), std::size_t{kSectors} * 512);
  EXPECT_TRUE(ahead.image == StoreBytes(device, 0, 0, kSectors)) << "the image is not the store's sectors";
  // Three windows of 1 MiB and less, the first block of the run, and the boot record's reads.
  EXPECT_LE(ahead.reads, 8u);
  // Each window is read into a buffer that starts on a page.
  EXPECT_EQ(ahead.windowOffsets.size(), 2u);  // the two of 1 MiB
  EXPECT_EQ(ahead.windowOffsets, std::vector<std::uintptr_t>(ahead.windowOffsets.size(), 0));
}

TEST(ReadAhead, WhatTheMediumFailsTheUserSeesAsWithoutTheLayer) {
  struct Case {
    const char* name;
    DWORD bad;
  } cases[] = {
      {"a bad sector far ahead in the first window", 1500},
      {"a bad sector on a window's first sector", 2049},
      {"the store's last sector", kSectors - 1},
      {"the block right after the first", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const SimDevice device = Device(dir, {{c.bad, 1, std::nullopt}});
    const Outcome plain = Dump(device, false);
    const Outcome ahead = Dump(device, true);
    ASSERT_FALSE(plain.boxes.empty());
    EXPECT_NE(plain.boxes.back(), CString(u"Done"));
    EXPECT_EQ(ahead.boxes, plain.boxes);
    EXPECT_EQ(ahead.panel, plain.panel);
    EXPECT_EQ(ahead.image.size(), plain.image.size());
    EXPECT_TRUE(ahead.image == plain.image) << "the images differ";
  }
}
