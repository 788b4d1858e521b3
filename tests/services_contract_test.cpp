// One contract for every backend of the system services: the simulated device and the host with an
// image file answer the same enumeration, partition, read, short-read, file and error requests alike.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/linux/host_folders.h"
#include "platform/linux/host_services.h"
#include "platform/sim/sim_services.h"
#include "storage/forwarding_services.h"
#include "storage/record_text.h"
#include "tests/host_fixture.h"
#include "tests/syscall_faults.h"

namespace {

// The tests read 512-byte sectors, so an image of kSectors sectors is 2 MiB, and sector kSectors -
// 1 is its last.
constexpr std::uint64_t kSectors = 4096;
// Entries read as type, start and sector count: ListsPartitionsInTableOrder expects the types 0x0C
// and 0x83 with 1000 and 2048 sectors, and the sector reads start the second partition at 2048.
const std::vector<BootEntry> kTable = {{0x0C, 63, 1000}, {0x83, 2048, 2048}};

// What the medium under the folder does to the files written there, as each backend's medium does it.
enum class Medium {
  Healthy,
  Denied,    // no file may be created
  Full,      // it fills after a few bytes
  TooLarge,  // a file may not grow beyond a few bytes
  Failing,   // every write fails with an I/O error
};

// A backend set up on the image `dir`/disk.img with the folder `dir`/card as its only folder.
struct Backend {
  std::unique_ptr<StorageServices> sys;
  CString device;
  CString folder;  // the registry's "Folder" value for the store
  // Reads through a raw pointer into sys, so it is valid only while sys is alive.
  std::function<std::size_t()> openHandles;
  std::shared_ptr<SyscallFaults> medium = {};  // the host's medium: its system calls, while the backend lives
};

// One SDMemory store backed by the image, with two partitions whose types and sizes match kTable.
// The registry maps its profile to the "Storage Card" folder at dir/card.
Backend MakeSim(const TempDir& dir, Medium medium) {
  SimStore s = MakeStore(u"DSK1:", u"SDMemory", kSectors);
  s.image = dir / "disk.img";
  s.partitions = {{u"Part00", u"", 0x0C, 1000}, {u"Part01", u"", 0x83, 2048}};
  SimDevice d;
  d.stores = {s};
  d.registry = {{u"SDMemory", CString(u"Storage Card")}};
  // Both byte counts start unset; only the Full medium gives them values.
  SimFolder& card = d.folders[u"Storage Card"] = {dir / "card", std::nullopt, std::nullopt};
  if (medium == Medium::Denied) card.readOnly = true;
  if (medium == Medium::Full) card.totalBytes = std::uint64_t{1} << 20, card.freeBytes = 4096;
  if (medium == Medium::TooLarge) card.maxFileBytes = 4096;
  if (medium == Medium::Failing) d.faults = {{FaultOp::WriteFile, 1, ERROR_IO_DEVICE, true}};
  auto sim = std::make_unique<SimServices>(std::move(d));
  // The raw pointer is taken before the unique_ptr moves into the Backend, so the handle counter
  // can still reach the object.
  SimServices* raw = sim.get();
  return {std::move(sim), u"DSK1:", u"Storage Card", [raw] { return raw->OpenHandles(); }};
}

// The host is limited to the image and to dir/card. It names the store "img0", and its folder name
// is derived from the card path.
Backend MakeHost(const TempDir& dir, Medium medium) {
  std::string error;
  std::unique_ptr<HostServices> host = HostServices::Create(ImagesOnly(dir, {dir / "disk.img"}, {dir / "card"}), error);
  // EXPECT rather than ASSERT because the function returns a value. A null sys is caught by the
  // callers' ASSERT_TRUE.
  EXPECT_TRUE(host) << error;
  HostServices* raw = host.get();
  Backend b{std::move(host), u"img0", CString::FromUtf8(FolderFromPath(dir / "card")), [raw] { return raw->OpenHandles(); }};
  const std::vector<Syscall> writes = {Syscall::Write, Syscall::Pwritev2};
  // A full medium or a file at its limit: a short write, then the error (as write(2) reports them).
  const auto shortThen = [&](int error) {
    return std::vector<SyscallRule>{{1, false, SyscallAction::Short, 0, writes}, {2, true, SyscallAction::Fail, error, writes}};
  };
  // Healthy leaves medium empty, so no rule is installed. The errno values chosen here are the
  // ones ReportsFailuresInTheSeamsOwnCodes expects to see turned into the seam's own codes.
  switch (medium) {
    case Medium::Healthy: break;
    case Medium::Denied: b.medium = std::make_shared<SyscallFaults>(std::vector<SyscallRule>{{1, true, SyscallAction::Fail, EACCES, {Syscall::Open}}}); break;
    case Medium::Full: b.medium = std::make_shared<SyscallFaults>(shortThen(ENOSPC)); break;
    case Medium::TooLarge: b.medium = std::make_shared<SyscallFaults>(shortThen(EFBIG)); break;
    case Medium::Failing: b.medium = std::make_shared<SyscallFaults>(std::vector<SyscallRule>{{1, true, SyscallAction::Fail, EIO, writes}}); break;
  }
  return b;
}

struct Param {
  const char* name;
  Backend (*make)(const TempDir&, Medium);
};
// Lets gtest print the backend's name rather than the bytes of the struct.
void PrintTo(const Param& p, std::ostream* os) { *os << p.name; }

class ServicesContract : public ::testing::TestWithParam<Param> {
 protected:
  // The card folder and the image must exist before the factory runs, because the host is created
  // with both paths.
  void SetUp() override {
    std::filesystem::create_directories(dir / "card");
    WriteDiskImage(dir / "disk.img", kSectors, kTable);
    backend = GetParam().make(dir, Medium::Healthy);
    ASSERT_TRUE(backend.sys);
    sys = backend.sys.get();
  }
  // Every test must close each handle it opens; a leak shows up here as a nonzero count.
  void TearDown() override { EXPECT_EQ(backend.openHandles(), 0u) << "every handle is closed again"; }

