// A real failing block device for tests: tests/fixtures/failing_disk.py serves an image over FUSE with
// chosen sector ranges failing with EIO, and a read-only loop device on top of it turns that into the
// kernel's own I/O errors. Needs root, /dev/fuse, loop devices and python3-fusepy; Why() says what is
// missing. Everything it mounts and attaches is undone by its destructor.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/host_shell.h"

#ifndef VORSK_SOURCE_DIR
#define VORSK_SOURCE_DIR "."
#endif

// Why the failing disk cannot be had on this machine, or empty when it can.
inline std::string WhyNoFailingDisk() {
  if (::geteuid() != 0) return "not root: FUSE mounts for the kernel's loop driver and loop devices need root";
  if (!std::filesystem::exists("/dev/fuse")) return "no /dev/fuse: this kernel or container has no FUSE";
  if (!std::filesystem::exists("/dev/loop-control")) return "no /dev/loop-control: this kernel has no loop devices";
  if (Shell("/usr/bin/python3 -c 'import fusepy'").status != 0) return "python3-fusepy is not installed";
  if (Shell("losetup -f").status != 0) return "no free loop device";
  return {};
}

class FailingDisk {
 public:
  // Serves `image` from `dir`/mnt with the ranges `bad` ("FIRST+COUNT" or "FIRST+COUNT:K", in 512-byte
  // sectors) failing, each failing read taking `failDelay` seconds, and attaches it read-only. Error() is
  // empty when it stands.
  FailingDisk(const std::string& image, const std::vector<std::string>& bad, const std::string& dir, double failDelay = 0)
      : m_mount(dir + "/mnt"), m_heal(dir + "/heal"), m_log(dir + "/reads.log") {
    std::filesystem::create_directories(m_mount);
    std::vector<std::string> args = {"/usr/bin/python3", std::string(VORSK_SOURCE_DIR) + "/tests/fixtures/failing_disk.py",
                                     image, m_mount, "--heal-file", m_heal, "--log", m_log,
                                     "--fail-delay", std::to_string(failDelay)};
    for (const std::string& b : bad) args.insert(args.end(), {"--bad", b});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&m_pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
      m_error = "cannot start the FUSE fixture";
      m_pid = 0;
      return;
    }
    const std::string disk = m_mount + "/disk";
    for (int i = 0; i < 200 && !Mounted(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    if (!Mounted()) {
      m_error = "the FUSE fixture did not mount " + m_mount;
      return;
    }
    const Output out = Shell("losetup -f --show -r " + Quote(disk));
    if (out.status != 0) {
      m_error = "losetup: " + out.text;
      return;
    }
    m_node = out.text.substr(0, out.text.find('\n'));
  }

  ~FailingDisk() {
    if (!m_node.empty()) Shell("losetup -d " + m_node);
    if (m_pid > 0) {
      if (Mounted() && Shell("umount " + Quote(m_mount)).status != 0) Shell("umount -l " + Quote(m_mount));
      // The fixture ends once unmounted; a fixture that could not mount is stopped.
      for (int i = 0; i < 200; ++i) {
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      ::kill(m_pid, SIGTERM);
      ::waitpid(m_pid, nullptr, 0);
    }
  }
  FailingDisk(const FailingDisk&) = delete;
  FailingDisk& operator=(const FailingDisk&) = delete;

  const std::string& Error() const { return m_error; }
  const std::string& Node() const { return m_node; }  // "/dev/loop3"
  // From now on every range reads well.
  void Heal() const { std::ofstream(m_heal) << "healed\n"; }
  // The read requests the device has seen so far, as "OFFSET SIZE ok|EIO" lines.
  std::vector<std::string> Reads() const {
    std::vector<std::string> lines;
    std::ifstream in(m_log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  void ForgetReads() const { std::ofstream(m_log, std::ios::trunc); }

 private:
  bool Mounted() const {
    struct stat st {};
    return ::stat((m_mount + "/disk").c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }

  std::string m_mount, m_heal, m_log;
  pid_t m_pid = 0;
  std::string m_node;
  std::string m_error;
};
