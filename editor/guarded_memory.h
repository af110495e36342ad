// Memory with an inaccessible page on each side, so that a read or a write
// past either end of a buffer faults at once.
#pragma once

#include <cstddef>

class GuardedMemory {
 public:
  GuardedMemory() = default;
  // `bytes` accessible bytes; their end is flush against the trailing guard.
  explicit GuardedMemory(size_t bytes);
  ~GuardedMemory();
  GuardedMemory(GuardedMemory&& other) noexcept;
  GuardedMemory& operator=(GuardedMemory&& other) noexcept;
  GuardedMemory(const GuardedMemory&) = delete;
  GuardedMemory& operator=(const GuardedMemory&) = delete;

  // From now on, memory released is kept, up to `bytes` in all, and handed
  // out again for the next request of the same size, its contents as they
  // were left: a process that fills buffers of one size over and over
  // skips the kernel's zeroing of fresh pages. Off by default; a lower
  // limit lets go of what is kept past it at once (0: all of it).
  static void KeepReleased(size_t bytes);

  std::byte* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  void Release();
  std::byte* mapping_ = nullptr;
  size_t mappingSize_ = 0;
  std::byte* data_ = nullptr;
  size_t size_ = 0;
};