  // The folder the registry gives for the one store.
  CString Folder() {
    STOREINFO info{};
    info.cbSize = sizeof(info);
    const HANDLE search = sys->FindFirstStore(&info);
    // Only the filled info is needed, so the search is closed at once.
    sys->FindCloseStore(search);
    HKEY key = 0;
    EXPECT_EQ(sys->RegOpenKeyEx(HKEY_LOCAL_MACHINE,
                                CString(u"System\\StorageManager\\Profiles\\") + FieldText(info.sdi.szProfile) + u"\\",
                                0, 0, &key),
              0);
    WCHAR value[260] = {};
    // The size is in bytes, not in characters.
    DWORD size = sizeof(value);
    EXPECT_EQ(sys->RegQueryValueEx(key, u"Folder", nullptr, reinterpret_cast<BYTE*>(value), &size), 0);
    sys->RegCloseKey(key);
    return FieldText(value);
  }

  // Reads `count` sectors from `start`; the bytes on success, nullopt on failure.
  std::optional<std::string> Read(HANDLE h, DWORD start, DWORD count, DWORD room = 0) {
    std::vector<BYTE> buffer(count * 512 + 1);
    SG_REQ r{};
    r.sr_start = start;
    r.sr_num_sec = count;
    r.sr_num_sg = 1;
    r.sr_sglist[0].sb_buf = buffer.data();
    r.sr_sglist[0].sb_len = room ? room : count * 512;
    DWORD returned = 0;
    if (!sys->DeviceIoControl(h, IOCTL_DISK_READ, &r, sizeof(r), nullptr, 0, &returned)) return std::nullopt;
    return std::string(buffer.begin(), buffer.begin() + count * 512);
  }

  // The failure left a code with a text of its own.
  void ExpectExplained(const char* what) {
    const DWORD code = sys->GetLastError();
    EXPECT_NE(code, 0u) << what;
    EXPECT_FALSE(sys->FormatMessage(FORMAT_MESSAGE_FLAGS, code, LANG_NEUTRAL_DEFAULT).IsEmpty()) << what;
  }

  TempDir dir;
  Backend backend;
  StorageServices* sys = nullptr;
};

}  // namespace

