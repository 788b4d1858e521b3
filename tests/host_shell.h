// Shell commands for the host tests: running a command, loop devices with partition nodes, comparing
// an image with a slice of its source, and skipping where loop devices cannot be used.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

struct Output {
  int status = -1;
  std::string text;
};

// Runs a shell command; its exit status and what it printed (stdout and stderr).
inline Output Shell(const std::string& command) {
  Output out;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buffer{};
  size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.text.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Why loop devices cannot be used here, or empty when they can.
inline std::string WhyNoLoops() {
  if (::geteuid() != 0) return "not root: loop devices, partition nodes and mounts need root";
  if (!std::filesystem::exists("/dev/loop-control")) return "no /dev/loop-control: this kernel has no loop devices";
  for (const char* tool : {"losetup", "partx", "mkfs.ext4", "mount", "umount"}) {
    if (Shell(std::string("command -v ") + tool).status != 0) return std::string(tool) + " is not installed";
  }
  if (Shell("losetup -f").status != 0) return "no free loop device";
  return {};
}

#define SKIP_WITHOUT_LOOPS()               \
  do {                                     \
    const std::string why = WhyNoLoops();  \
    if (!why.empty()) GTEST_SKIP() << why; \
  } while (0)

// An image attached as a loop device with partition nodes; detached again whatever happens.
class LoopDevice {
 public:
  // `sectorSize` 0 keeps losetup's default logical sector size (512).
  LoopDevice(const std::string& file, bool readOnly, unsigned sectorSize = 0) {
    const std::string size = sectorSize ? "-b " + std::to_string(sectorSize) + " " : "";
    const Output out = Shell("losetup -f --show " + size + (readOnly ? "-r " : "") + Quote(file));
    if (out.status != 0) {
      m_error = "losetup: " + out.text;
      return;
    }
    m_node = out.text.substr(0, out.text.find('\n'));
    const Output parts = Shell("partx -a " + m_node);
    if (parts.status != 0) m_error = "partx -a: " + parts.text;
  }
  ~LoopDevice() {
    if (m_node.empty()) return;
    Shell("partx -d " + m_node);
    Shell("losetup -d " + m_node);
  }
  const std::string& Error() const { return m_error; }
  const std::string& Node() const { return m_node; }                      // "/dev/loop3"
  std::string Name() const { return m_node.substr(m_node.rfind('/') + 1); }  // "loop3"
  std::string Partition(int n) const { return m_node + "p" + std::to_string(n); }

 private:
  std::string m_node;
  std::string m_error;
};

// `cmp` of `length` bytes of `source` from `offset` against the whole of `image`.
inline void ExpectSameBytes(const std::string& source, std::uint64_t offset, std::uint64_t length, const std::string& image) {
  ASSERT_TRUE(std::filesystem::exists(image)) << image;
  EXPECT_EQ(std::filesystem::file_size(image), length) << image;
  const Output out = Shell("cmp -n " + std::to_string(length) + " -i " + std::to_string(offset) + ":0 " +
                           Quote(source) + " " + Quote(image));
  EXPECT_EQ(out.status, 0) << out.text;
}
