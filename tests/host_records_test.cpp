// The host backends' shared records: stores looked up by the names the dialog uses, the registry's
// "Folder" value, sector read requests checked against the store, and the search records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/host_records.h"
#include "storage/record_text.h"

namespace {

// The disk sets no sector size and relies on the record's default, which the checks below expect
// to be 512. Its second partition has no file system text.
std::vector<HostStore> TwoStores() {
  HostStore disk;
  disk.device = "DSK1";
  disk.storeName = "SDMemory";
  disk.sectors = 8192;
  disk.folder = "Storage Card";
  disk.partitions = {{"DSK1p1", "vfat", 0x0C, false, 63, 1000}, {"DSK1p2", "", 0x83, false, 2048, 4096}};
  HostStore image;
  image.device = "img0";
  image.storeName = "card.img";
  image.bytesPerSector = 4096;
  image.sectors = 100;
  image.isImage = true;  // no folder: no registry key
  return {disk, image};
}

// A store wrapped the way a backend may hold it, found through a member pointer.
struct Wrapped {
  HostStore store;
  int extra = 0;
};

}  // namespace

// Each lookup is run over plain stores and over wrapped ones through a member pointer, and both
// must give the same index, with -1 for no match.
TEST(HostRecords, FindsStoresByDeviceNameOpenNameAndRegistryKey) {
  const std::vector<HostStore> stores = TwoStores();
  const std::vector<Wrapped> wrapped = {{stores[0]}, {stores[1]}};
  enum class By { Device, OpenName, Key };
  const std::u16string profiles = u"System\\StorageManager\\Profiles\\";
  struct Case {
    const char* what;
    By by;
    std::u16string name;
    int want;
    // Key lookups match only under this root; the last case passes a different root handle with an
    // otherwise matching key.
    HKEY root = HKEY_LOCAL_MACHINE;
  } cases[] = {
      {"device name", By::Device, u"DSK1", 0},
      {"second store", By::Device, u"img0", 1},
      {"a device name takes no colon", By::Device, u"DSK1:", -1},
      {"names are case-sensitive", By::Device, u"dsk1", -1},
      {"an empty name is no store", By::Device, u"", -1},
      {"open name with its colon", By::OpenName, u"DSK1:", 0},
      {"open name without it", By::OpenName, u"img0", 1},
      {"open name of no store", By::OpenName, u"DSK9:", -1},
      {"profile key", By::Key, profiles + u"DSK1\\", 0},
      {"a store without a folder has no key", By::Key, profiles + u"img0\\", -1},
      {"a key without its closing backslash", By::Key, profiles + u"DSK1", -1},
      {"the profiles key itself", By::Key, profiles, -1},
      {"an empty profile", By::Key, profiles + u"\\", -1},
      {"a key with the colon", By::Key, profiles + u"DSK1:\\", -1},
      {"another key", By::Key, u"Software\\DSK1\\", -1},
      {"another root", By::Key, profiles + u"DSK1\\", -1, static_cast<HKEY>(0x80000001)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CString name(c.name);
    switch (c.by) {
      case By::Device:
        EXPECT_EQ(FindStoreByDevice(stores, name), c.want);
        EXPECT_EQ(FindStoreByDevice(wrapped, name, &Wrapped::store), c.want);
        break;
      case By::OpenName:
        EXPECT_EQ(FindStoreByOpenName(stores, name), c.want);
        EXPECT_EQ(FindStoreByOpenName(wrapped, name, &Wrapped::store), c.want);
        break;
      case By::Key:
        EXPECT_EQ(FindStoreOfKey(stores, c.root, name), c.want);
        EXPECT_EQ(FindStoreOfKey(wrapped, c.root, name, &Wrapped::store), c.want);
        break;
    }
  }
  // An empty store list gives -1.
  EXPECT_EQ(FindStoreByDevice(std::vector<HostStore>{}, CString(u"DSK1")), -1);
}

// The Folder value follows registry query rules: on success the size is set to the bytes written;
// a missing or short buffer reports the size needed.
TEST(HostRecords, FolderValueFitsTheCallersBufferOrSaysWhatItNeeds) {
  const HostStore disk = TwoStores()[0];
  // sizeof of a char16_t literal counts the terminator, so 13 × 2 = 26 bytes.
  const DWORD needed = sizeof(u"Storage Card");  // 12 characters and the terminator
  struct Case {
    const char* what;
    const char16_t* value;
    bool withData;
    bool withSize;
    DWORD size;
    LONG want;
    DWORD wantSize;  // *size afterwards
  } cases[] = {
      {"room to spare", u"Folder", true, true, 64, ERROR_SUCCESS, needed},
      {"exactly the room", u"Folder", true, true, needed, ERROR_SUCCESS, needed},
      {"one byte short", u"Folder", true, true, needed - 1, static_cast<LONG>(ERROR_MORE_DATA), needed},
      {"no buffer: the size asked for", u"Folder", false, true, 0, static_cast<LONG>(ERROR_MORE_DATA), needed},
      {"another value", u"Other", true, true, 64, ERROR_FILE_NOT_FOUND, 64},
      {"no size", u"Folder", true, false, 0, ERROR_INVALID_PARAMETER, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BYTE data[64];
    // The 0xAA fill shows any byte the query writes.
    std::memset(data, 0xAA, sizeof(data));
    DWORD size = c.size;
    DWORD type = 0;
    // "one byte short" offers 25 bytes and gets ERROR_MORE_DATA with size 26. A value other than
    // "Folder" leaves the size at 64. A null size pointer is rejected before anything is written.
    EXPECT_EQ(QueryFolderValue(disk, c.value, &type, c.withData ? data : nullptr, c.withSize ? &size : nullptr),
              c.want);
    if (c.withSize) {
      EXPECT_EQ(size, c.wantSize);
    }
    if (c.want == ERROR_SUCCESS) {
      EXPECT_EQ(type, 1u);
      EXPECT_EQ(std::memcmp(data, u"Storage Card", needed), 0);
    }
    // Nothing is written past what fits, and nothing at all unless it all fits.
    const std::size_t untouched = c.want == ERROR_SUCCESS ? needed : 0;
    for (std::size_t i = untouched; i < sizeof(data); ++i) ASSERT_EQ(data[i], 0xAA) << "byte " << i;
  }
}

// An accepted request gives the byte offset and length to read; other requests are sorted into out
// of range or malformed.
TEST(HostRecords, ReadRequestsStayInsideTheBufferAndTheStore) {
  const std::vector<HostStore> stores = TwoStores();  // 8192 sectors of 512 bytes; 100 of 4096
  // Only the buffer's address is given; the room each case claims comes from sb_len.
  BYTE buffer[1];
  struct Case {
    const char* what;
    int store;
    DWORD start, count, room;
    ReadCheck want;
    std::uint64_t offset = 0, length = 0;
    DWORD sg = 1;
    bool buffered = true;
    // Defaults describe one buffer of a full-sized request; the last cases change the buffer
    // count, the buffer pointer or the input size.
    DWORD inSize = sizeof(SG_REQ);
  } cases[] = {
      {"first sector", 0, 0, 1, 512, ReadCheck::Accepted, 0, 512},
      {"the last sectors", 0, 8190, 2, 1024, ReadCheck::Accepted, 8190 * 512, 1024},
      {"large sectors", 1, 99, 1, 4096, ReadCheck::Accepted, 99 * 4096, 4096},
      {"room to spare", 0, 8, 1, 4096, ReadCheck::Accepted, 8 * 512, 512},
      {"no sectors", 0, 0, 0, 0, ReadCheck::Accepted, 0, 0},
      {"across the end", 0, 8191, 2, 1024, ReadCheck::OutOfRange},
      {"past the end", 1, 100, 1, 4096, ReadCheck::OutOfRange},
      {"start and count wrap 32 bits", 0, 0xFFFFFFFF, 1, 512, ReadCheck::OutOfRange},
      {"a buffer too small", 0, 0, 2, 1023, ReadCheck::BadRequest},
      {"a large sector in a small buffer", 1, 0, 1, 512, ReadCheck::BadRequest},
      {"a count whose bytes pass 32 bits", 1, 0, 0x100001, 0xFFFFFFFF, ReadCheck::BadRequest},
      {"no buffer", 0, 0, 1, 512, ReadCheck::BadRequest, 0, 0, 1, false},
      {"two buffers", 0, 0, 1, 512, ReadCheck::BadRequest, 0, 0, 2},
      {"no buffer list", 0, 0, 1, 512, ReadCheck::BadRequest, 0, 0, 0},
      {"a short request", 0, 0, 1, 512, ReadCheck::BadRequest, 0, 0, 1, true, sizeof(SG_REQ) - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SG_REQ r{};
    r.sr_start = c.start;
    r.sr_num_sec = c.count;
    r.sr_num_sg = c.sg;
    r.sr_sglist[0].sb_buf = c.buffered ? buffer : nullptr;
    r.sr_sglist[0].sb_len = c.room;
    const CheckedRead checked = CheckReadRequest(stores[static_cast<std::size_t>(c.store)], &r, c.inSize);
    EXPECT_EQ(checked.check, c.want);
    if (c.want == ReadCheck::Accepted) {
      EXPECT_EQ(checked.offset, c.offset);
      EXPECT_EQ(checked.length, c.length);
    }
  }
  // A null request is malformed, never dereferenced for a range.
  EXPECT_EQ(CheckReadRequest(stores[0], nullptr, sizeof(SG_REQ)).check, ReadCheck::BadRequest);
}

// FillStoreInfo and FillPartitionInfo must keep the caller's cbSize, cut long names, and set every
// field.
TEST(HostRecords, SearchRecordsKeepTheCallersSizeAndCutLongTexts) {
  std::vector<HostStore> stores = TwoStores();
  stores[0].storeName = std::string(40, 'x');  // longer than the record's field
  STOREINFO store;
  // The 0x55 fill would show through any field the fill leaves unset, such as dwMountCount.
  std::memset(&store, 0x55, sizeof(store));
  store.cbSize = sizeof(STOREINFO);
  FillStoreInfo(stores[0], &store);
  EXPECT_EQ(store.cbSize, sizeof(STOREINFO));
  EXPECT_EQ(FieldText(store.szDeviceName), CString(u"DSK1"));
  // The profile is the device name.
  EXPECT_EQ(FieldText(store.sdi.szProfile), CString(u"DSK1"));
  // 40 characters are cut to STORENAMESIZE − 1, leaving room for the terminator.
  EXPECT_EQ(FieldText(store.szStoreName).ToUtf8(), std::string(STORENAMESIZE - 1, 'x'));
  EXPECT_EQ(store.sdi.cbSize, sizeof(STORAGEDEVICEINFO));
  EXPECT_EQ(store.snNumSectors, 8192u);
  EXPECT_EQ(store.dwBytesPerSector, 512u);
  EXPECT_EQ(store.dwPartitionCount, 2u);
  EXPECT_EQ(store.dwMountCount, 0u) << "what the store does not say is zero, not left over";

  PARTINFO part;
  std::memset(&part, 0x55, sizeof(part));
  part.cbSize = sizeof(PARTINFO);
  // Partition indexes start at 0, so 1 is "DSK1p2".
  ASSERT_TRUE(FillPartitionInfo(stores[0], 1, &part));
  EXPECT_EQ(part.cbSize, sizeof(PARTINFO));
  EXPECT_EQ(FieldText(part.szPartitionName), CString(u"DSK1p2"));
  EXPECT_TRUE(FieldText(part.szFileSys).IsEmpty());
  EXPECT_EQ(part.snNumSectors, 4096u);
  EXPECT_EQ(part.bPartType, 0x83);
  EXPECT_EQ(part.dwAttributes, 0u);
  // Index 2 is past the disk's two partitions, and the image has none, so both calls fail and must
  // leave the record byte for byte as it was.
  const PARTINFO before = part;
  EXPECT_FALSE(FillPartitionInfo(stores[0], 2, &part));
  EXPECT_FALSE(FillPartitionInfo(stores[1], 0, &part)) << "an image without partitions";
  EXPECT_EQ(std::memcmp(&part, &before, sizeof(part)), 0) << "past the last partition the record is untouched";
}