TEST_P(ServicesContract, EnumeratesTheStoreAndItsFolder) {
  STOREINFO info{};
  info.cbSize = sizeof(info);
  const HANDLE search = sys->FindFirstStore(&info);
  ASSERT_NE(search, 0);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(FieldText(info.szDeviceName), backend.device);
  EXPECT_EQ(info.snNumSectors, kSectors);
  EXPECT_EQ(info.dwBytesPerSector, 512u);
  EXPECT_EQ(info.dwPartitionCount, 2u);
  EXPECT_FALSE(FieldText(info.sdi.szProfile).IsEmpty());
  // Only one store exists, so the next store fails and the error is ERROR_NO_MORE_ITEMS.
  EXPECT_EQ(sys->FindNextStore(search, &info), 0) << "one store only";
  EXPECT_EQ(sys->GetLastError(), ERROR_NO_MORE_ITEMS);  // the end of the search is not a failure
  EXPECT_EQ(sys->FindCloseStore(search), 1);

  const CString folder = Folder();
  EXPECT_EQ(folder, backend.folder);
  std::uint64_t free = 0, total = 0, totalFree = 0;
  // The free space must lie within the total for the registry's folder, and an unknown folder must
  // fail.
  ASSERT_TRUE(sys->GetDiskFreeSpaceEx(folder, &free, &total, &totalFree));
  EXPECT_GT(total, 0u);
  EXPECT_LE(free, total);
  EXPECT_FALSE(sys->GetDiskFreeSpaceEx(u"no\\such\\folder", &free, &total, &totalFree));

  HKEY key = 0;
  EXPECT_NE(sys->RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"System\\StorageManager\\Profiles\\NoSuchProfile\\", 0, 0, &key), 0);
  // A buffer too small for the value: ERROR_MORE_DATA and the size it needs.
  STOREINFO again{};
  again.cbSize = sizeof(again);
  // A fresh STOREINFO gives the profile again; the search is opened and closed in one step.
  sys->FindCloseStore(sys->FindFirstStore(&again));
  ASSERT_EQ(sys->RegOpenKeyEx(HKEY_LOCAL_MACHINE,
                              CString(u"System\\StorageManager\\Profiles\\") + FieldText(again.sdi.szProfile) + u"\\", 0,
                              0, &key),
            0);
  WCHAR small[2] = {};
  DWORD size = sizeof(small);
  EXPECT_EQ(sys->RegQueryValueEx(key, u"Folder", nullptr, reinterpret_cast<BYTE*>(small), &size), static_cast<LONG>(ERROR_MORE_DATA));
  // The size needed counts the terminator in bytes. A 12-character folder, for example, needs (12
  // + 1) * 2 = 26.
  EXPECT_EQ(size, (folder.GetLength() + 1) * sizeof(WCHAR));
  EXPECT_NE(sys->RegQueryValueEx(key, u"Other", nullptr, reinterpret_cast<BYTE*>(small), &size), 0);
  EXPECT_EQ(sys->RegCloseKey(key), 0);

  MEMORYSTATUS memory{};
  memory.dwLength = sizeof(memory);
  sys->GlobalMemoryStatus(&memory);
  EXPECT_GT(memory.dwAvailVirtual, 0u);
}

