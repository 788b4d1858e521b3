// The Windows restore backend under Wine: which names are drives, the refusals from a drive's volumes, the
// locking and writing on drives in memory, a file standing in for a drive through the system's unbuffered
// overlapped calls, and `vorsk restore` on drives in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "front/cli_options.h"
#include "front/restore_command.h"
#include "front/restore_service_host.h"
#include "platform/windows/win_calls.h"
#include "res/restore_resource.h"
#include "restore/host_target.h"
#include "restore/restore_engine.h"
#include "restore/windows_drive_facts.h"
#include "restore/windows_drive_listing.h"
#include "restore/windows_drives_host.h"
#include "restore_window/restore_app.h"
#include "tests/session.h"
#include "toolkit/cstring.h"

namespace {

constexpr std::uint64_t MiB = 1 << 20;

TEST(WindowsDriveNames, DrivesVolumesAndOtherNames) {
  struct Row {
    const char* name;
    std::string path;
    int drive;           // -1: not a drive's name
    std::string volume;  // the root a volume is asked by; "" when no volume
  } rows[] = {
      {"drive", "\\\\.\\PhysicalDrive2", 2, ""},
      {"drive in any case", "\\\\.\\physicaldrive0", 0, ""},
      {"drive with slashes", "//./PhysicalDrive17", 17, ""},
      {"leading zero", "\\\\.\\PhysicalDrive01", -1, ""},
      {"no number", "\\\\.\\PhysicalDrive", -1, ""},
      {"no device prefix", "PhysicalDrive2", -1, ""},
      {"trailing text", "\\\\.\\PhysicalDrive2x", -1, ""},
      {"too many digits", "\\\\.\\PhysicalDrive4294967296", -1, ""},
      {"drive letter", "D:", -1, "D:\\"},
      {"drive letter root", "d:\\", -1, "d:\\"},
      {"letter as device", "\\\\.\\E:", -1, "E:\\"},
      {"volume by its name", "\\\\?\\Volume{1234-5678}", -1, "\\\\?\\Volume{1234-5678}\\"},
      {"a folder", "D:\\images", -1, ""},
      {"a Linux device", "/dev/loop7", -1, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::optional<std::uint32_t> number = PhysicalDriveNumber(r.path);
    EXPECT_EQ(number ? static_cast<int>(*number) : -1, r.drive);
    EXPECT_EQ(VolumeRootOf(r.path), r.volume);
  }
  EXPECT_EQ(PhysicalDriveName(3), "\\\\.\\PhysicalDrive3");
}

// Volumes of a machine: C: (the system) on drive 0, D: on drive 1 with a volume without a letter, a volume
// spanning drives 1 and 3 mounted at a folder, the image's E: on drive 3; drive 2 holds an unmounted volume.
WindowsSystemFacts Machine() {
  WindowsSystemFacts m;
  m.volumes = {
      {"\\\\?\\Volume{c}", {0}, {"C:\\"}, "NTFS", "Windows", 1 * MiB, 100 * MiB},
      {"\\\\?\\Volume{d2}", {1}, {}, "FAT32", "", 64 * MiB, 4 * MiB},
      {"\\\\?\\Volume{d}", {1}, {"D:\\"}, "FAT32", "CARD", 1 * MiB, 60 * MiB},
      {"\\\\?\\Volume{span}", {1, 3}, {"C:\\span\\"}, "NTFS", "", 1 * MiB, 8 * MiB},
      {"\\\\?\\Volume{e}", {3}, {"E:\\"}, "NTFS", "", 9 * MiB, 8 * MiB},
      {"\\\\?\\Volume{raw}", {2}, {}, "", "", 1 * MiB, 8 * MiB},
  };
  m.systemFolder = "C:\\Windows";
  m.systemDisks = {0};
  m.imageFiles = {{"E:\\a.img", {3}}};
  return m;
}

TEST(WindowsDriveFacts, EachDriveIsRefusedForWhatItHolds) {
  struct Row {
    const char* name;
    std::uint32_t drive;
    std::uint64_t size;
    bool unmount;
    std::string refusal;
  } rows[] = {
      {"the system's drive", 0, 256 * MiB, true, "\\\\.\\PhysicalDrive0 holds C:\\Windows of this system"},
      {"mounted volumes, in the order they lie",
       1, 256 * MiB, false,
       "\\\\.\\PhysicalDrive1 has mounted file systems (D:\\, C:\\span\\): unmount them, or add --unmount"},
      {"mounted volumes with --unmount", 1, 256 * MiB, true, ""},
      {"a volume without a mount point is no mount", 2, 256 * MiB, false, ""},
      {"the image's drive", 3, 256 * MiB, true, "\\\\.\\PhysicalDrive3 holds the image's file E:\\a.img"},
      {"too small", 2, 2 * MiB, false,
       "\\\\.\\PhysicalDrive2 is smaller than the image: 2097152 bytes, the image 4194304"},
      {"a drive without volumes", 7, 256 * MiB, false, ""},
  };
  const WindowsSystemFacts machine = Machine();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const TargetFacts facts = WindowsDriveFacts(PhysicalDriveName(r.drive), r.drive, r.size, machine);
    EXPECT_EQ(TargetRefusal(facts, 4 * MiB, r.unmount), r.refusal);
  }
  WindowsSystemFacts unknownSystem = machine;
  unknownSystem.systemDisks.clear();
  EXPECT_EQ(TargetRefusal(WindowsDriveFacts(PhysicalDriveName(7), 7, 256 * MiB, unknownSystem), 4 * MiB, true),
            "\\\\.\\PhysicalDrive7 cannot be checked: which drive holds C:\\Windows cannot be found out")
      << "when the system's drive is not known, no drive is written";
  std::vector<std::string> onOne;
  for (const WindowsVolumeInfo& v : VolumesOnDrive(machine.volumes, 1)) onOne.push_back(v.device);
  EXPECT_EQ(onOne, (std::vector<std::string>{"\\\\?\\Volume{d}", "\\\\?\\Volume{span}", "\\\\?\\Volume{d2}"}))
      << "by their places on the drive";
}

TEST(WindowsDriveFacts, OnlyTheErrorsOfAGoneDriveAreVanishing) {
  struct Row {
    std::uint32_t code;
    bool vanished;
  } rows[] = {{21, true}, {55, true}, {433, true}, {1110, true}, {1112, true}, {1167, true},
              {5, false}, {23, false}, {87, false}, {112, false}, {1117, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    EXPECT_EQ(DriveErrorVanished(r.code), r.vanished);
  }
}

// Drives in memory: each drive's bytes, its volumes, a log of every call that changes something, and faults.
class MemoryDrives : public WindowsDrives {
 public:
  struct Drive {
    WindowsDriveInfo info;
    std::vector<std::uint8_t> bytes;
    int describes = 0;
    int serialChangesAfter = 0;  // nonzero: from this many Describe calls on, another serial
    std::uint32_t writeError = 0;  // nonzero: every write fails with it
  };

  void AddDrive(std::uint32_t number, std::uint64_t size, std::string model, std::string serial) {
    Drive d;
    d.info = {512, size, std::move(model), std::move(serial)};
    d.bytes.assign(size, 0xA5);
    drives[number] = std::move(d);
  }

  bool Describe(std::uint32_t number, WindowsDriveInfo& info, std::uint32_t& error) override {
    auto it = drives.find(number);
    if (it == drives.end()) {
      error = 2;
      return false;
    }
    info = it->second.info;
    if (it->second.serialChangesAfter && ++it->second.describes >= it->second.serialChangesAfter) info.serial += "-other";
    return true;
  }
  std::vector<WindowsVolumeInfo> Volumes() override { return volumes; }
  std::vector<std::uint32_t> DisksOfPath(const std::string& path) override {
    for (const auto& [prefix, disks] : pathDisks)
      if (path.rfind(prefix, 0) == 0) return disks;
    return {};
  }
  std::string SystemFolder() override { return "C:\\Windows"; }

  Handle OpenVolume(const std::string& device, std::uint32_t& error) override {
    if (openVolumeError) {
      error = openVolumeError;
      return kNoHandle;
    }
    Log("open " + device);
    const Handle h = m_next++;
    m_volumeOf[h] = device;
    return h;
  }
  bool LockVolume(Handle volume, std::uint32_t& error) override {
    Log("lock " + m_volumeOf[volume]);
    int& left = lockFailures[m_volumeOf[volume]];
    if (left == 0) return true;
    if (left > 0) --left;
    error = 5;
    return false;
  }
  bool DismountVolume(Handle volume, std::uint32_t&) override {
    Log("dismount " + m_volumeOf[volume]);
    return true;
  }
  bool UnlockVolume(Handle volume, std::uint32_t&) override {
    Log("unlock " + m_volumeOf[volume]);
    return true;
  }
  Handle OpenDrive(std::uint32_t number, std::uint32_t& error) override {
    if (!drives.count(number)) {
      error = 2;
      return kNoHandle;
    }
    Log("open drive " + std::to_string(number));
    const Handle h = m_next++;
    m_driveOf[h] = number;
    return h;
  }
  bool ReadAt(Handle h, std::uint64_t offset, void* bytes, std::uint32_t length, std::uint32_t& got,
              std::uint32_t& error) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    Drive& d = drives[m_driveOf.at(h)];
    if (offset % 512 || length % 512 || reinterpret_cast<std::uintptr_t>(bytes) % 512 || offset + length > d.bytes.size()) {
      error = 87;  // ERROR_INVALID_PARAMETER, as an unbuffered handle answers a request out of line
      return false;
    }
    std::memcpy(bytes, d.bytes.data() + offset, length);
    got = length;
    return true;
  }
  bool WriteAt(Handle h, std::uint64_t offset, const void* bytes, std::uint32_t length, std::uint32_t& written,
               std::uint32_t& error) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    Drive& d = drives[m_driveOf.at(h)];
    if (d.writeError) {
      error = d.writeError;
      return false;
    }
    if (offset % 512 || length % 512 || reinterpret_cast<std::uintptr_t>(bytes) % 512 || offset + length > d.bytes.size()) {
      error = 87;
      return false;
    }
    if (!m_wroteDrive.count(h)) {
      m_wroteDrive.insert(h);
      m_log.push_back("first write to drive " + std::to_string(m_driveOf.at(h)));
    }
    std::memcpy(d.bytes.data() + offset, bytes, length);
    written = length;
    return true;
  }
  bool Flush(Handle, std::uint32_t&) override { return true; }
  void Rescan(std::uint32_t number) override { Log("rescan " + std::to_string(number)); }
  void Close(Handle h) override {
    Log(m_driveOf.count(h) ? "close drive " + std::to_string(m_driveOf[h]) : "close " + m_volumeOf[h]);
  }
  std::string ErrorText(std::uint32_t code) override { return "system error " + std::to_string(code); }
  void Wait(std::uint32_t) override { ++waits; }

