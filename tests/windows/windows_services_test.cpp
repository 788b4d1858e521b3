// The Windows host backend under Wine: folder texts, the services on a disk image file with a --dest
// folder, and unbuffered image writes of every awkward length.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <numeric>

#include "platform/sim/sim_services.h"
#include "platform/windows/windows_folder_limits.h"
#include "platform/windows/windows_folders.h"
#include "platform/windows/windows_services.h"
#include "output/split_size.h"
#include "storage/boot_record.h"
#include "storage/record_text.h"
#include "tests/session.h"

namespace {

TEST(WindowsFolders, FolderTextsAndFilePaths) {
  struct Row {
    const char* name;
    std::u16string directory, folder, dialogFile, file;
  } rows[] = {
      {"drive root", u"D:\\", u"D:", u"\\D:\\img0_0_512.img", u"D:\\img0_0_512.img"},
      {"folder", u"C:\\Users\\anna\\images\\", u"C:\\Users\\anna\\images", u"\\C:\\Users\\anna\\images\\a.img",
       u"C:\\Users\\anna\\images\\a.img"},
      {"share", u"\\\\server\\share", u"\\\\server\\share", u"\\\\\\server\\share\\a.img", u"\\\\server\\share\\a.img"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(FolderText(r.directory), r.folder);
    // Builds the path as the dialog passes it: a backslash, the folder text, then the file's last
    // component. For "D:" that is "\D:\img0_0_512.img", and FilePathOf must drop only the first
    // backslash. A share keeps its own leading "\\".
    EXPECT_EQ(FilePathOf(u"\\" + r.folder + r.dialogFile.substr(r.dialogFile.rfind(u'\\'))), r.file);
  }
  // FolderDirectory turns the bare drive text back into its root directory, reversing what
  // FolderText did for "D:\".
  EXPECT_EQ(FolderDirectory(u"D:"), u"D:\\") << "a drive's folder text is its root";
  EXPECT_EQ(FolderDirectory(u"C:\\x"), u"C:\\x");
  // D: and E: both have 9 free; the first one listed wins, and an empty list gives an empty
  // folder.
  EXPECT_EQ(ChooseFolder({{u"C:\\a", 5}, {u"D:\\", 9}, {u"E:\\", 9}}), u"D:\\") << "most free, the first on a tie";
  EXPECT_EQ(ChooseFolder({}), u"");
}

// A disk image of `sectors` sectors naming their own numbers, with two partitions in its boot record.
void WriteImage(const std::string& path, std::uint32_t sectors) {
  // One 512-byte sector per count; the size_t widening keeps the product from overflowing 32 bits.
  std::vector<BYTE> bytes(std::size_t{sectors} * 512);
  // Each sector starts with its own number in text form; the read test below expects "sector
  // 00000FFF\n" for sector 4095.
  FillSectorPattern(0, bytes.data(), bytes.size());
  // Sector 0 is cleared so that the boot record holds only the two entries and the signature
  // written next.
  std::fill(bytes.begin(), bytes.begin() + 512, BYTE{0});
  // Entry 0 is type 0x0C; its last number, 1000, is the sector count the partition listing reads
  // back.
  WriteBootEntry(bytes.data(), 0, {0x0C, 63, 1000});
  WriteBootEntry(bytes.data(), 1, {0x83, 2048, 2048});
  // 0x55 0xAA at offsets 510 and 511 is the standard boot-record signature, without which the
  // table would not count as a partition table.
  bytes[510] = 0x55;
  bytes[511] = 0xAA;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class WindowsHost : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir / "out");
    // 4096 sectors give a 2 MiB image, so sector 4095 is the last readable one.
    WriteImage(dir / "disk.img", 4096);
    WindowsHostOptions options;
    options.physicalDrives = 0;  // only the image: the test machine's drives are not the test's
    options.images = {dir / "disk.img"};
    options.dests = {dir / "out"};
    std::string error;
    host = WindowsServices::Create(options, error);
    // A failed ASSERT in SetUp skips the test body, and `host` stays null, which TearDown checks
    // for.
    ASSERT_TRUE(host) << error;
  }
  void TearDown() override {
    if (host) {
      // Every test must close each store, search and file handle it opened, or this fails after
      // the body.
      EXPECT_EQ(host->OpenHandles(), 0u) << "every handle is closed again";
    }
  }
  // The first store's folder is the --dest directory, given in the backend's own string form.
  CString Folder() const { return CString::FromUtf8(host->Stores()[0].store.folder); }

  TempDir dir;
  std::unique_ptr<WindowsServices> host;
};

