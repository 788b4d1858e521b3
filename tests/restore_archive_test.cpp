// Downloaded images read through libarchive (loaded when the first one is opened): a zip must hold one
// file, and the refusal names the other one; a file named as compressed that is not is refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "restore/archive_source.h"
#include "storage/crc32.h"
#include "tests/session.h"

namespace {

void Put16(std::string& out, std::uint16_t v) {
  for (int i = 0; i < 2; ++i) out += static_cast<char>(v >> (8 * i));
}
void Put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
}

// A zip of stored (uncompressed) entries, names as given: an empty name too, which zip tools never write.
std::string StoredZip(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string out, directory;
  for (const auto& [name, data] : entries) {
    const auto offset = static_cast<std::uint32_t>(out.size());
    const std::uint32_t crc = Crc32(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    const auto size = static_cast<std::uint32_t>(data.size());
    const auto nameLength = static_cast<std::uint16_t>(name.size());
    Put32(out, 0x04034b50);
    for (const std::uint16_t v : {20, 0, 0, 0, 0}) Put16(out, v);  // version, flags, method, time, date
    Put32(out, crc);
    Put32(out, size);
    Put32(out, size);
    Put16(out, nameLength);
    Put16(out, 0);
    out += name + data;
    Put32(directory, 0x02014b50);
    for (const std::uint16_t v : {20, 20, 0, 0, 0, 0}) Put16(directory, v);
    Put32(directory, crc);
    Put32(directory, size);
    Put32(directory, size);
    Put16(directory, nameLength);
    for (const std::uint16_t v : {0, 0, 0, 0}) Put16(directory, v);  // extra, comment, disk, internal
    Put32(directory, 0);                                              // external attributes
    Put32(directory, offset);
    directory += name;
  }
  const auto count = static_cast<std::uint16_t>(entries.size());
  const auto directoryAt = static_cast<std::uint32_t>(out.size());
  out += directory;
  Put32(out, 0x06054b50);
  for (const std::uint16_t v : {0, 0}) Put16(out, v);
  Put16(out, count);
  Put16(out, count);
  Put32(out, static_cast<std::uint32_t>(directory.size()));
  Put32(out, directoryAt);
  Put16(out, 0);
  return out;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// All of the source's bytes; false with its error when a read fails.
bool ReadAll(ImageSource& source, std::string& bytes, std::string& error) {
  char buffer[4096];
  for (;;) {
    const long long n = source.Read(buffer, sizeof(buffer));
    if (n < 0) {
      error = source.Error();
      return false;
    }
    if (n == 0) return true;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

TEST(ArchiveImage, AZipGivesItsOneFileAndRefusesASecondByItsName) {
  const std::string image(5000, 'i');
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> entries;
    const char* refusal;  // nullptr: the image's bytes are read
  };
  const Case cases[] = {
      {"one file", {{"card.img", image}}, nullptr},
      {"a folder, then the file", {{"images/", ""}, {"images/card.img", image}}, nullptr},
      {"a second file", {{"card.img", image}, {"readme.txt", "hello"}}, "holds more than one file (also readme.txt)"},
      {"a second file without a name", {{"card.img", image}, {"", "x"}}, "holds more than one file (also one without a name)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir / "card.zip";
    WriteFile(path, StoredZip(c.entries));
    std::uint64_t bytes = 0;
    std::string why;
    const auto source = OpenArchiveImage(path, bytes, why);
    ASSERT_NE(source, nullptr) << why;
    EXPECT_EQ(bytes, image.size());
    std::string read, error;
    const bool ok = ReadAll(*source, read, error);
    if (!c.refusal) {
      EXPECT_TRUE(ok) << error;
      EXPECT_EQ(read, image);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
    }
  }
}

TEST(ArchiveImage, AFileNamedCompressedThatIsNotIsRefused) {
  TempDir dir;
  const std::string path = dir / "card.img.gz";
  WriteFile(path, std::string(4096, 'p'));
  std::uint64_t bytes = 0;
  std::string why;
  EXPECT_EQ(OpenArchiveImage(path, bytes, why), nullptr);
  EXPECT_EQ(why, "is not compressed as its name says");
}