  std::vector<std::string> LogOf() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_log;
  }

  std::map<std::uint32_t, Drive> drives;
  std::vector<WindowsVolumeInfo> volumes;
  std::vector<std::pair<std::string, std::vector<std::uint32_t>>> pathDisks;
  std::map<std::string, int> lockFailures;  // a volume's lock fails this often (-1: always)
  std::uint32_t openVolumeError = 0;         // nonzero: no volume opens
  int waits = 0;

 private:
  void Log(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_log.push_back(line);
  }
  std::mutex m_mutex;
  std::vector<std::string> m_log;
  Handle m_next = 100;
  std::map<Handle, std::string> m_volumeOf;
  std::map<Handle, std::uint32_t> m_driveOf;
  std::set<Handle> m_wroteDrive;
};

// The host's drives replaced by `drives` for one test.
class DrivesInUse {
 public:
  explicit DrivesInUse(WindowsDrives& drives) { UseWindowsDrives(&drives); }
  ~DrivesInUse() { UseWindowsDrives(nullptr); }
};

// Drive 2 holds a volume at F:\ and one without a mount point; drive 1 holds D:\.
void TwoVolumesOnDriveTwo(MemoryDrives& drives) {
  drives.AddDrive(1, 16 * MiB, "Disk One", "S1");
  drives.AddDrive(2, 16 * MiB, "Card Reader", "0123");
  drives.volumes = {{"\\\\?\\Volume{d}", {1}, {"D:\\"}, "NTFS", "", MiB, 8 * MiB},
                    {"\\\\?\\Volume{f}", {2}, {"F:\\"}, "FAT32", "CARD", MiB, 4 * MiB},
                    {"\\\\?\\Volume{b}", {2}, {}, "", "", 8 * MiB, 4 * MiB}};
}

