#include "editor/guarded_memory.h"

#include <atomic>
#include <new>
#include <vector>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

size_t PageSize() {
#if defined(_WIN32)
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
#else
  return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
}

struct KeptMapping {
  std::byte* mapping;
  size_t mappingSize;
};

// Released mappings kept for reuse, and how much they may hold; a spin
// lock, as std::mutex is not on every toolchain this builds with, held only
// over a short list.
std::atomic_flag keptBusy = ATOMIC_FLAG_INIT;
class KeptLock {
 public:
  KeptLock() {
    while (keptBusy.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~KeptLock() { keptBusy.clear(std::memory_order_release); }
};
std::vector<KeptMapping> kept;
size_t keptBytes = 0;
size_t keptLimit = 0;

std::byte* TakeKept(size_t mappingSize) {
  const KeptLock lock;
  for (auto it = kept.begin(); it != kept.end(); ++it) {
    if (it->mappingSize != mappingSize) continue;
    std::byte* mapping = it->mapping;
    keptBytes -= mappingSize;
    kept.erase(it);
    return mapping;
  }
  return nullptr;
}

bool Keep(std::byte* mapping, size_t mappingSize) {
  const KeptLock lock;
  if (keptBytes + mappingSize > keptLimit) return false;
  kept.push_back({mapping, mappingSize});
  keptBytes += mappingSize;
  return true;
}

}  // namespace

void GuardedMemory::KeepReleased(size_t bytes) {
  const KeptLock lock;
  keptLimit = bytes;
}

GuardedMemory::GuardedMemory(size_t bytes) {
  const size_t page = PageSize();
  const size_t inner = (bytes + page - 1) / page * page;
  mappingSize_ = inner + 2 * page;
  if (std::byte* reused = TakeKept(mappingSize_)) {
    mapping_ = reused;
    data_ = mapping_ + page + (inner - bytes);
    size_ = bytes;
    return;
  }
#if defined(_WIN32)
  void* mapping = VirtualAlloc(nullptr, mappingSize_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (mapping == nullptr) throw std::bad_alloc();
  DWORD old;
  VirtualProtect(mapping, page, PAGE_NOACCESS, &old);
  VirtualProtect(static_cast<std::byte*>(mapping) + page + inner, page, PAGE_NOACCESS, &old);
#else
  void* mapping = mmap(nullptr, mappingSize_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) throw std::bad_alloc();
  if (inner > 0 && mprotect(static_cast<std::byte*>(mapping) + page, inner, PROT_READ | PROT_WRITE) != 0) {
    munmap(mapping, mappingSize_);
    throw std::bad_alloc();
  }
#if defined(MADV_HUGEPAGE)
  // Frame buffers are megabytes: large pages, where the system offers them,
  // save a fault and a TLB entry for every 4 KiB. Only a hint.
  if (inner >= (size_t{2} << 20)) madvise(static_cast<std::byte*>(mapping) + page, inner, MADV_HUGEPAGE);
#endif
#endif
  mapping_ = static_cast<std::byte*>(mapping);
  data_ = mapping_ + page + (inner - bytes);
  size_ = bytes;
}

GuardedMemory::~GuardedMemory() { Release(); }

GuardedMemory::GuardedMemory(GuardedMemory&& other) noexcept
    : mapping_(std::exchange(other.mapping_, nullptr)),
      mappingSize_(std::exchange(other.mappingSize_, 0)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

GuardedMemory& GuardedMemory::operator=(GuardedMemory&& other) noexcept {
  if (this != &other) {
    Release();
    mapping_ = std::exchange(other.mapping_, nullptr);
    mappingSize_ = std::exchange(other.mappingSize_, 0);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void GuardedMemory::Release() {
  if (mapping_ == nullptr) return;
  if (Keep(mapping_, mappingSize_)) {
    mapping_ = nullptr;
    return;
  }
#if defined(_WIN32)
  VirtualFree(mapping_, 0, MEM_RELEASE);
#else
  munmap(mapping_, mappingSize_);
#endif
  mapping_ = nullptr;
}
