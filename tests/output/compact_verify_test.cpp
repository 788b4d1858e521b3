// vorsk verify on compressed and split images: each mode's dump verifies, and a changed byte is found.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "front/verify.h"
#include "output/output_services.h"
#include "tests/session.h"

namespace {

namespace fs = std::filesystem;

// One store DSK1: of 0x300 sectors, which is 0x300 * 512 = 393216 bytes and gives the full image's
// name. It holds Part00 of 0x180 sectors (196608 bytes), with a boot record placing it at sector
// 63, which is 63 * 512 = 32256 bytes of the hidden image. The registry maps SDMemory to "Storage
// Card", whose folder is dir/out, so images land there.
SimDevice Card(const TempDir& dir) {
  SimDevice d;
  SimStore card = MakeStore(u"DSK1:", u"SDMemory", 0x300);
  card.partitions = {{u"Part00", u"FATFS", 0x0B, 0x180}};
  card.bootRecord = {{0x0B, 63, 0x180}};
  d.stores = {card};
  d.registry = {{u"SDMemory", CString(u"Storage Card")}};
  fs::create_directories(dir / "out");
  d.folders[u"Storage Card"] = {dir / "out", std::nullopt, std::nullopt};
  return d;
}

// Inverts the lowest bit of the byte at `at`. The file is opened for both reading and writing so
// it is not truncated. The file must already be longer than `at`.
void FlipByte(const std::string& path, std::uint64_t at) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekg(static_cast<std::streamoff>(at));
  const char c = static_cast<char>(f.get() ^ 0x01);
  f.seekp(static_cast<std::streamoff>(at));
  f.put(c);
}

}  // namespace

// For every mode and every form, the test dumps the store, VerifyImage returns 0, one byte of one
// file of the set is flipped, and VerifyImage then returns 1.
TEST(CompactVerify, AcceptsEachFormInEveryModeAndFindsAChangedByte) {
  struct Mode {
    const char* name;
    int radio;
    // The sector on the store where the image's bytes begin, which VerifyImage compares against.
    // It is 63 for the partition, matching its boot record entry.
    std::uint64_t start;
    const char* image;
  } modes[] = {
      {"full", IDC_RADIO_FULL, 0, "DSK1_0_393216.img"},
      {"partition", IDC_RADIO_PART, 63, "DSK1_Part00_0_196608.img"},
      {"hidden", IDC_RADIO_HIDDEN, 0, "DSK1_Hidden_0_32256.img"},
  };
  struct Form {
    const char* name;
    int level;
    std::uint64_t split;
    const char* changed;  // the file whose byte is changed, after the image's name
  } forms[] = {{"zstd", 3, 0, ".zst"}, {"split", 0, 10000, ".001"}, {"zstd in pieces", 3, 1000, ".zst.000"}};
  for (const Mode& m : modes) {
    for (const Form& f : forms) {
      SCOPED_TRACE(std::string(m.name) + ", " + f.name);
      TempDir dir;
      Session s(Card(dir));
      OutputForm form;
      form.zstdLevel = f.level;
      form.zstdWorkers = 1;
      form.splitBytes = f.split;
      OutputServices output(s.sim, form);
      s.layer = &output;
      // A partition index of 0 is passed only in partition mode, and -1 otherwise.
      s.Run([&](HeadlessUser& user) { SaveFrom(user, 0, m.radio, m.radio == IDC_RADIO_PART ? 0 : -1); });
      ASSERT_TRUE(output.Result().finished);
      const std::string image = dir / ("out/" + std::string(m.image));
      std::ostringstream said;
      EXPECT_EQ(VerifyImage(s.sim, "DSK1:", m.start, image, said), 0) << said.str();
      // The byte at offset 100 is changed inside the named file. After `said` is cleared, the
      // second verify has to report the change through its status.
      FlipByte(image + f.changed, 100);
      said.str("");
      EXPECT_EQ(VerifyImage(s.sim, "DSK1:", m.start, image, said), 1) << said.str();
    }
  }
}
