// Reading an image back in each form: one file, pieces, a zstd stream.
#include "front/image_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "output/piece_names.h"
#include "output/zstd_stream.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Each test works in its own folder under gtest's temporary folder, named with the process id, and
// TearDown removes the folder with everything in it.
class ImageStreamTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) / ("vorsk_image_stream_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes `bytes` into a file of that name in the folder, replacing any earlier file, and returns
  // its path.
  std::string Put(const std::string& name, const Bytes& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // The image's bytes as its size says and as they are read, in small reads that cross the files' ends.
  bool Read(const std::string& name, ImageFiles& files, Bytes& bytes, std::string& error) {
    // Size is asked for before any read. Reads of 1000 bytes continue until Read returns 0, and a
    // negative return is an error that Error() explains. A size that differs from the bytes read
    // is recorded as a failure, but Read still returns true.
    bytes.clear();
    ImageStream stream;
    if (!stream.Open((dir_ / name).string(), error)) return false;
    files = stream.Files();
    std::uint64_t size = 0;
    if (!stream.Size(size)) {
      error = stream.Error();
      return false;
    }
    std::uint8_t chunk[1000];
    for (long long n; (n = stream.Read(chunk, sizeof chunk)) != 0;) {
      if (n < 0) {
        error = stream.Error();
        return false;
      }
      bytes.insert(bytes.end(), chunk, chunk + n);
    }
    EXPECT_EQ(size, bytes.size()) << name;
    return true;
  }

  fs::path dir_;
};

// Byte i is seed + 7 * i, wrapping mod 256, so seed 1 gives 1, 8, 15, and so on. Different seeds
// keep a, b and c apart.
Bytes Pattern(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
  return b;
}

// Compresses at level 3 into memory. The sink appends each chunk and returns true so that
// compression goes on, and Finish must follow Write to close the stream.
Bytes Zstd(const Bytes& data) {
  ZstdStream z(3, 0);
  Bytes out;
  const ZstdStream::Out sink = [&](const std::uint8_t* d, std::size_t n) {
    out.insert(out.end(), d, d + n);
    return true;
  };
  EXPECT_TRUE(z.Write(data.data(), data.size(), sink) && z.Finish(sink));
  return out;
}

TEST_F(ImageStreamTest, ReadsEachFormAsOneStream) {
  // The whole image is a, b and c one after another, 3000 + 5000 + 700 = 8700 bytes, stored in
  // each form under its own name.
  const Bytes a = Pattern(3000, 1), b = Pattern(5000, 2), c = Pattern(700, 3);
  Bytes whole = a;
  whole.insert(whole.end(), b.begin(), b.end());
  whole.insert(whole.end(), c.begin(), c.end());
  Put("plain.img", whole);
  Put("split.img.000", a);
  Put("split.img.001", b);
  Put("split.img.002", c);
  // No .003 exists, so the set stops at .002 and this file is not counted, which is why the split
  // set has 3 files.
  Put("split.img.004", a);  // after a gap: not part of the set
  Put("packed.img.zst", Zstd(whole));
  const Bytes packed = Zstd(whole);
  // The compressed stream is cut at half its length, so the boundary between the two pieces falls
  // inside the zstd data.
  Put("pieces.img.zst.000", Bytes(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2)));
  Put("pieces.img.zst.001", Bytes(packed.begin() + static_cast<long>(packed.size() / 2), packed.end()));

  struct Case {
    const char* name;
    ImageFormKind kind;
    std::size_t files;
  };
  // A name without .zst still finds the compressed form: "packed.img" reads packed.img.zst, and
  // "pieces.img" reads both .zst pieces.
  const Case cases[] = {
      {"plain.img", ImageFormKind::Plain, 1},
      {"split.img", ImageFormKind::Split, 3},
      {"packed.img", ImageFormKind::Compressed, 1},
      {"packed.img.zst", ImageFormKind::Compressed, 1},
      // A piece's name stands for its set, whichever piece it is.
      {"split.img.000", ImageFormKind::Split, 3},
      {"split.img.002", ImageFormKind::Split, 3},
      {"pieces.img", ImageFormKind::Compressed, 2},
      {"pieces.img.zst.000", ImageFormKind::Compressed, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageFiles files;
    Bytes bytes;
    std::string error;
    ASSERT_TRUE(Read(c.name, files, bytes, error)) << error;
    EXPECT_EQ(files.kind, c.kind);
    EXPECT_EQ(files.files.size(), c.files);
    EXPECT_TRUE(bytes == whole);
  }
}

// A trailing dot followed by three or more digits is removed, even four digits as in ".1000". Two
// digits, a letter among the digits, a file name that is nothing but ".000", or a folder name with
// a dot all give "". Backslash paths are handled the same way.
TEST(PieceNames, PieceSetName) {
  struct Case {
    const char* path;
    const char* set;
  } cases[] = {
      {"/d/x.img.000", "/d/x.img"},       {"/d/x.img.zst.012", "/d/x.img.zst"},
      {"x.img.1000", "x.img"},            {"/d/x.img", ""},
      {"/d/x.img.00", ""},                {"/d/x.img.0a1", ""},
      {"/d/.000", ""},                    {"/d.e/000", ""},
      {"C:\\images\\x.img.001", "C:\\images\\x.img"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(PieceSetName(c.path), c.set);
  }
}

TEST_F(ImageStreamTest, RefusesWhatIsNoImage) {
  // Half of a compressed 100000-byte pattern makes a stream cut short, and plain pattern bytes
  // make a .zst file that is no zstd at all.
  const Bytes packed = Zstd(Pattern(100000, 4));
  Put("cut.img.zst", Bytes(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2)));
  Put("junk.img.zst", Pattern(1000, 5));
  ASSERT_EQ(::mkfifo((dir_ / "fifo.img").c_str(), 0600), 0);
  fs::create_directory(dir_ / "dir.img");

  // Each name must fail with a message: a missing file, the cut and the junk streams found through
  // their .zst names, a named pipe, and a folder.
  for (const char* name : {"missing.img", "cut.img", "junk.img", "fifo.img", "dir.img"}) {
    SCOPED_TRACE(name);
    ImageFiles files;
    Bytes bytes;
    std::string error;
    EXPECT_FALSE(Read(name, files, bytes, error));
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
