// A queue between two threads that holds at most a given number of items: a
// producer that gets ahead waits for room, a consumer that catches up waits
// for an item. Closing it ends the wait on both sides.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

template <typename T>
class BoundedQueue {
 public:
  explicit BoundedQueue(size_t capacity) : capacity_(capacity) {}

  // Waits for room; false, the item dropped, once the queue is closed.
  bool Push(T item) {
    std::unique_lock lock(mutex_);
    roomLeft_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
    if (closed_) return false;
    items_.push_back(std::move(item));
    itemAdded_.notify_one();
    return true;
  }

  // Waits until a push would not wait (for the one producer of a queue, the
  // room stays); false once the queue is closed.
  bool WaitForRoom() {
    std::unique_lock lock(mutex_);
    roomLeft_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
    return !closed_;
  }

  // Waits for an item; nullopt once the queue is closed and empty.
  std::optional<T> Pop() {
    std::unique_lock lock(mutex_);
    itemAdded_.wait(lock, [&] { return closed_ || !items_.empty(); });
    return TakeFront();
  }

  // An item if there is one, without waiting.
  std::optional<T> TryPop() {
    std::lock_guard lock(mutex_);
    return TakeFront();
  }

  // Ends the queue: pushes fail from now on, and pops take what is left.
  void Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    roomLeft_.notify_all();
    itemAdded_.notify_all();
  }

 private:
  std::optional<T> TakeFront() {
    if (items_.empty()) return std::nullopt;
    std::optional<T> item(std::move(items_.front()));
    items_.pop_front();
    roomLeft_.notify_one();
    return item;
  }

  std::mutex mutex_;
  std::condition_variable roomLeft_;
  std::condition_variable itemAdded_;
  std::deque<T> items_;
  size_t capacity_;
  bool closed_ = false;
};
