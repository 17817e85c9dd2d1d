// One instance of the run-time stand-in: a handle table whose master pointers lie below 4 GiB (and a
// second one above, for the handles a test asks to break that rule), blocks from malloc (so AddressSanitizer sees every byte past a block), plain pointers, occurrence
// records, error texts, failure injection and counts. One lock guards the heap, another the
// occurrences; neither is held while the other is taken.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "fbrt_sim.h"

namespace fbrt_sim {

class RuntimeInstance {
 public:
  explicit RuntimeInstance(Layout layout);
  ~RuntimeInstance();
  RuntimeInstance(const RuntimeInstance&) = delete;
  RuntimeInstance& operator=(const RuntimeInstance&) = delete;

  void** NewHandle(size_t size, bool clear);
  int32_t SetHandleSize(void** handle, size_t size, bool clear);
  int32_t DisposeHandle(void** handle);
  void* NewPtr(size_t size);
  int32_t DisposePtr(void* pointer);
  int32_t NumericArrayResize(int32_t typeCode, int32_t numDims, void*** handle, size_t count);
  void MoveBlock(const void* source, void* destination, size_t count);
  int32_t GetOneErrorCode(int32_t code, void*** text);
  int32_t Occur(uint32_t occurrence);

  void InjectFailures(uint32_t skip, uint32_t count);
  void SetSizeLimit(size_t bytes);
  void SetAlwaysMove(bool always);
  void HandOutHighHandles(uint32_t count);

  size_t LiveHandles() const;
  size_t LivePointers() const;
  int64_t BlockSize(void** handle) const;
  uint64_t Calls(Function function) const;
  uint64_t OccurCount(uint32_t occurrence) const;
  bool WaitForOccur(uint32_t occurrence, uint64_t count, std::chrono::milliseconds timeout) const;

  uint32_t* VersionWord() { return &versionWord_; }
  void SetVersionWord(uint32_t word) { versionWord_ = word; }

 private:
  static constexpr size_t kFree = SIZE_MAX;

  void Count(Function f) { calls_[static_cast<size_t>(f)].fetch_add(1, std::memory_order_relaxed); }
  // Callers hold heapLock_.
  bool ShouldFail(size_t size);
  bool IndexOf(void** handle, size_t* index) const;
  // The master pointer of entry i, in the table its handle was handed out from.
  void** Master(size_t i) const { return i < high_.size() && high_[i] != 0 ? &highTable_[i] : &table_[i]; }
  void** NewHandleLocked(size_t size, bool clear);
  int32_t ResizeLocked(size_t index, size_t size, bool clear);

  const Layout layout_;
  mutable std::mutex heapLock_;
  void** table_ = nullptr;  // master pointers, below 4 GiB
  size_t capacity_ = 0;
  void** highTable_ = nullptr;  // reserved on first use of HandOutHighHandles, above 4 GiB
  std::vector<uint8_t> high_;   // per table entry in use so far: 1 when handed out from highTable_
  uint32_t highHandlesLeft_ = 0;
  std::vector<size_t> sizes_;  // per table entry in use so far; kFree when free
  std::vector<size_t> freeEntries_;
  size_t liveHandles_ = 0;
  std::unordered_map<void*, size_t> pointers_;
  uint32_t skipBeforeFailing_ = 0;
  uint32_t failuresLeft_ = 0;
  size_t sizeLimit_ = SIZE_MAX;
  bool alwaysMove_ = false;
  std::atomic<uint64_t> calls_[static_cast<size_t>(Function::kCount)] = {};

  mutable std::mutex occurLock_;
  mutable std::condition_variable occurFired_;
  std::unordered_map<uint32_t, uint64_t> occurrences_;

  uint32_t versionWord_ = 0;
};

}  // namespace fbrt_sim
