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

  // Takes every page of the memory now, a byte of each written as it stands
  // (its contents do not change), so that the kernel clears fresh pages
  // here and not at the buffer's first use; stops at a page boundary once
  // `stop` says so.
  template <typename Stop>
  void TakePages(const Stop& stop) {
    for (size_t at = 0; at < size_; at += kTouchStep) {
      if (stop()) return;
      const size_t end = at + kTouchStep < size_ ? at + kTouchStep : size_;
      for (size_t byte = at; byte < end; byte += kPageStep) TouchByte(byte);
    }
  }

  std::byte* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  static constexpr size_t kPageStep = 4096;          // no page is smaller
  static constexpr size_t kTouchStep = size_t{2} << 20;  // how often TakePages asks to stop
  void TouchByte(size_t at) {
    volatile std::byte* const byte = data_ + at;
    *byte = *byte;
  }
  void Release();
  std::byte* mapping_ = nullptr;
  size_t mappingSize_ = 0;
  std::byte* data_ = nullptr;
  size_t size_ = 0;
};