TEST_F(WindowsHost, ListsTheImageWithItsPartitionsAndTheDestAsItsFolder) {
  STOREINFO info{};
  info.cbSize = sizeof(info);
  const HANDLE search = host->FindFirstStore(&info);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(FieldText(info.szDeviceName), CString(u"img0"));
  EXPECT_EQ(FieldText(info.szStoreName), CString(u"disk.img"));
  EXPECT_EQ(info.snNumSectors, 4096u);
  EXPECT_EQ(info.dwPartitionCount, 2u);
  // The host has only the image (physicalDrives is 0), so the second call reports
  // ERROR_NO_MORE_ITEMS.
  EXPECT_EQ(host->FindNextStore(search, &info), 0);
  EXPECT_EQ(host->GetLastError(), ERROR_NO_MORE_ITEMS);
  host->FindCloseStore(search);

  // The registry's folder is the --dest directory as Windows writes it, and has free space.
  EXPECT_EQ(std::filesystem::path(Folder().ToUtf8()), std::filesystem::path(dir / "out"));
  std::uint64_t free = 0, total = 0, totalFree = 0;
  EXPECT_TRUE(host->GetDiskFreeSpaceEx(Folder(), &free, &total, &totalFree));
  EXPECT_GT(total, 0u);
  // The failed call leaves an error code in GetLastError, which FormatMessage must then turn into
  // non-empty text.
  EXPECT_FALSE(host->GetDiskFreeSpaceEx(u"Q:\\no\\such\\folder", &free, &total, &totalFree));
  EXPECT_FALSE(host->FormatMessage(FORMAT_MESSAGE_FLAGS, host->GetLastError(), LANG_NEUTRAL_DEFAULT).IsEmpty())
      << "the system's own text for its error";

  const HANDLE store = host->OpenStore(u"img0");
  ASSERT_NE(store, INVALID_HANDLE_VALUE);
  PARTINFO part{};
  part.cbSize = sizeof(part);
  const HANDLE parts = host->FindFirstPartition(store, &part);
  ASSERT_NE(parts, INVALID_HANDLE_VALUE);
  // Partitions are named after their store plus "p" and a number counted from 1.
  EXPECT_EQ(FieldText(part.szPartitionName), CString(u"img0p1"));
  EXPECT_EQ(part.snNumSectors, 1000u);
  // FindNextPartition returns 1 for the second entry and 0 once the table is exhausted.
  ASSERT_EQ(host->FindNextPartition(parts, &part), 1);
  EXPECT_EQ(part.bPartType, 0x83);
  EXPECT_EQ(host->FindNextPartition(parts, &part), 0);
  host->FindClosePartition(parts);

  // Sector reads: inside the store exactly, across its end never.
  std::vector<BYTE> buffer(1024);
  SG_REQ r{};
  // 4095 is the last sector of the 4096; one sector from there fits, and two would cross the end.
  r.sr_start = 4095;
  r.sr_num_sec = 1;
  r.sr_num_sg = 1;
  r.sr_sglist[0].sb_buf = buffer.data();
  // The buffer is bigger than one sector, so a read that ignored sr_num_sec would still not
  // overrun it.
  r.sr_sglist[0].sb_len = 1024;
  ASSERT_TRUE(host->DeviceIoControl(store, IOCTL_DISK_READ, &r, sizeof(r), nullptr, 0, nullptr));
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 16), "sector 00000FFF\n");
  r.sr_num_sec = 2;
  // The two-sector request is refused as a whole, with ERROR_SECTOR_NOT_FOUND rather than a short
  // read.
  EXPECT_FALSE(host->DeviceIoControl(store, IOCTL_DISK_READ, &r, sizeof(r), nullptr, 0, nullptr));
  EXPECT_EQ(host->GetLastError(), ERROR_SECTOR_NOT_FOUND);
  EXPECT_EQ(host->CloseHandle(store), 1);
}