std::vector<std::uint8_t> AlignedPattern(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return bytes;
}

TEST(WindowsDriveTarget, LocksEveryVolumeOfTheDriveBeforeWritingAndUnlocksThemAtTheEnd) {
  MemoryDrives drives;
  TwoVolumesOnDriveTwo(drives);
  DrivesInUse use(drives);
  std::string why;
  auto target = OpenHostTarget("\\\\.\\PhysicalDrive2", why);
  ASSERT_TRUE(target) << why;
  EXPECT_EQ(target->Identity(), (TargetIdentity{"Card Reader", "0123", 16 * MiB, 2}));
  EXPECT_EQ(target->SectorSize(), 512u);
  void* buffer = ::operator new(2 * MiB, std::align_val_t{4096});
  const std::vector<std::uint8_t> pattern = AlignedPattern(MiB, 3);
  std::memcpy(buffer, pattern.data(), MiB);
  RestoreTarget::Failure failure;
  ASSERT_TRUE(target->WriteAt(3 * MiB, buffer, MiB, failure)) << failure.text;
  ASSERT_TRUE(target->ZeroRange(5 * MiB, 3 * MiB / 2, failure)) << failure.text;
  ASSERT_TRUE(target->Flush(failure)) << failure.text;
  ASSERT_TRUE(target->ReadBack(3 * MiB, buffer, 2 * MiB, failure)) << failure.text;
  EXPECT_EQ(std::memcmp(buffer, pattern.data(), MiB), 0);
  ::operator delete(buffer, std::align_val_t{4096});
  const std::vector<std::uint8_t>& medium = drives.drives[2].bytes;
  EXPECT_TRUE(std::all_of(medium.begin() + 5 * MiB, medium.begin() + 13 * MiB / 2, [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(medium[13 * MiB / 2], 0xA5) << "zeros end where the range ends";
  target.reset();
  EXPECT_EQ(drives.LogOf(), (std::vector<std::string>{
                                "open \\\\?\\Volume{f}", "lock \\\\?\\Volume{f}", "dismount \\\\?\\Volume{f}",
                                "open \\\\?\\Volume{b}", "lock \\\\?\\Volume{b}", "dismount \\\\?\\Volume{b}",
                                "open drive 2", "first write to drive 2", "close drive 2",
                                "unlock \\\\?\\Volume{f}", "close \\\\?\\Volume{f}",
                                "unlock \\\\?\\Volume{b}", "close \\\\?\\Volume{b}", "rescan 2"}))
      << "drive 1's volume is never touched";
}

TEST(WindowsDriveTarget, ABusyVolumeRefusesTheDriveAndLeavesNothingLocked) {
  struct Row {
    const char* name;
    int failures;  // of volume b's lock; -1: always
    bool opens;
  } rows[] = {{"busy for a moment", 2, true}, {"busy for good", -1, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    MemoryDrives drives;
    TwoVolumesOnDriveTwo(drives);
    drives.lockFailures["\\\\?\\Volume{b}"] = r.failures;
    DrivesInUse use(drives);
    std::string why;
    auto target = OpenHostTarget("\\\\.\\PhysicalDrive2", why);
    EXPECT_EQ(static_cast<bool>(target), r.opens) << why;
    if (r.opens) continue;
    EXPECT_EQ(why, "cannot lock and dismount its volume \\\\?\\Volume{b}: system error 5 (close the programs that use it)");
    EXPECT_EQ(drives.waits, 9) << "ten tries, a pause between two";
    const std::vector<std::string> log = drives.LogOf();
    EXPECT_EQ(std::count(log.begin(), log.end(), "open drive 2"), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "dismount \\\\?\\Volume{b}"), 0);
    EXPECT_NE(std::find(log.begin(), log.end(), "close \\\\?\\Volume{b}"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "unlock \\\\?\\Volume{f}"), log.end()) << "the first volume is let go";
  }
}

TEST(WindowsDriveTarget, FailuresSayWhetherTheDriveIsGoneOrWhatToDo) {
  struct Row {
    std::uint32_t code;
    bool vanished;
  } rows[] = {{1167, true}, {5, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    MemoryDrives drives;
    TwoVolumesOnDriveTwo(drives);
    drives.drives[2].writeError = r.code;
    DrivesInUse use(drives);
    std::string why;
    auto target = OpenHostTarget("\\\\.\\PhysicalDrive2", why);
    ASSERT_TRUE(target) << why;
    RestoreTarget::Failure failure;
    EXPECT_FALSE(target->ZeroRange(0, MiB, failure));
    EXPECT_EQ(failure.text, "system error " + std::to_string(r.code));
    EXPECT_EQ(failure.vanished, r.vanished);
  }
  MemoryDrives drives;
  TwoVolumesOnDriveTwo(drives);
  drives.openVolumeError = 5;
  DrivesInUse use(drives);
  std::string why;
  EXPECT_FALSE(OpenHostTarget("\\\\.\\PhysicalDrive2", why));
  EXPECT_EQ(why, "cannot open its volume F:\\: system error 5 (writing a drive needs administrator rights: run Vorsk "
                 "as administrator)");
  EXPECT_FALSE(OpenHostTarget("D:", why));
  EXPECT_EQ(why, "is not a physical drive (\\\\.\\PhysicalDriveN)");
}

// A file standing in for drive 5, written and read through the system's own unbuffered, written-through,
// overlapped calls; the file has no volumes.
class FileDrives : public SystemWindowsDrives {
 public:
  explicit FileDrives(std::string file) : m_file(std::move(file)) {}
  bool Describe(std::uint32_t number, WindowsDriveInfo& info, std::uint32_t& error) override {
    if (number != 5) {
      error = 2;
      return false;
    }
    info = {512, static_cast<std::uint64_t>(std::filesystem::file_size(m_file)), "File Drive", "F5"};
    return true;
  }
  std::vector<WindowsVolumeInfo> Volumes() override { return {}; }
  Handle OpenDrive(std::uint32_t, std::uint32_t& error) override {
    return win::OpenDriveForWriting(CString::FromUtf8(m_file).str(), error);
  }
  void Rescan(std::uint32_t) override {}

 private:
  std::string m_file;
};

class BytesSource : public ImageSource {
 public:
  explicit BytesSource(const std::vector<std::uint8_t>& bytes) : m_bytes(bytes) {}
  long long Read(void* buffer, std::size_t length) override {
    const std::size_t n = std::min(length, m_bytes.size() - m_at);
    std::memcpy(buffer, m_bytes.data() + m_at, n);
    m_at += n;
    return static_cast<long long>(n);
  }
  std::string Error() const override { return ""; }

 private:
  const std::vector<std::uint8_t>& m_bytes;
  std::size_t m_at = 0;
};

TEST(WindowsDriveTarget, AFileStandingInForADriveHoldsTheImageAfterARestore) {
  TempDir dir;
  const std::string file = dir / "drive5.bin";
  std::ofstream(file, std::ios::binary) << std::string(6 * MiB, '\xA5');
  std::vector<std::uint8_t> image = AlignedPattern(3 * MiB + 4096, 11);
  std::fill(image.begin() + MiB, image.begin() + 2 * MiB, 0);  // zeros must reach the medium too
  FileDrives drives(file);
  DrivesInUse use(drives);
  std::string why;
  auto target = OpenHostTarget("\\\\.\\PhysicalDrive5", why);
  ASSERT_TRUE(target) << why;
  RestoreOptions options;
  options.blockBytes = MiB;
  options.imageBytes = image.size();
  const RestoreResult result = RunRestore([&](std::string&) { return std::make_unique<BytesSource>(image); },
                                          {target.get()}, options);
  target.reset();
  ASSERT_EQ(result.targets.size(), 1u);
  EXPECT_EQ(result.targets[0].outcome, TargetOutcome::Verified) << VerdictText(result.targets[0]);
  const std::string bytes = ReadFileBytes(file);
  ASSERT_EQ(bytes.size(), 6 * MiB);
  EXPECT_EQ(std::memcmp(bytes.data(), image.data(), image.size()), 0);
  EXPECT_TRUE(std::all_of(bytes.begin() + static_cast<long>(image.size()), bytes.end(), [](char c) { return c == '\xA5'; }))
      << "what lies past the image keeps its bytes";
}

// `vorsk restore IMAGE --to \\.\PhysicalDriveN --yes` on drives in memory: drive 0 holds the system, 1 a
// mounted D:, 2 nothing, 3 the image on a volume mounted nowhere, 4 is too small, 6 changes its serial after being listed.
class WindowsRestoreCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    image = AlignedPattern(4 * MiB, 5);
    std::ofstream(dir / "card.img", std::ios::binary).write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    drives.AddDrive(0, 64 * MiB, "System Disk", "S0");
    drives.AddDrive(1, 8 * MiB, "Reader", "R1");
    drives.AddDrive(2, 8 * MiB, "Card", "C2");
    drives.AddDrive(3, 64 * MiB, "Images", "I3");
    drives.AddDrive(4, 2 * MiB, "Small", "T4");
    drives.AddDrive(6, 8 * MiB, "Swapped", "W6");
    drives.drives[6].serialChangesAfter = 3;  // the facts and the listing see it, the open another card
    drives.volumes = {{"\\\\?\\Volume{c}", {0}, {"C:\\"}, "NTFS", "", MiB, 60 * MiB},
                      {"\\\\?\\Volume{d}", {1}, {"D:\\"}, "FAT32", "CARD", MiB, 7 * MiB},
                      {"\\\\?\\Volume{i}", {3}, {}, "NTFS", "", MiB, 60 * MiB}};
    drives.pathDisks = {{dir.Path(), {3}}, {"C:\\", {0}}, {"D:", {1}}};
  }

  int Run(std::vector<std::string> args, std::string& out, std::string& err) {
    args.insert(args.begin(), {"restore", dir / "card.img"});
    CliOptions options;
    std::string error;
    EXPECT_TRUE(ParseCli(args, options, error)) << error;
    DrivesInUse use(drives);
    std::istringstream in;
    std::ostringstream o, e;
    const int code = RunRestoreCommand(options, in, o, e);
    out = o.str();
    err = e.str();
    return code;
  }

  TempDir dir;
  std::vector<std::uint8_t> image;
  MemoryDrives drives;
};

TEST_F(WindowsRestoreCommand, WritesAndVerifiesTheDriveItWasGiven) {
  drives.pathDisks.front().second = {0};  // the image on the system's drive, not on drive 3
  std::string out, err;
  ASSERT_EQ(Run({"--to", "\\\\.\\PhysicalDrive2", "--to", "\\\\.\\PhysicalDrive3", "--yes"}, out, err), 0) << out << err;
  EXPECT_NE(out.find("\\\\.\\PhysicalDrive2: Restored and verified\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\\\\.\\PhysicalDrive3: Restored and verified\n"), std::string::npos) << out;
  for (std::uint32_t n : {2u, 3u}) {
    SCOPED_TRACE(n);
    const std::vector<std::uint8_t>& medium = drives.drives[n].bytes;
    EXPECT_TRUE(std::equal(image.begin(), image.end(), medium.begin()));
  }
  const std::vector<std::string> log = drives.LogOf();
  EXPECT_NE(std::find(log.begin(), log.end(), "lock \\\\?\\Volume{i}"), log.end()) << "a volume without --unmount is locked too";
  EXPECT_EQ(std::find(log.begin(), log.end(), "lock \\\\?\\Volume{c}"), log.end());
}

TEST_F(WindowsRestoreCommand, RefusesWhatItMustNotWriteAndWritesNothing) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string error;
  } rows[] = {
      {"the system's drive", {"--to", "\\\\.\\PhysicalDrive0", "--yes"}, "refused: \\\\.\\PhysicalDrive0 holds C:\\Windows of this system"},
      {"a mounted volume", {"--to", "\\\\.\\PhysicalDrive1", "--yes"},
       "refused: \\\\.\\PhysicalDrive1 has mounted file systems (D:\\): unmount them, or add --unmount"},
      {"the image's drive, even with --unmount", {"--to", "\\\\.\\PhysicalDrive3", "--yes", "--unmount"},
       "refused: \\\\.\\PhysicalDrive3 holds the image's file "},
      {"too small", {"--to", "\\\\.\\PhysicalDrive4", "--yes"}, "refused: \\\\.\\PhysicalDrive4 is smaller than the image: 2097152 bytes, the image 4194304"},
      {"a volume", {"--to", "D:", "--yes"}, "refused: D: is a partition: an image is restored to a whole disk (\\\\.\\PhysicalDrive1)"},
      {"no such drive", {"--to", "\\\\.\\PhysicalDrive9", "--yes"}, "refused: \\\\.\\PhysicalDrive9 is not a block device"},
      {"another card since it was listed", {"--to", "\\\\.\\PhysicalDrive6", "--yes"},
       "refused: \\\\.\\PhysicalDrive6 is no longer the device that was listed: its serial was \"W6\", now \"W6-other\""},
      {"one refusal stops every target", {"--to", "\\\\.\\PhysicalDrive2", "--to", "\\\\.\\PhysicalDrive0", "--yes"},
       "refused: \\\\.\\PhysicalDrive0 holds"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::string out, err;
    EXPECT_EQ(Run(r.args, out, err), 1) << out;
    EXPECT_NE(err.find(r.error), std::string::npos) << err;
    const std::vector<std::string> log = drives.LogOf();
    EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](const std::string& line) { return line.rfind("first write", 0) == 0; }))
        << "nothing written";
    for (const auto& [number, drive] : drives.drives)
      EXPECT_TRUE(std::all_of(drive.bytes.begin(), drive.bytes.end(), [](std::uint8_t b) { return b == 0xA5; })) << number;
  }
}

