// A first-in first-out queue with a bound on its length and on the bytes its elements hold.
//
// Both link objects keep robot programs' console lines and errors in such queues while no decoder
// takes them. A robot program can send faster than a missing or refusing driver station drains, so
// the queue keeps the newest messages: at the bound the oldest are dropped, and every dropped
// element is counted.
//
// T provides `size_t bytes() const`. Not thread-safe: the owner guards each queue with its lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>

template <class T>
class BoundedQueue {
 public:
  BoundedQueue(size_t maxElements, size_t maxBytes)
      : maxElements_(maxElements), maxBytes_(maxBytes) {}

  // Appends value as the newest element, first dropping the oldest until both bounds hold with it.
  // An element larger than the whole byte bound is dropped itself (the owner cuts its elements to
  // fit, so this does not happen there).
  void push(T value) {
    const size_t size = value.bytes();
    if (size > maxBytes_ || maxElements_ == 0) {
      ++dropped_;
      return;
    }
    while (!elements_.empty() && (elements_.size() >= maxElements_ || bytes_ + size > maxBytes_)) {
      pop();
      ++dropped_;
    }
    bytes_ += size;
    elements_.push_back(std::move(value));
  }

  bool empty() const { return elements_.empty(); }
  size_t size() const { return elements_.size(); }
  size_t bytes() const { return bytes_; }
  // Elements dropped at the bound since construction.
  uint64_t droppedCount() const { return dropped_; }

  // The oldest element; the queue must not be empty.
  const T& front() const { return elements_.front(); }
  void pop() {
    bytes_ -= elements_.front().bytes();
    elements_.pop_front();
  }

 private:
  size_t maxElements_;
  size_t maxBytes_;
  std::deque<T> elements_;
  size_t bytes_ = 0;
  uint64_t dropped_ = 0;
};