// Whatever lengths and buffers the dialog hands over, the unbuffered file holds exactly those bytes.
TEST_F(WindowsHost, UnbufferedImagesHoldExactlyWhatWasWritten) {
  struct Row {
    const char* name;
    std::vector<std::uint32_t> writes;
    std::size_t misalign;  // the buffer's distance from a page boundary
  } rows[] = {
      {"one sector", {512}, 0},
      {"whole pages", {8192, 4096}, 0},
      {"a block and a sector", {8u << 20, 512}, 0},
      {"three odd pieces", {700, 1, 5000}, 0},
      {"misaligned buffer", {4096, 4096}, 512},
  };
  // Room for the 8 MiB plus 512 row at any offset below one page plus the misalignment.
  void* block = host->Allocate((9u << 20) + 4096);
  ASSERT_NE(block, nullptr);
  auto* bytes = static_cast<BYTE*>(block);
  // The i / 4096 term makes every page differ, so a write that took bytes from the wrong page or
  // the wrong offset cannot match.
  for (std::size_t i = 0; i < (9u << 20) + 4096; ++i) bytes[i] = static_cast<BYTE>(i * 7 + i / 4096);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // CREATE_ALWAYS truncates out.img for every row, so each row's file holds only that row's
    // writes.
    const HANDLE f = host->CreateFile(CString(u"\\") + Folder() + u"\\out.img", GENERIC_WRITE, FILE_SHARE_READ,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    // Both 0 and INVALID_HANDLE_VALUE count as failure here.
    ASSERT_NE(f, 0);
    std::string expected;
    std::size_t at = row.misalign;
    for (std::uint32_t length : row.writes) {
      DWORD written = 0;
      EXPECT_TRUE(host->WriteFile(f, bytes + at, length, &written));
      EXPECT_EQ(written, length);
      expected.append(reinterpret_cast<const char*>(bytes + at), length);
      // The next buffer starts where the last one ended, reduced modulo a page, plus the
      // misalignment. For the misaligned row: 512 + 4096 = 4608, 4608 % 4096 = 512, and 512 + 512
      // = 1024.
      at = (at + length) % 4096 + row.misalign;
    }
    EXPECT_TRUE(host->FlushFileBuffers(f));
    EXPECT_EQ(host->CloseHandle(f), 1);
    // The file must be the exact concatenation, so odd tails such as the single byte must not be
    // padded out to a sector.
    EXPECT_EQ(ReadFileBytes(dir / "out/out.img"), expected);
  }
  host->Release(block);
}

