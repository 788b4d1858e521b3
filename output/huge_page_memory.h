// Memory for the layers' large buffers (the hash ring, the rescue's gathered writes): blocks of 2 MiB and
// more are aligned to huge pages and, where the system has transparent huge pages on request, asked for
// them. A buffer of 16 MiB then fills in 8 faults instead of 4096; in a virtual machine each small fault
// costs 10-25 microseconds, and their thousands were about a tenth of a second of a hashed dump or of a
// small rescue. Smaller blocks come from the ordinary heap.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// Bytes onto the end or the front of a byte vector on huge pages. A vector whose allocator is not
// std::allocator copies in its own insert and assign (and when it grows) one byte at a time: 512 MiB in
// 217 ms here, against 11 ms with resize and memcpy; a rescue of 64 MiB spent 27 ms of its one thread
// in it. These grow the storage by doubling, copying with memcpy.
using Bytes = std::vector<std::uint8_t, Allocator<std::uint8_t>>;

inline void Reserve(Bytes& v, std::size_t atLeast) {
  if (v.capacity() >= atLeast) return;
  Bytes larger;
  larger.reserve(std::max(atLeast, 2 * v.capacity()));
  larger.resize(v.size());
  if (!v.empty()) std::memcpy(larger.data(), v.data(), v.size());
  v.swap(larger);
}

inline void Append(Bytes& v, const std::uint8_t* bytes, std::size_t n) {
  const std::size_t old = v.size();
  Reserve(v, old + n);
  v.resize(old + n);
  if (n != 0) std::memcpy(v.data() + old, bytes, n);
}

inline void Prepend(Bytes& v, const std::uint8_t* bytes, std::size_t n) {
  const std::size_t old = v.size();
  Reserve(v, old + n);
  v.resize(old + n);
  if (old != 0) std::memmove(v.data() + n, v.data(), old);
  if (n != 0) std::memcpy(v.data(), bytes, n);
}

}  // namespace huge_pages
