// Memory for the layers' large buffers (the hash ring, the rescue's gathered writes): blocks of 2 MiB and
// more are aligned to huge pages and, where the system has transparent huge pages on request, asked for
// them. A buffer of 16 MiB then fills in 8 faults instead of 4096; in a virtual machine each small fault
// costs 10-25 microseconds, and their thousands were about a tenth of a second of a hashed dump or of a
// small rescue. Smaller blocks come from the ordinary heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

namespace huge_pages {

constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// A block of `bytes` bytes (not cleared), or nullptr when there is none. FreeBlock returns it.
void* AllocateBlock(std::size_t bytes) noexcept;
void FreeBlock(void* block) noexcept;

struct BlockFree {
  void operator()(void* block) const noexcept { FreeBlock(block); }
};

// An allocator for containers whose storage may grow large (std::vector<std::uint8_t, Allocator<...>>).
template <class T>
struct Allocator {
  using value_type = T;
  Allocator() noexcept = default;
  template <class U>
  Allocator(const Allocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    void* block = AllocateBlock(n * sizeof(T));
    if (!block) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* p, std::size_t) noexcept { FreeBlock(p); }
  template <class U>
  bool operator==(const Allocator<U>&) const noexcept { return true; }
};

// A byte vector on huge pages. Its own insert and assign (and its growth) copy one byte at a time, since
// its allocator is not std::allocator: size it with resize and copy with memcpy.
using Bytes = std::vector<std::uint8_t, Allocator<std::uint8_t>>;

}  // namespace huge_pages