// The first partition comes from FindFirstPartition and the rest from FindNextPartition, until it
// returns something other than 1. Rows must match kTable's types and sizes in order.
TEST_P(ServicesContract, ListsPartitionsInTableOrder) {
  const HANDLE store = sys->OpenStore(backend.device);
  ASSERT_NE(store, INVALID_HANDLE_VALUE);
  PARTINFO info{};
  info.cbSize = sizeof(info);
  const HANDLE search = sys->FindFirstPartition(store, &info);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  std::vector<std::pair<int, std::uint64_t>> rows = {{info.bPartType, info.snNumSectors}};
  while (sys->FindNextPartition(search, &info) == 1) rows.emplace_back(info.bPartType, info.snNumSectors);
  EXPECT_EQ(sys->GetLastError(), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(rows, (std::vector<std::pair<int, std::uint64_t>>{{0x0C, 1000}, {0x83, 2048}}));
  EXPECT_EQ(sys->FindClosePartition(search), 1);
  EXPECT_EQ(sys->CloseHandle(store), 1);
}

TEST_P(ServicesContract, ReadsSectorsAndRefusesWhatLeavesTheStore) {
  const std::string image = ReadFileBytes(dir / "disk.img");
  // The store handle and a read-only CreateFile handle on the device must answer the same
  // requests.
  for (HANDLE h : {sys->OpenStore(backend.device),
                   sys->CreateFile(backend.device, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_SYSTEM)}) {
    ASSERT_NE(h, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DISK_INFO info{};
    DWORD returned = 0;
    ASSERT_TRUE(sys->DeviceIoControl(h, IOCTL_DISK_GETINFO, nullptr, 0, &info, sizeof(info), &returned));
    EXPECT_EQ(info.di_bytes_per_sect, 512u);
    EXPECT_EQ(Read(h, 0, 1), image.substr(0, 512));
    EXPECT_EQ(Read(h, 2048, 16), image.substr(2048 * 512, 16 * 512));
    // (4096 - 1) * 512 = 2096640: the last sector, up to the end of the image.
    EXPECT_EQ(Read(h, kSectors - 1, 1), image.substr((kSectors - 1) * 512));
    EXPECT_EQ(Read(h, kSectors - 1, 2), std::nullopt) << "a range across the end";
    ExpectExplained("across the end");
    // A start of 0xFFFFFFFF puts the range far past the end, and start + 1 wraps in 32 bits; the
    // read must still fail.
    EXPECT_EQ(Read(h, 0xFFFFFFFF, 1), std::nullopt) << "a range beyond the end";
    EXPECT_EQ(Read(h, 0, 2, 512), std::nullopt) << "a buffer too small for the sectors";
    EXPECT_EQ(sys->CloseHandle(h), 1);
  }
}

TEST_P(ServicesContract, AStoreThatShrinksFailsTheReadsPastItsNewEnd) {
  const HANDLE h = sys->OpenStore(backend.device);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(Read(h, 0, 1));
  // The image shrinks to 1000 sectors while the handle stays open, so sector 999 becomes the last
  // one.
  ASSERT_EQ(::truncate((dir / "disk.img").c_str(), 1000 * 512), 0);
  EXPECT_TRUE(Read(h, 999, 1)) << "what is left still reads";
  EXPECT_EQ(Read(h, 999, 2), std::nullopt) << "a short read is a failed read, never a partial success";
  ExpectExplained("short read");
  // A range lying wholly past the new end fails too.
  EXPECT_EQ(Read(h, 3000, 8), std::nullopt);
  EXPECT_EQ(sys->CloseHandle(h), 1);
}

TEST_P(ServicesContract, CreatesImagesOnlyInsideItsFolders) {
  const CString folder = Folder();
  const CString path = CString(u"\\") + folder + u"\\out.img";
  // The 1024-byte write comes first, so the 512-byte write shows that CREATE_ALWAYS truncates the
  // old contents rather than overwriting their start.
  for (const std::string& content : {std::string(1024, 'a'), std::string(512, 'b')}) {
    const HANDLE f = sys->CreateFile(path, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    ASSERT_NE(f, 0);
    DWORD written = 0;
    EXPECT_TRUE(sys->WriteFile(f, content.data(), static_cast<DWORD>(content.size()), &written));
    EXPECT_EQ(written, content.size());
    EXPECT_TRUE(sys->FlushFileBuffers(f));
    EXPECT_EQ(sys->CloseHandle(f), 1);
    EXPECT_EQ(ReadFileBytes(dir / "card/out.img"), content) << "an existing file is replaced";
  }
  struct Bad {
    CString path;
    DWORD access, disposition;
  } bad[] = {
      {CString(u"\\") + folder + u"\\..\\escape.img", GENERIC_WRITE, CREATE_ALWAYS},
      {CString(u"\\") + folder + u"\\", GENERIC_WRITE, CREATE_ALWAYS},
      {u"\\no\\such\\folder\\x.img", GENERIC_WRITE, CREATE_ALWAYS},
      {u"x.img", GENERIC_WRITE, CREATE_ALWAYS},
      {backend.device, GENERIC_WRITE, OPEN_EXISTING},  // a source is never opened for writing
      {u"NOSUCH", GENERIC_READ, OPEN_EXISTING},
  };
  // Each path must fail with an explanation. The paths are: one that climbs out with "..", the
  // folder itself, an unknown folder, a relative name, the device opened for writing, and an
  // unknown device.
  for (const Bad& b : bad) {
    const HANDLE h = sys->CreateFile(b.path, b.access, 0, b.disposition, 0);
    EXPECT_TRUE(h == 0 || h == INVALID_HANDLE_VALUE) << b.path;
    ExpectExplained(b.path.ToUtf8().c_str());
  }
  // A file here would mean that ".." took the create outside the card folder.
  EXPECT_FALSE(std::filesystem::exists(dir / "escape.img"));
}

TEST_P(ServicesContract, MovesTheWritePositionAndSetsTheEnd) {
  const CString path = CString(u"\\") + Folder() + u"\\holes.img";
  const HANDLE f = sys->CreateFile(path, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  std::int64_t at = -1;
  // The position after "ab" is 2. Adding 8192 gives 8194, and "c" moves it to 8195. The 1 MiB seek
  // then puts it at 8195 + 1048576, where SetEndOfFile fixes the length with zeros.
  EXPECT_TRUE(sys->WriteFile(f, "ab", 2, &written));
  EXPECT_TRUE(sys->SetFilePointerEx(f, 8192, &at, FILE_CURRENT));
  EXPECT_EQ(at, 8194);
  EXPECT_TRUE(sys->WriteFile(f, "c", 1, &written));
  EXPECT_TRUE(sys->SetFilePointerEx(f, 1 << 20, &at, FILE_CURRENT));
  EXPECT_TRUE(sys->SetEndOfFile(f)) << "a run of zeros at the end still counts";
  // A position before the start fails, and an unknown origin of 7 fails too.
  EXPECT_FALSE(sys->SetFilePointerEx(f, -1, nullptr, FILE_BEGIN));
  ExpectExplained("a position before the start");
  EXPECT_FALSE(sys->SetFilePointerEx(f, 0, nullptr, 7));
  EXPECT_TRUE(sys->SetFilePointerEx(f, 4, &at, FILE_BEGIN));
  EXPECT_EQ(at, 4);
  EXPECT_TRUE(sys->WriteFile(f, "d", 1, &written));
  EXPECT_TRUE(sys->FlushFileBuffers(f));
  EXPECT_EQ(sys->CloseHandle(f), 1);
  // The expected bytes are zeros with "ab" at 0, "d" at 4 and "c" at 8194, as traced above.
  std::string expected(8195 + (1 << 20), '\0');
  expected.replace(0, 2, "ab");
  expected[4] = 'd';
  expected[8194] = 'c';
  EXPECT_TRUE(ReadFileBytes(dir / "card/holes.img") == expected);
  EXPECT_FALSE(sys->SetEndOfFile(f)) << "a closed handle";
}

TEST_P(ServicesContract, RenamesFilesWithinAFolderOnly) {
  const CString folder = CString(u"\\") + Folder() + u"\\";
  auto write = [&](const char* name, const std::string& content) {
    std::ofstream(dir / ("card/" + std::string(name)), std::ios::binary) << content;
  };
  write("a.part", "new");
  write("a.img", "old");
  // Without MOVEFILE_REPLACE_EXISTING the existing target stays, still holding "old".
  EXPECT_EQ(sys->MoveFileEx(folder + u"a.part", folder + u"a.img", 0), 0) << "no replacing unless asked";
  ExpectExplained("target exists");
  EXPECT_EQ(ReadFileBytes(dir / "card/a.img"), "old");
  EXPECT_EQ(sys->MoveFileEx(folder + u"a.part", folder + u"a.img", MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH), 1);
  EXPECT_EQ(ReadFileBytes(dir / "card/a.img"), "new");
  EXPECT_FALSE(std::filesystem::exists(dir / "card/a.part"));
  EXPECT_EQ(sys->MoveFileEx(folder + u"a.img", folder + u"b.img", MOVEFILE_WRITE_THROUGH), 1);
  EXPECT_EQ(ReadFileBytes(dir / "card/b.img"), "new");

  // A directory and a symlink to the image give the rename sources and targets that must be
  // refused.
  std::filesystem::create_directories(dir / "card/sub");
  std::filesystem::create_symlink(dir / "disk.img", dir / "card/link.img");
  struct Bad {
    const char* name;
    CString from, to;
  } bad[] = {
      {"missing source", folder + u"none.img", folder + u"c.img"},
      {"out of the folder", folder + u"b.img", folder + u"..\\escape.img"},
      {"into no folder", folder + u"b.img", u"\\no\\such\\c.img"},
      {"a directory", folder + u"sub", folder + u"c.img"},
      {"a link", folder + u"link.img", folder + u"c.img"},
      {"onto a directory", folder + u"b.img", folder + u"sub"},
  };
  // Every bad rename fails with an explanation, even with MOVEFILE_REPLACE_EXISTING.
  for (const Bad& b : bad) {
    EXPECT_EQ(sys->MoveFileEx(b.from, b.to, MOVEFILE_REPLACE_EXISTING), 0) << b.name;
    ExpectExplained(b.name);
  }
  // Nothing was moved: b.img keeps "new", nothing escaped, and sub is still a directory.
  EXPECT_EQ(ReadFileBytes(dir / "card/b.img"), "new");
  EXPECT_FALSE(std::filesystem::exists(dir / "escape.img"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "card/sub"));
}

TEST_P(ServicesContract, ExplainsFailedOpensAndBadHandles) {
  const HANDLE h = sys->OpenStore(u"NOSUCH");
  EXPECT_TRUE(h == 0 || h == INVALID_HANDLE_VALUE);
  ExpectExplained("unknown store");
  // 0x7777 is a handle value that was never issued.
  EXPECT_EQ(sys->CloseHandle(0x7777), 0);
  DISK_INFO info{};
  EXPECT_EQ(sys->DeviceIoControl(0x7777, IOCTL_DISK_GETINFO, nullptr, 0, &info, sizeof(info), nullptr), 0);
  ExpectExplained("bad handle");
  // The image is removed after the backend has been created. The open may fail, or it may succeed
  // and leave the reads failing; either way an explanation must remain.
  std::remove((dir / "disk.img").c_str());
  const HANDLE gone = sys->OpenStore(backend.device);
  if (gone != 0 && gone != INVALID_HANDLE_VALUE) {
    EXPECT_EQ(Read(gone, 0, 1), std::nullopt) << "an image that went away cannot be read";
    sys->CloseHandle(gone);
  }
  ExpectExplained("image gone");
}

// The codes a caller can tell apart are the same on every backend, whatever the platform's own numbers.
TEST_P(ServicesContract, ReportsFailuresInTheSeamsOwnCodes) {
  // For each row the expected code is the seam's own: EACCES gives ERROR_ACCESS_DENIED, ENOSPC
  // gives ERROR_DISK_FULL, EFBIG gives ERROR_FILE_TOO_LARGE and EIO gives ERROR_IO_DEVICE.
  struct Row {
    const char* name;
    Medium medium;
    DWORD code;
  } rows[] = {
      {"a missing store", Medium::Healthy, ERROR_FILE_NOT_FOUND}, {"a denied open", Medium::Denied, ERROR_ACCESS_DENIED},
      {"a full medium", Medium::Full, ERROR_DISK_FULL},          {"a file too large", Medium::TooLarge, ERROR_FILE_TOO_LARGE},
      {"an I/O error", Medium::Failing, ERROR_IO_DEVICE},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets its own backend with its medium. It is destroyed at the end of the pass, so
    // its faults cannot reach the next row.
    Backend b = GetParam().make(dir, row.medium);
    StorageServices& s = *b.sys;
    const CString path = CString(u"\\") + b.folder + u"\\out.img";
    if (row.medium == Medium::Healthy) {
      const HANDLE h = s.OpenStore(u"NOSUCH");
      EXPECT_TRUE(h == 0 || h == INVALID_HANDLE_VALUE);
      EXPECT_EQ(s.GetLastError(), row.code);
      const HANDLE d = s.CreateFile(u"NOSUCH", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_SYSTEM);
      EXPECT_TRUE(d == 0 || d == INVALID_HANDLE_VALUE);
      EXPECT_EQ(s.GetLastError(), row.code);
    } else if (row.medium == Medium::Denied) {
      const HANDLE f = s.CreateFile(path, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
      EXPECT_TRUE(f == 0 || f == INVALID_HANDLE_VALUE);
      EXPECT_EQ(s.GetLastError(), row.code);
    } else {
      const HANDLE f = s.CreateFile(path, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
      ASSERT_TRUE(f != 0 && f != INVALID_HANDLE_VALUE);
      const std::string bytes(8192, 'x');
      DWORD written = 0;
      const BOOL ok = s.WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written);
      // Either form of a short write: a failure, or a success with fewer bytes. Never all of them.
      EXPECT_TRUE(!ok || written < bytes.size()) << "ok=" << ok << " written=" << written;
      EXPECT_EQ(s.GetLastError(), row.code);
      // Whatever count the write reports must match the bytes that reached the file.
      EXPECT_EQ(ReadFileBytes(dir / "card/out.img").size(), written) << "the count is what reached the file";
      EXPECT_EQ(s.CloseHandle(f), 1);
    }
    EXPECT_FALSE(s.FormatMessage(FORMAT_MESSAGE_FLAGS, row.code, LANG_NEUTRAL_DEFAULT).IsEmpty());
    EXPECT_EQ(b.openHandles(), 0u);
  }
}

// Whichever form a backend gives a short write, the dialog takes it for the failed write it is.
TEST_P(ServicesContract, TheDialogTakesAShortWriteInEitherFormForAFailedWrite) {
  // A full medium on the dump of partition 1.
  Backend b = GetParam().make(dir, Medium::Full);
  AnySession s;
  s.Run(*b.sys, DumpScript(b.device, PartitionSteps(1)));
  ASSERT_EQ(s.BoxTexts().size(), 2u) << s.Panel();
  // rfind with position 0 is a starts-with check, so the system text after the code may differ
  // between backends.
  EXPECT_EQ(s.BoxTexts()[0].str().rfind(u"WriteFile failed with error 112: ", 0), 0u) << s.BoxTexts()[0];
  EXPECT_EQ(s.BoxTexts()[1], CString(u"Done with errors.\nResulting file may be compromised!"));
  EXPECT_EQ(b.openHandles(), 0u);
}

// A file system without Unix modes still takes the image: fusefat answers fchmod with ENOSYS, the kernel's
// FAT driver with EPERM. Any other failure of fchmod still fails the create.
TEST(HostFiles, AFileSystemWithoutModesStillTakesTheImage) {
  struct Case {
    int error;
    bool created;
  } cases[] = {{ENOSYS, true}, {EPERM, true}, {EOPNOTSUPP, true}, {EIO, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::strerror(c.error));
    TempDir dir;
    std::filesystem::create_directories(dir / "card");
    WriteDiskImage(dir / "disk.img", kSectors, kTable);
    Backend b = MakeHost(dir, Medium::Healthy);
    ASSERT_TRUE(b.sys);
    // The rule lives as long as this local object, for this one create.
    SyscallFaults faults({{1, true, SyscallAction::Fail, c.error, {Syscall::Fchmod}}});
    const HANDLE f = b.sys->CreateFile(CString(u"\\") + b.folder + u"\\out.img", GENERIC_WRITE, 0, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(f != 0 && f != INVALID_HANDLE_VALUE, c.created);
    // One entry shows that fchmod was reached and the rule fired.
    EXPECT_EQ(faults.Injected().size(), 1u) << "fchmod was asked";
    if (f != 0 && f != INVALID_HANDLE_VALUE) {
      EXPECT_EQ(b.sys->CloseHandle(f), 1);
    }
    EXPECT_EQ(b.openHandles(), 0u);
  }
}

// A long file is flushed to its medium while it is written, so that its last flush is short; what such a
// flush finds is not lost with the thread that found it: a flush that failed fails the file's next write
// and its last flush.
TEST(HostFiles, ALongFileIsFlushedBehindItsWritesAndAFailedFlushIsReported) {
  struct Case {
    const char* name;
    bool failing;
  } cases[] = {{"a healthy medium", false}, {"a flush that fails", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::filesystem::create_directories(dir / "card");
    WriteDiskImage(dir / "disk.img", kSectors, kTable);
    Backend b = MakeHost(dir, Medium::Healthy);
    ASSERT_TRUE(b.sys);
    // The first fsync fails in the failing case; the rule counts them all in both.
    SyscallFaults faults({{c.failing ? 1u : UINT64_MAX, false, SyscallAction::Fail, EIO, {Syscall::Fsync}}});
    const HANDLE f = b.sys->CreateFile(CString(u"\\") + b.folder + u"\\out.img", GENERIC_WRITE, 0, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(f != 0 && f != INVALID_HANDLE_VALUE);
    const std::vector<BYTE> block(8u << 20, 0x5A);
    std::uint64_t written = 0;
    DWORD n = 0;
    // A flush that fails while the file is still being written fails the write after it.
    bool writeFailed = false;
    // Writes 8 MiB blocks until kFlushBehindFrom + kFlushBytes bytes have passed, the point by
    // which a flush behind should have started. The loop stops early if a write fails.
    for (; !writeFailed && written < HostServices::kFlushBehindFrom + FlushBehind::kFlushBytes; written += n) {
      writeFailed = b.sys->WriteFile(f, block.data(), static_cast<DWORD>(block.size()), &n) == 0;
    }
    if (!writeFailed) {
      // The flush runs on another thread, so this polls for up to 1000 × 10 ms, that is 10 s, for
      // a counted fsync.
      for (int i = 0; i < 1000 && faults.Counted() == 0; ++i) usleep(10000);
      ASSERT_GE(faults.Counted(), 1u) << "the file was flushed while it was written";
      // In the failing case the write after the failed flush must fail.
      if (c.failing) writeFailed = b.sys->WriteFile(f, block.data(), static_cast<DWORD>(block.size()), &n) == 0;
    }
    EXPECT_EQ(writeFailed, c.failing);
    if (c.failing) {
      EXPECT_EQ(b.sys->GetLastError(), static_cast<DWORD>(ERROR_IO_DEVICE));
      EXPECT_EQ(b.sys->FlushFileBuffers(f), 0) << "the last flush reports what the flush behind found";
      EXPECT_EQ(b.sys->GetLastError(), static_cast<DWORD>(ERROR_IO_DEVICE));
    } else {
      // On a healthy medium one more block goes through, the last flush succeeds, and the size
      // equals every byte written.
      ASSERT_EQ(b.sys->WriteFile(f, block.data(), static_cast<DWORD>(block.size()), &n), 1);
      written += n;
      EXPECT_EQ(b.sys->FlushFileBuffers(f), 1);
      EXPECT_EQ(std::filesystem::file_size(dir / "card/out.img"), written);
    }
    EXPECT_EQ(b.sys->CloseHandle(f), 1);
    EXPECT_EQ(b.openHandles(), 0u);
  }
}

// A layer stacked on another layer passes through it, not around it: `ForwardingServices(layer)` wraps the
// layer (it once took the copy constructor and reached the layer's own inner services directly).
TEST(ForwardingLayers, ALayerGivenALayerWrapsIt) {
  struct CountingLayer : ForwardingServices {
    using ForwardingServices::ForwardingServices;
    BOOL FlushFileBuffers(HANDLE file) override {
      ++flushes;
      return ForwardingServices::FlushFileBuffers(file);
    }
    int flushes = 0;
  };
  TempDir dir;
  std::filesystem::create_directories(dir / "card");
  WriteDiskImage(dir / "disk.img", kSectors, kTable);
  Backend b = MakeSim(dir, Medium::Healthy);
  ASSERT_TRUE(b.sys);
  // The counting layer wraps the simulated backend and counts only flushes.
  CountingLayer counting(*b.sys);
  // outer is given a ForwardingServices subclass. The flush must pass through counting exactly
  // once.
  ForwardingServices outer(counting);
  const HANDLE f = outer.CreateFile(CString(u"\\") + b.folder + u"\\out.img", GENERIC_WRITE, 0, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL);
  ASSERT_TRUE(f != 0 && f != INVALID_HANDLE_VALUE);
  outer.FlushFileBuffers(f);
  EXPECT_EQ(counting.flushes, 1) << "the flush went around the layer";
  outer.CloseHandle(f);
}

// Each TEST_P runs against both factories, and the lambda gives each instance the suffix Sim or
// Host.
INSTANTIATE_TEST_SUITE_P(Backends, ServicesContract,
                         ::testing::Values(Param{"Sim", MakeSim}, Param{"Host", MakeHost}),
                         [](const ::testing::TestParamInfo<Param>& p) { return std::string(p.param.name); });
