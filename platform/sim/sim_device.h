// A simulated device described as data: stores, partitions, sector contents, registry, folders,
// memory and the faults to inject.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/gpt_layout.h"
#include "storage/boot_record.h"
#include "storage/records.h"
#include "toolkit/cstring.h"

struct SimPartition {
  CString name;
  CString fileSystem;
  BYTE type = 0;
  std::uint64_t sectors = 0;
};

// Sectors that cannot be read: every read request that touches them fails with ERROR_CRC, or only the
// first `readableAfter` such requests (a flaky area).
struct SimBadRange {
  std::uint64_t first = 0;
  std::uint64_t count = 0;
  std::optional<std::uint64_t> readableAfter;  // nullopt: never readable
};

struct SimStore {
  CString device;   // "DSK1:"
  CString name;     // "NAND Flash"
  CString profile;  // registry profile
  DWORD bytesPerSector = 512;
  std::uint64_t sectors = 0;
  std::optional<DWORD> partitionCount;  // what the storage manager reports; default: partitions.size()
  std::vector<SimPartition> partitions;
  std::vector<BootEntry> bootRecord;  // generated sector 0 (up to four entries); empty: all-zero sector 0
  std::optional<SimGpt> gpt;          // generated GUID partition table (replaces sector 0 as well)
  std::string image;                  // a disk image file with the contents; empty: generated contents
  std::vector<SimBadRange> badSectors;
  bool removable = false;             // the medium can be taken out: STORE_ATTRIBUTE_REMOVABLE
};

struct SimFolder {
  std::string path;  // the real directory that receives the files
  std::optional<std::uint64_t> totalBytes;
  std::optional<std::uint64_t> freeBytes;  // also the room that writes may use up (and then is not free)
  bool readOnly = false;                    // creating a file there is refused (access denied)
  std::optional<std::uint64_t> maxFileBytes = std::nullopt;  // the largest file its file system takes (ERROR_FILE_TOO_LARGE)
  // The store (its device name) whose sectors hold this folder's file system: `onSectors` of them from
  // `onFirst` (0: the whole store). Empty: it lies on no store of the device.
  CString onStore = CString();
  std::uint64_t onFirst = 0;
  std::uint64_t onSectors = 0;
};

// The operations of the services that a fault can fail.
enum class FaultOp {
  FindFirstStore, FindNextStore, OpenStore, FindFirstPartition, FindNextPartition, IoctlDiskGetInfo,
  IoctlDiskRead, CreateFile, WriteFile, FlushFileBuffers, GetDiskFreeSpaceEx, RegOpenKeyEx, RegQueryValueEx,
  Alloc, MoveFileEx, SetFilePointerEx, SetEndOfFile, DeleteFile
};

// Every FaultOp, in the order above.
const std::vector<FaultOp>& AllFaultOps();
// The operation's name as calls are logged and device files write it: "IOCTL_DISK_READ", "alloc", ...
const char* FaultOpName(FaultOp op);
// The operation of that name; nullopt for a name that is none.
std::optional<FaultOp> FaultOpFromName(const std::string& name);

struct SimFault {
  FaultOp op = FaultOp::FindFirstStore;
  std::uint64_t call = 1;  // that operation's call number, from 1
  DWORD error = 0;         // what GetLastError returns then
  bool persistent = false; // fail every call from `call` on
  bool shortWrite = false; // WriteFile: write half and report success
};

struct SimDevice {
  std::vector<SimStore> stores;
  // profile -> the "Folder" value; an absent profile has no key, nullopt is a key without the value.
  std::map<std::u16string, std::optional<CString>> registry;
  std::map<std::u16string, SimFolder> folders;  // folder name -> where its files go
  DWORD availVirtual = 32u << 20;
  // Milliseconds each sector read request takes, so that a copy can be watched; 0: at once.
  DWORD readDelayMs = 0;
  std::vector<SimFault> faults;
  // Cut the power after this many calls (0: never): what was written but not flushed, and names whose
  // folder was not flushed, are lost; the device then fails every call that can fail.
  std::uint64_t powerCutAfter = 0;
};

// Generated contents: every 512-byte unit holds 32 lines "sector XXXXXXXX\n" naming its own unit number
// (byte offset / 512, hexadecimal). Fills `length` bytes that start at byte `offset` of the store.
void FillSectorPattern(std::uint64_t offset, BYTE* out, std::size_t length);
