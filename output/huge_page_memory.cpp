// Memory on huge pages where the system gives them on request (Linux's madvise mode of transparent huge
// pages); elsewhere the ordinary heap, which FreeBlock returns to either way.
#include "output/huge_page_memory.h"

#include <cstdlib>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace huge_pages {

void* AllocateBlock(std::size_t bytes) noexcept {
  if (bytes == 0) bytes = 1;
#ifdef __linux__
  if (bytes >= kHugePageBytes) {
    void* block = nullptr;
    if (::posix_memalign(&block, kHugePageBytes, bytes) != 0) return nullptr;
    // Only whole huge pages: a hint, whose failure leaves small pages.
    ::madvise(block, bytes / kHugePageBytes * kHugePageBytes, MADV_HUGEPAGE);
    return block;
  }
#endif
  return std::malloc(bytes);
}

void FreeBlock(void* block) noexcept { std::free(block); }

}  // namespace huge_pages