TEST_F(WindowsRestoreCommand, TheListingGivesEachDriveItsIdentityAndRefusal) {
  DrivesInUse use(drives);
  const std::vector<RestoreTargetRow> rows = ListWindowsDrives({dir / "card.img"}, image.size(), false, 8);
  std::vector<std::string> seen;
  for (const RestoreTargetRow& r : rows) seen.push_back(r.path + " " + r.identity.model + " " + r.refusal);
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "\\\\.\\PhysicalDrive0 System Disk \\\\.\\PhysicalDrive0 holds C:\\Windows of this system",
                      "\\\\.\\PhysicalDrive1 Reader \\\\.\\PhysicalDrive1 has mounted file systems (D:\\): unmount them, or add --unmount",
                      "\\\\.\\PhysicalDrive2 Card ",
                      "\\\\.\\PhysicalDrive3 Images \\\\.\\PhysicalDrive3 holds the image's file " + dir / "card.img",
                      "\\\\.\\PhysicalDrive4 Small \\\\.\\PhysicalDrive4 is smaller than the image: 2097152 bytes, the image 4194304",
                      "\\\\.\\PhysicalDrive6 Swapped ",
                  }));
  EXPECT_EQ(rows[2].identity, (TargetIdentity{"Card", "C2", 8 * MiB, 2}));
}

