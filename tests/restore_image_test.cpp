// The image a restore reads: a sparse plain image reads as its bytes, holes made zeros without reading them.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "front/restore_image.h"
#include "tests/session.h"

namespace {

// Sizes and offsets in the cases are given in these units, so 64 * KiB is 65,536 bytes.
constexpr std::uint64_t KiB = 1024;

struct Extent {
  std::uint64_t offset, length;  // data written here; everything else is a hole
};

// A file of `size` bytes holding random data in `data` and holes elsewhere; its bytes in `bytes`.
void WriteSparse(const std::string& path, std::uint64_t size, const std::vector<Extent>& data, std::string& bytes) {
  // The expected copy starts as all zeros, which is what every hole must read as; only the extents
  // are then overwritten.
  bytes.assign(size, '\0');
  // Seeding with the size gives each case its own repeatable data. The | 1 keeps every data byte
  // nonzero, so a read that wrongly returned zeros inside an extent would not match.
  std::mt19937 random(static_cast<unsigned>(size));
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  for (const Extent& e : data) {
    for (std::uint64_t i = e.offset; i < e.offset + e.length; ++i) bytes[i] = static_cast<char>(random() | 1);
    ASSERT_EQ(::pwrite(fd, bytes.data() + e.offset, e.length, static_cast<off_t>(e.offset)), static_cast<ssize_t>(e.length));
  }
  // Setting the length after the writes makes the tail past the last extent part of the file, and
  // it gives the 'only a hole' case its whole size with nothing written.
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  ::close(fd);
}

TEST(RestoreImage, SparseImagesReadAsTheirBytesWhateverTheReadSize) {
  struct Case {
    const char* name;
    std::uint64_t size;
    std::vector<Extent> data;
  };
  const Case cases[] = {
      {"holes at the start, between data and at the end", 1024 * KiB, {{64 * KiB, 8 * KiB}, {200 * KiB, 4 * KiB}, {512 * KiB, 100 * KiB}}},
      {"data at both ends", 768 * KiB, {{0, 12 * KiB}, {700 * KiB, 68 * KiB}}},
      {"no holes", 300 * KiB, {{0, 300 * KiB}}},
      {"only a hole", 512 * KiB, {}},
      {"a size that is no multiple of a page", 300 * KiB + 77, {{100 * KiB, 4 * KiB}, {300 * KiB, 77}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir / "card.img";
    std::string bytes;
    // An ASSERT inside the helper only returns from the helper, so its failure is checked here
    // before the test goes on.
    ASSERT_NO_FATAL_FAILURE(WriteSparse(path, c.size, c.data, bytes));
    RestoreImage image;
    std::string why;
    ASSERT_TRUE(FindRestoreImage(path, image, why)) << why;
    EXPECT_EQ(image.bytes, c.size);
    // 5000 is no multiple of 4096, so reads straddle extent edges; 4096 KiB is larger than every
    // case, so one read can cover a whole file.
    for (const std::size_t chunk : {std::size_t{5000}, std::size_t{64 * KiB}, std::size_t{4096 * KiB}}) {
      SCOPED_TRACE("reads of " + std::to_string(chunk) + " bytes");
      std::unique_ptr<ImageSource> source = image.open(why);
      ASSERT_TRUE(source) << why;
      std::string got;
      std::vector<char> buffer(chunk, 'x');
      for (;;) {
        const long long n = source->Read(buffer.data(), chunk);
        ASSERT_GE(n, 0) << source->Error();
        if (n == 0) break;
        got.append(buffer.data(), static_cast<std::size_t>(n));
      }
      // Sizes are compared first; the contents are then compared as one bool, so a mismatch
      // doesn't print megabytes of data.
      ASSERT_EQ(got.size(), bytes.size());
      EXPECT_TRUE(got == bytes) << "the bytes read differ from the file's";
    }
  }
}

}  // namespace
