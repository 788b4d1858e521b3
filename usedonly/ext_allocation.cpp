// ext2/3/4 through libext2fs: an I/O manager over a PartitionReader, the block bitmap walked in runs.
#include "usedonly/ext_allocation.h"

extern "C" {
#include <et/com_err.h>
}
#include <ext2fs/ext2fs.h>

#include <cstring>
#include <string>

#include "usedonly/little_endian.h"

namespace {

// The reader of the partition being opened: the I/O manager's open takes it up into its channel.
thread_local const PartitionReader* g_opening = nullptr;

// Declared ahead because g_manager names it as its open function, while ChannelOpen points each
// new channel back at g_manager.
errcode_t ChannelOpen(const char* name, int flags, io_channel* out);

// Channels are shared by reference count: only the last close frees the name and the channel
// itself. The PartitionReader in private_data is not freed here, since the channel only borrows
// it.
errcode_t ChannelClose(io_channel channel) {
  if (--channel->refcount > 0) return 0;
  ext2fs_free_mem(&channel->name);
  ext2fs_free_mem(&channel);
  return 0;
}

// The library sets the block size once it knows it, and ChannelRead64 multiplies block numbers and
// counts by it.
errcode_t ChannelBlockSize(io_channel channel, int size) {
  channel->block_size = size;
  return 0;
}

// A block read becomes a byte read of the reader. With block_size 4096, block 10 and count 2 read
// 8192 bytes at byte 40960, while count -1024 reads 1024 bytes at 40960. Any failed read is
// reported as a short read.
errcode_t ChannelRead64(io_channel channel, unsigned long long block, int count, void* data) {
  const auto* read = static_cast<const PartitionReader*>(channel->private_data);
  // A negative count is a byte count.
  const std::uint64_t bytes = count < 0 ? static_cast<std::uint64_t>(-static_cast<long long>(count))
                                        : static_cast<std::uint64_t>(count) * channel->block_size;
  if (!(*read)(block * channel->block_size, bytes, data)) return EXT2_ET_SHORT_READ;
  return 0;
}

// The 32-bit entry point shares the 64-bit path.
errcode_t ChannelRead(io_channel channel, unsigned long block, int count, void* data) {
  return ChannelRead64(channel, block, count, data);
}

// Nothing is ever written: the file system is opened read-only, and a write would be a fault.
errcode_t ChannelWrite64(io_channel, unsigned long long, int, const void*) { return EXT2_ET_RO_FILSYS; }
errcode_t ChannelWrite(io_channel, unsigned long, int, const void*) { return EXT2_ET_RO_FILSYS; }
errcode_t ChannelWriteByte(io_channel, unsigned long, int, const void*) { return EXT2_ET_RO_FILSYS; }
errcode_t ChannelFlush(io_channel) { return 0; }
// Every option is refused, so the library keeps its defaults.
errcode_t ChannelSetOption(io_channel, const char*, const char*) { return EXT2_ET_INVALID_ARGUMENT; }

// Filled in by name inside a lambda; the members not set here stay zero from the
// value-initialisation.
struct_io_manager g_manager = [] {
  struct_io_manager m{};
  m.magic = EXT2_ET_MAGIC_IO_MANAGER;
  m.name = "vorsk reader";
  m.open = ChannelOpen;
  m.close = ChannelClose;
  m.set_blksize = ChannelBlockSize;
  m.read_blk = ChannelRead;
  m.write_blk = ChannelWrite;
  m.flush = ChannelFlush;
  m.write_byte = ChannelWriteByte;
  m.set_option = ChannelSetOption;
  m.read_blk64 = ChannelRead64;
  m.write_blk64 = ChannelWrite64;
  return m;
}();

// Takes the reader from g_opening, which is set only while ReadExtAllocation is inside
// ext2fs_open2, so any other open fails. The name is copied because ChannelClose frees it.
errcode_t ChannelOpen(const char* name, int, io_channel* out) {
  if (!g_opening) return EXT2_ET_BAD_DEVICE_NAME;
  io_channel channel = nullptr;
  errcode_t e = ext2fs_get_mem(sizeof(struct_io_channel), &channel);
  if (e) return e;
  std::memset(channel, 0, sizeof(*channel));
  e = ext2fs_get_mem(std::strlen(name) + 1, &channel->name);
  if (e) {
    ext2fs_free_mem(&channel);
    return e;
  }
  std::strcpy(channel->name, name);
  channel->magic = EXT2_ET_MAGIC_IO_CHANNEL;
  channel->manager = &g_manager;
  // A starting block size, used until the library calls set_blksize.
  channel->block_size = 1024;
  channel->refcount = 1;
  channel->private_data = const_cast<PartitionReader*>(g_opening);
  *out = channel;
  return 0;
}

// Any feature that only ext4 uses makes it ext4; otherwise a journal makes it ext3, and neither
// makes it ext2.
std::string FileSystemName(const ext2_super_block* s) {
  const bool ext4 = (s->s_feature_incompat & (EXT3_FEATURE_INCOMPAT_EXTENTS | EXT4_FEATURE_INCOMPAT_64BIT |
                                              EXT4_FEATURE_INCOMPAT_FLEX_BG)) ||
                    (s->s_feature_ro_compat & (EXT4_FEATURE_RO_COMPAT_HUGE_FILE | EXT4_FEATURE_RO_COMPAT_GDT_CSUM |
                                               EXT4_FEATURE_RO_COMPAT_METADATA_CSUM));
  if (ext4) return "ext4";
  return (s->s_feature_compat & EXT3_FEATURE_COMPAT_HAS_JOURNAL) ? "ext3" : "ext2";
}

// error_message turns a com_err code into its text.
std::string LibraryError(const char* what, errcode_t e) { return std::string(what) + ": " + error_message(e); }

}  // namespace

