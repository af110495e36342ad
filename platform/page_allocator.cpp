/*
 * Wraps VirtualAlloc or mmap behind one pair of calls, with a countdown that can force one
 * failure.
 */
#include "platform/page_allocator.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace {
// Allocations still to let through before the one that fails; -1: none fails.
int successesBeforeFailure = -1;
}  // namespace

void FailPageAllocationAfter(int successes) { successesBeforeFailure = successes; }

void* AllocatePages(size_t size) {
  // With 1 set, the first call lowers it to 0, the second fails and leaves -1, and later calls go
  // through.
  if (successesBeforeFailure >= 0 && successesBeforeFailure-- == 0) return nullptr;
#if defined(_WIN32)
  return VirtualAlloc(nullptr, size, MEM_COMMIT, PAGE_READWRITE);
#else
  void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // mmap reports failure as MAP_FAILED, which is not null.
  return block == MAP_FAILED ? nullptr : block;
#endif
}

void ReleasePages(void* base, size_t size) {
#if defined(_WIN32)
  (void)size;
  // MEM_RELEASE requires a size of 0.
  VirtualFree(base, 0, MEM_RELEASE);
#else
  munmap(base, size);
#endif
}
