// The deliberate race each canary runs: a library's thread writes a value inside one of our
// functions, and the main thread reads it once a relaxed flag says it is written, which orders
// nothing for the sanitizer. The writer then waits until the read is done: whatever it did next (a
// lock, a reference count dropped) the main thread could acquire before its read, which would
// order the two accesses after all.
#pragma once

#include <atomic>
#include <thread>

namespace deliberate_race {

// Each in a word of its own: the sanitizer remembers four accesses per 8-byte word, and the spins
// on a flag in the value's word could push the write out of them before the read comes.
alignas(8) inline int value;
alignas(8) inline std::atomic<bool> written{false};
alignas(8) inline std::atomic<bool> read{false};

// On the library's thread, called from our function under test.
inline void Write() {
  value = 1;
  written.store(true, std::memory_order_relaxed);
  while (!read.load(std::memory_order_relaxed)) std::this_thread::yield();
}

// On the main thread: waits for Write, reads the value and lets the writer go on. Returns the
// value read, 1.
inline int AwaitAndRead() {
  while (!written.load(std::memory_order_relaxed)) std::this_thread::yield();
  const int seen = value;
  read.store(true, std::memory_order_relaxed);
  return seen;
}

}  // namespace deliberate_race