TEST_F(WindowsRestoreCommand, UnmountDismountsTheMountedVolumeBeforeTheFirstWrite) {
  std::string out, err;
  ASSERT_EQ(Run({"--to", "\\\\.\\PhysicalDrive1", "--unmount", "--yes"}, out, err), 0) << out << err;
  const std::vector<std::string> log = drives.LogOf();
  const auto dismount = std::find(log.begin(), log.end(), "dismount \\\\?\\Volume{d}");
  ASSERT_NE(dismount, log.end());
  EXPECT_LT(dismount - log.begin(), std::find(log.begin(), log.end(), "first write to drive 1") - log.begin());
  EXPECT_EQ(log.back(), "rescan 1");
  EXPECT_TRUE(std::equal(image.begin(), image.end(), drives.drives[1].bytes.begin()));
}

// The restore window on Windows, driven as a user drives it, on drives in memory: the removable drives
// first, every drive with "Show all disks" and the reason each refused one cannot be ticked; the ticked
// card is written and verified after the confirmation, and no other drive is touched.
TEST_F(WindowsRestoreCommand, TheRestoreWindowListsTheDrivesAndWritesTheTickedOne) {
  drives.drives[1].info.removable = true;
  drives.drives[2].info.removable = true;
  DrivesInUse use(drives);
  HostRestoreService service(false);
  HeadlessBackend ui;
  auto rows = [&ui] {
    std::vector<std::string> shown;
    for (int row = 0; row < kRestoreRows; ++row) {
      const HeadlessControl* c = ui.Control(IDC_RS_CARD0 + row);
      if (c->visible) shown.push_back((c->enabled ? "" : "-") + c->text.ToUtf8());
    }
    return shown;
  };
  std::vector<std::string> removable, all;
  ui.AnswerNext(IDOK);  // Write
  ui.SetScript([&](HeadlessUser& user) {
    removable = rows();
    ASSERT_TRUE(user.Click(IDC_RS_SHOW_ALL));
    all = rows();
    ASSERT_TRUE(user.Click(IDC_RS_CARD0 + 2));
    ASSERT_TRUE(user.Click(IDC_RS_WRITE));
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
      ASSERT_TRUE(user.Tick()) << user.Refusal();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (ui.Control(IDCANCEL)->text.ToUtf8() == "Cancel" && std::chrono::steady_clock::now() < limit);
    ASSERT_TRUE(user.Close());
  });
  CRestoreApp app;
  app.SetService(&service);
  app.SetInitialImage(dir / "card.img");
  AfxWinMain(app, ui, u"vorsk");
  EXPECT_EQ(removable, (std::vector<std::string>{"-\\\\.\\PhysicalDrive1   Reader   8.4 MB   (mounted)",
                                                 "\\\\.\\PhysicalDrive2   Card   8.4 MB"}));
  EXPECT_EQ(all, (std::vector<std::string>{"-\\\\.\\PhysicalDrive0   System Disk   67.1 MB   (system disk)",
                                           "-\\\\.\\PhysicalDrive1   Reader   8.4 MB   (mounted)",
                                           "\\\\.\\PhysicalDrive2   Card   8.4 MB",
                                           "-\\\\.\\PhysicalDrive3   Images   67.1 MB   (holds the image)",
                                           "-\\\\.\\PhysicalDrive4   Small   2.1 MB   (too small)",
                                           "\\\\.\\PhysicalDrive6   Swapped   8.4 MB"}));
  ASSERT_EQ(ui.Boxes().size(), 2u);
  const std::string confirm = ui.Boxes()[0].text.ToUtf8();
  EXPECT_NE(confirm.find("Card"), std::string::npos) << confirm;
  EXPECT_NE(confirm.find("C2"), std::string::npos) << confirm;
  EXPECT_EQ(ui.Boxes()[1].text.ToUtf8(), "\\\\.\\PhysicalDrive2: Restored and verified");
  EXPECT_EQ(app.ExitCode(), 0);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), drives.drives[2].bytes.begin()));
  for (std::uint32_t n : {0u, 1u, 3u, 4u, 6u}) {
    SCOPED_TRACE(n);
    const std::vector<std::uint8_t>& bytes = drives.drives[n].bytes;
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0xA5; }));
  }
}

}  // namespace
