#include "editor/guarded_memory.h"

#include <atomic>
#include <cstdint>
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

#if !defined(_WIN32)
// The size of a large page, where the system has them.
constexpr size_t kLargePage = size_t{2} << 20;

// An inaccessible mapping of `bytes`. With `aligned`, placed so that the
// memory after its first page starts on a large page's boundary: a large
// page covers only whole aligned stretches of a mapping, so that a buffer of
// 2 MiB and a little more gets one in place of none, and every buffer one
// more than at a place of chance. Null when there is no room.
void* MapGuarded(size_t bytes, size_t page, bool aligned) {
  const size_t slack = aligned ? kLargePage : 0;
  void* raw = mmap(nullptr, bytes + slack, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  if (!aligned) return raw;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t inner = (start + page + kLargePage - 1) / kLargePage * kLargePage;
  const uintptr_t mapping = inner - page;
  if (mapping > start) munmap(raw, mapping - start);
  const uintptr_t end = mapping + bytes;
  if (start + bytes + slack > end) munmap(reinterpret_cast<void*>(end), start + bytes + slack - end);
  return reinterpret_cast<void*>(mapping);
}
#endif

}  // namespace

void GuardedMemory::KeepReleased(size_t bytes) {
  std::vector<KeptMapping> dropped;
  {
    const KeptLock lock;
    keptLimit = bytes;
    while (keptBytes > keptLimit) {
      dropped.push_back(kept.back());
      keptBytes -= kept.back().mappingSize;
      kept.pop_back();
    }
  }
  for (const KeptMapping& mapping : dropped) {
#if defined(_WIN32)
    VirtualFree(mapping.mapping, 0, MEM_RELEASE);
#else
    munmap(mapping.mapping, mapping.mappingSize);
#endif
  }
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
  void* mapping = MapGuarded(mappingSize_, page, inner >= kLargePage);
  if (mapping == nullptr) throw std::bad_alloc();
  if (inner > 0 && mprotect(static_cast<std::byte*>(mapping) + page, inner, PROT_READ | PROT_WRITE) != 0) {
    munmap(mapping, mappingSize_);
    throw std::bad_alloc();
  }
#if defined(MADV_HUGEPAGE)
  // Frame buffers are megabytes: large pages, where the system offers them,
  // save a fault and a TLB entry for every 4 KiB. Only a hint.
  if (inner >= kLargePage) madvise(static_cast<std::byte*>(mapping) + page, inner, MADV_HUGEPAGE);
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