// The sparse stage moves past runs of zeros. The file is written in order, so a move goes forward only,
// and the gap reads back as zeros once data follows it, SetEndOfFile is called, or the file is closed.
TEST_F(WindowsHost, MovesPastTheEndLeaveZerosAndNeverMoveBack) {
  const std::string data(700, 'd');
  struct Step {
    enum Kind { Write, Move, End } kind;
    std::int64_t distance = 0;
    // FILE_CURRENT is the default, so a Move step with only a distance is a relative skip.
    DWORD method = FILE_CURRENT;
  };
  struct Row {
    const char* name;
    std::vector<Step> steps;
    std::string expected;
    // When false, the file is only closed, and closing alone must write out the gap and the data
    // after it.
    bool flush;
  } rows[] = {
      {"a gap between data, closed without a flush",
       {{Step::Write}, {Step::Move, 5000}, {Step::Write}}, data + std::string(5000, '\0') + data, false},
      {"a gap at the end, then SetEndOfFile",
       {{Step::Write}, {Step::Move, 4096}, {Step::End}}, data + std::string(4096, '\0'), true},
      {"a move to the end itself, from the start",
       {{Step::Write}, {Step::Move, 700, FILE_BEGIN}, {Step::Write}}, data + data, true},
      {"FILE_END counts from the last byte written",
       {{Step::Write}, {Step::Move, 100, FILE_END}, {Step::Write}}, data + std::string(100, '\0') + data, true},
      {"a gap of more than one staging block",
       {{Step::Write}, {Step::Move, 3 << 20}, {Step::Write}}, data + std::string(3 << 20, '\0') + data, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const HANDLE f = host->CreateFile(CString(u"\\") + Folder() + u"\\gap.img", GENERIC_WRITE, FILE_SHARE_READ,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(f != 0 && f != INVALID_HANDLE_VALUE);
    std::int64_t position = 0;
    for (const Step& step : row.steps) {
      DWORD written = 0;
      // Each step runs one of the three calls on the same handle, in the row's order.
      const BOOL ok = step.kind == Step::Write ? host->WriteFile(f, data.data(), 700, &written)
                      : step.kind == Step::Move ? host->SetFilePointerEx(f, step.distance, &position, step.method)
                                                : host->SetEndOfFile(f);
      // The step's index, from its distance to the start of the vector, tells which step failed.
      EXPECT_TRUE(ok) << "step " << &step - row.steps.data();
    }
    if (row.flush) {
      EXPECT_TRUE(host->FlushFileBuffers(f));
    }
    EXPECT_EQ(host->CloseHandle(f), 1);
    // Compared through EXPECT_TRUE so that a mismatch prints only the file's size, not megabytes
    // of zeros.
    EXPECT_TRUE(ReadFileBytes(dir / "out/gap.img") == row.expected) << ReadFileBytes(dir / "out/gap.img").size();
  }

  const HANDLE f = host->CreateFile(CString(u"\\") + Folder() + u"\\back.img", GENERIC_WRITE, FILE_SHARE_READ,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
  DWORD written = 0;
  EXPECT_TRUE(host->WriteFile(f, data.data(), 700, &written));
  // After 700 bytes, moving to 0 goes backward and is refused with ERROR_NOT_SUPPORTED.
  EXPECT_FALSE(host->SetFilePointerEx(f, 0, nullptr, FILE_BEGIN)) << "no rewriting of what was written";
  EXPECT_EQ(host->GetLastError(), 50u);  // ERROR_NOT_SUPPORTED
  // From 700, -701 lands at -1, before the start, which is an invalid parameter rather than a
  // backward move.
  EXPECT_FALSE(host->SetFilePointerEx(f, -701, nullptr, FILE_CURRENT));
  EXPECT_EQ(host->GetLastError(), 87u);  // ERROR_INVALID_PARAMETER: before the start
  EXPECT_EQ(host->CloseHandle(f), 1);
  // Neither refused move changed anything: the file holds just the first 700 bytes.
  EXPECT_EQ(ReadFileBytes(dir / "out/back.img"), data);
}

// The output layer refuses an image that would replace its own source, a hard link to it included.
TEST_F(WindowsHost, KnowsTheSourcesOwnFileThroughALink) {
  // The link gives the source image a second name inside the output folder.
  ASSERT_EQ(::link((dir / "disk.img").c_str(), (dir / "out/link.img").c_str()), 0);
  std::ofstream(dir / "out/other.img") << "x";
  const CString folder = CString(u"\\") + Folder() + u"\\";
  // The link is recognised as the source because it is the same file, not because of its name. A
  // different file, a missing one or an unknown source name are not.
  EXPECT_TRUE(host->IsSource(u"img0:", folder + u"link.img"));
  EXPECT_FALSE(host->IsSource(u"img0:", folder + u"other.img"));
  EXPECT_FALSE(host->IsSource(u"img0:", folder + u"missing.img"));
  EXPECT_FALSE(host->IsSource(u"nothing:", folder + u"link.img"));
}

// Every FAT variant caps files at kFatPieceBytes; exFAT, NTFS and an unnamed file system have no
// cap.
TEST(WindowsFolderLimits, FatVolumesTakeFilesBelow4GiBAndNoVolumeKeepsHoles) {
  struct Row {
    const char* fileSystem;
    std::uint64_t maxFileBytes;
  } rows[] = {
      {"FAT32", kFatPieceBytes}, {"FAT", kFatPieceBytes}, {"FAT16", kFatPieceBytes},
      {"exFAT", UINT64_MAX},     {"NTFS", UINT64_MAX},    {"", UINT64_MAX},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fileSystem);
    const FolderLimits limits = LimitsOfVolume(CString::FromUtf8(row.fileSystem).str());
    EXPECT_EQ(limits.maxFileBytes, row.maxFileBytes);
    EXPECT_FALSE(limits.holes) << "the image file is written in order: zeros are written";
  }
}

TEST_F(WindowsHost, CreatesImagesOnlyInsideItsFolders) {
  const CString folder = Folder();
  // Rejected in turn: climbing out with "..", the folder with no file name, a directory that is
  // not a folder of the host, a colon in the file name, and a path without the leading backslash.
  for (const CString& path : {CString(u"\\") + folder + u"\\..\\escape.img", CString(u"\\") + folder + u"\\",
                              CString(u"\\C:\\Windows\\x.img"), CString(u"\\") + folder + u"\\a:b.img",
                              CString(u"x.img")}) {
    const HANDLE h = host->CreateFile(path, GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
    EXPECT_TRUE(h == 0 || h == INVALID_HANDLE_VALUE) << path.ToUtf8();
    // Each refusal must also leave an error code behind for the caller to report.
    EXPECT_NE(host->GetLastError(), 0u);
  }
  // A source's device name opened with GENERIC_WRITE is refused as well.
  const HANDLE source = host->CreateFile(u"img0", GENERIC_WRITE, 0, OPEN_EXISTING, 0);
  EXPECT_TRUE(source == 0 || source == INVALID_HANDLE_VALUE) << "a source is never opened for writing";
  // The ".." attempt made no file in the parent of the output folder.
  EXPECT_FALSE(std::filesystem::exists(dir / "escape.img"));
}

TEST(WindowsHostOptions, RefusesWhatCannotBeUsed) {
  TempDir dir;
  { std::ofstream(dir / "tiny.img", std::ios::binary) << std::string(100, 'x'); }
  struct Row {
    const char* name;
    std::vector<std::string> images, dests;
    std::string says;
  } rows[] = {
      {"missing image", {dir / "none.img"}, {}, "--image "},
      {"image without a whole sector", {dir / "tiny.img"}, {}, "holds no whole sector"},
      {"dest that is no directory", {}, {dir / "tiny.img"}, "not a directory"},
      {"dest with no store to hold it", {}, {dir.Path()}, "belongs to no store"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    WindowsHostOptions options;
    options.physicalDrives = 0;
    options.images = r.images;
    options.dests = r.dests;
    std::string error;
    EXPECT_FALSE(WindowsServices::Create(options, error));
    // Only a distinctive piece of each message is matched, not the whole text.
    EXPECT_NE(error.find(r.says), std::string::npos) << error;
  }
}

}  // namespace