// The superblock starts at byte 1024, and its magic is the 16-bit field at offset 56 within it.
bool LooksLikeExt(const std::uint8_t* head) { return Le16(head + 1024 + 56) == EXT2_SUPER_MAGIC; }

FsAllocation ReadExtAllocation(const PartitionReader& read, std::uint64_t partitionBytes) {
  FsAllocation a;
  a.fileSystem = "ext";
  a.source = "block bitmap";
  ext2_filsys fs = nullptr;
  // The pointer is thread_local and cleared straight after the open, so each thread opens its own
  // partition. The channel keeps its own copy in private_data, and `read` outlives it because fs
  // is closed before returning.
  g_opening = &read;
  const errcode_t opened = ext2fs_open2("partition", nullptr, EXT2_FLAG_64BITS, 0, 0, &g_manager, &fs);
  g_opening = nullptr;
  if (opened) {
    a.wholeReason = LibraryError("libext2fs cannot open it", opened);
    return a;
  }
  const ext2_super_block* s = fs->super;
  a.fileSystem = FileSystemName(s);
  a.blockSize = static_cast<std::uint32_t>(fs->blocksize);
  a.blocks = ext2fs_blocks_count(fs->super);
  a.summaryFreeBlocks = ext2fs_free_blocks_count(fs->super);
  // The first reason found wins, and the block bitmap is read only when no other reason is found.
  if (s->s_feature_incompat & EXT3_FEATURE_INCOMPAT_RECOVER) {
    a.wholeReason = "the journal needs recovery (mounted, or not cleanly unmounted)";
  } else if (s->s_state & EXT2_ERROR_FS) {
    a.wholeReason = "the superblock says the file system has errors";
  } else if (!(s->s_state & EXT2_VALID_FS)) {
    a.wholeReason = "the superblock says it was not cleanly unmounted (or is mounted)";
  } else if (a.blocks > partitionBytes / a.blockSize) {
    a.wholeReason = "the file system (" + std::to_string(a.blocks * a.blockSize) +
                    " bytes) is larger than its partition (" + std::to_string(partitionBytes) + " bytes)";
  } else if (const errcode_t e = ext2fs_read_block_bitmap(fs)) {
    a.wholeReason = LibraryError("libext2fs cannot read the block bitmap", e);
  }
  // Every path that sets a reason closes the file system before returning.
  if (!a.wholeReason.empty()) {
    ext2fs_close_free(&fs);
    return a;
  }
  // Blocks before s_first_data_block (the boot block of a 1 KiB file system) are never in the bitmap.
  const blk64_t last = a.blocks - 1;
  blk64_t at = s->s_first_data_block;
  while (at <= last) {
    blk64_t freeStart = 0;
    // A non-zero result means no clear bit is left in [at, last], so no free run remains.
    if (ext2fs_find_first_zero_block_bitmap2(fs->block_map, at, last, &freeStart) != 0) break;
    blk64_t usedStart = 0;
    // A run ends at the next set bit, or after the last block when none follows. Example with
    // 4096-byte blocks: clear bits 40 to 59 and bit 60 set give 20 free blocks and a range at byte
    // 163840 that is 81920 bytes long, and the search goes on from 60.
    const blk64_t freeEnd =
        ext2fs_find_first_set_block_bitmap2(fs->block_map, freeStart, last, &usedStart) == 0 ? usedStart : last + 1;
    a.freeBlocks += freeEnd - freeStart;
    a.freeRanges.push_back({freeStart * a.blockSize, (freeEnd - freeStart) * a.blockSize});
    at = freeEnd;
  }
  // Frees fs, and with it the channel that held `read`.
  ext2fs_close_free(&fs);
  return a;
}
