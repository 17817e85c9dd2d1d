/*
 * Simulates the memory manager of one run-time instance, along with its error texts and
 * occurrences, and lets tests make allocations fail, move or use high addresses. A handle is the
 * address of an entry in a reserved table, and that entry points to the data block, so a block can
 * move while its handle stays the same. The size list, free list and high flags run parallel to
 * the table and are guarded, like the pointer map and the failure settings, by heapLock_. Public
 * calls count themselves, take the lock, validate the handle, ask whether to fail, and then use
 * the Locked helpers, which expect the lock to be held. Occurrences have a lock of their own, so
 * waiting for one does not hold up the heap.
 */
#include "RuntimeInstance.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FBRT_LEAK_CHECKER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define FBRT_LEAK_CHECKER 1
#endif
#if defined(FBRT_LEAK_CHECKER)
#include <sanitizer/lsan_interface.h>
#endif

namespace fbrt_sim {
namespace {

// Live handles per instance; the table is reserved, not committed, so only used pages cost memory.
constexpr size_t kTableEntries = size_t{1} << 18;

// Reserves the handle table below 4 GiB, so that every handle value fits the environment's 32-bit
// handle fields on a 64-bit host.
void** ReserveLowTable(size_t bytes) {
  const int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
  // With 4-byte pointers every address is below 4 GiB, so any place will do.
  if (sizeof(void*) == 4) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, flags, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<void**>(p);
  }
#ifdef MAP_32BIT
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, flags | MAP_32BIT, -1, 0);
  if (p != MAP_FAILED) return static_cast<void**>(p);
#endif
  // Used where MAP_32BIT is missing or found no room. Without MAP_FIXED the address is only a hint
  // and the kernel may map elsewhere, so each result is checked to end at or below 4 GiB and is
  // unmapped otherwise. The hints climb from 256 MiB in steps of 128 MiB.
  for (uint64_t hint = 0x10000000; hint + bytes <= 0xF0000000; hint += 0x08000000) {
    void* q = mmap(reinterpret_cast<void*>(static_cast<uintptr_t>(hint)), bytes,
                   PROT_READ | PROT_WRITE, flags, -1, 0);
    if (q == MAP_FAILED) continue;
    if (reinterpret_cast<uintptr_t>(q) + bytes <= 0x100000000ull) return static_cast<void**>(q);
    munmap(q, bytes);
  }
  return nullptr;
}

// Reserves a second table above 4 GiB for the handles HandOutHighHandles asks for.
void** ReserveHighTable(size_t bytes) {
  const int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
  // Tries 8 GiB first, then lets the kernel choose. A mapping is kept only if it starts above
  // UINT32_MAX, so that none of its handles fits in 32 bits.
  for (uint64_t hint : {uint64_t{0x200000000}, uint64_t{0}}) {
    void* q = mmap(reinterpret_cast<void*>(static_cast<uintptr_t>(hint)), bytes, PROT_READ | PROT_WRITE,
                   flags, -1, 0);
    if (q == MAP_FAILED) continue;
    if (reinterpret_cast<uintptr_t>(q) > UINT32_MAX) return static_cast<void**>(q);
    munmap(q, bytes);
  }
  return nullptr;
}

struct ErrorText {
  int32_t code;
  const char* text;
};

// A few of the environment's error texts; enough for libraries that turn codes into messages.
constexpr ErrorText kErrorTexts[] = {
    {1, "An input parameter is invalid."},
    {2, "Memory is full."},
    {3, "The memory zone is corrupt."},
    {6, "A file input or output operation failed."},
    {7, "File not found."},
    {8, "File permission error."},
    {42, "A generic error occurred."},
    {56, "The network operation exceeded the time limit."},
    {63, "The network connection was refused by the server."},
};

// Element size in bytes for a numeric type code. The 0 for an unlisted code makes
// NumericArrayResize refuse it, and also keeps that function from dividing by zero.
size_t ElementBytes(int32_t typeCode) {
  switch (typeCode) {
    case 1: case 5: return 1;
    case 2: case 6: return 2;
    case 3: case 7: case 9: return 4;
    case 4: case 8: case 10: return 8;
    default: return 0;
  }
}

// malloc(0) may return null, which callers would take for a full memory. Asking for one byte
// instead gives an empty block a real address.
void* AllocateBlock(size_t size) {
  void* p = std::malloc(size);
  if (p == nullptr && size == 0) p = std::malloc(1);
  return p;
}

}  // namespace

RuntimeInstance::RuntimeInstance(Layout layout) : layout_(layout) {
  table_ = ReserveLowTable(kTableEntries * sizeof(void*));
  if (table_ == nullptr) {
    std::fprintf(stderr, "fbrt stand-in: cannot reserve a handle table below 4 GiB\n");
    std::abort();
  }
  capacity_ = kTableEntries;
#if defined(FBRT_LEAK_CHECKER)
  // Blocks that live handles hold are the run time's, not leaks; a handle the library forgets shows
  // in LiveHandles instead.
  __lsan_register_root_region(table_, capacity_ * sizeof(void*));
#endif
  // The environment sets the starting values for programs that cannot call the setters. Base 0
  // accepts decimal and prefixed numbers, so 0x1000 means 4096; moving is switched on only by
  // exactly "1".
  if (const char* limit = std::getenv("FBRT_SIM_SIZE_LIMIT")) {
    sizeLimit_ = static_cast<size_t>(std::strtoull(limit, nullptr, 0));
  }
  if (const char* move = std::getenv("FBRT_SIM_ALWAYS_MOVE")) alwaysMove_ = std::strcmp(move, "1") == 0;
}

// Blocks are freed before the tables are unmapped, because Master(i) reads the block's address
// from a table. Disposed entries are skipped, as their blocks have already been freed.
RuntimeInstance::~RuntimeInstance() {
  for (size_t i = 0; i < sizes_.size(); ++i) {
    if (sizes_[i] != kFree) std::free(*Master(i));
  }
  for (auto& p : pointers_) std::free(p.first);
#if defined(FBRT_LEAK_CHECKER)
  __lsan_unregister_root_region(table_, capacity_ * sizeof(void*));
  if (highTable_ != nullptr) __lsan_unregister_root_region(highTable_, capacity_ * sizeof(void*));
#endif
  munmap(table_, capacity_ * sizeof(void*));
  if (highTable_ != nullptr) munmap(highTable_, capacity_ * sizeof(void*));
}

// Decides whether an allocation is to be refused; the caller holds heapLock_. A request over the
// size limit fails without using up the injected counts. After InjectFailures(2, 1), the first two
// requests within the limit pass, the third fails and the fourth passes again.
bool RuntimeInstance::ShouldFail(size_t size) {
  if (size > sizeLimit_) return true;
  if (skipBeforeFailing_ > 0) {
    --skipBeforeFailing_;
    return false;
  }
  if (failuresLeft_ > 0) {
    --failuresLeft_;
    return true;
  }
  return false;
}

// Checks a handle by its address alone, without dereferencing it, so null or a stray value is
// refused rather than followed. With 8-byte pointers, base + 24 is entry 3, while base + 20 falls
// between entries and is rejected. The caller holds heapLock_.
bool RuntimeInstance::IndexOf(void** handle, size_t* index) const {
  uintptr_t h = reinterpret_cast<uintptr_t>(handle);
  // A handle is its entry's address in the table it was handed out from.
  for (void** const table : {table_, highTable_}) {
    uintptr_t base = reinterpret_cast<uintptr_t>(table);
    if (table == nullptr || h < base || h - base >= capacity_ * sizeof(void*)) continue;
    if ((h - base) % sizeof(void*) != 0) return false;
    size_t i = (h - base) / sizeof(void*);
    // Both tables share one index range, so an index can be live while the handle points into the
    // wrong table. Comparing with Master(i) refuses that counterpart address.
    if (i >= sizes_.size() || sizes_[i] == kFree || Master(i) != handle) return false;
    *index = i;
    return true;
  }
  return false;
}

// Returns null when the table is full or memory runs out. It does not consult ShouldFail; callers
// do that where injected failures apply. The block is allocated before an entry is taken, so a
// failure leaves the lists unchanged.
void** RuntimeInstance::NewHandleLocked(size_t size, bool clear) {
  if (freeEntries_.empty() && sizes_.size() == capacity_) return nullptr;
  void* block = clear ? std::calloc(size == 0 ? 1 : size, 1) : AllocateBlock(size);
  if (block == nullptr) return nullptr;
  size_t i;
  if (!freeEntries_.empty()) {
    // The entry freed last is reused first, so the next new handle can have the same value as one
    // just disposed of.
    i = freeEntries_.back();
    freeEntries_.pop_back();
    sizes_[i] = size;
  } else {
    i = sizes_.size();
    sizes_.push_back(size);
  }
  high_.resize(sizes_.size(), 0);
  // A reused entry may have been a high one before, so its flag is reset. The flag has to be final
  // before Master(i) is used below, since it decides which table the handle comes from.
  high_[i] = 0;
  if (highHandlesLeft_ > 0) {
    --highHandlesLeft_;
    high_[i] = 1;
  }
  *Master(i) = block;
  ++liveHandles_;
  return Master(i);
}

// Changes the block behind a handle and leaves the handle's value alone; data pointers taken from
// it earlier may become stale. On FBRT_MEM_FULL the old block, its contents and its recorded size
// are untouched.
int32_t RuntimeInstance::ResizeLocked(size_t index, size_t size, bool clear) {
  void* old = *Master(index);
  size_t oldSize = sizes_[index];
  void* block;
  // Allocating the new block while the old one still exists guarantees a different address, which
  // exposes callers that keep old data pointers. Size 0 also goes this way, because realloc to 0
  // may free the block and return null.
  if (alwaysMove_ || size == 0) {
    block = AllocateBlock(size);
    if (block == nullptr) return FBRT_MEM_FULL;
    std::memcpy(block, old, oldSize < size ? oldSize : size);
    std::free(old);
  } else {
    block = std::realloc(old, size);
    if (block == nullptr) return FBRT_MEM_FULL;
  }
  // Only the added bytes are cleared: growing from 10 to 16 zeroes bytes 10 to 15. Without the
  // clear flag they stay undefined.
  if (clear && size > oldSize) std::memset(static_cast<char*>(block) + oldSize, 0, size - oldSize);
  *Master(index) = block;
  sizes_[index] = size;
  return FBRT_NO_ERR;
}

void** RuntimeInstance::NewHandle(size_t size, bool clear) {
  Count(clear ? Function::DSNewHClr : Function::DSNewHandle);
  std::lock_guard<std::mutex> hold(heapLock_);
  if (ShouldFail(size)) return nullptr;
  return NewHandleLocked(size, clear);
}

int32_t RuntimeInstance::SetHandleSize(void** handle, size_t size, bool clear) {
  Count(clear ? Function::DSSetHSzClr : Function::DSSetHandleSize);
  std::lock_guard<std::mutex> hold(heapLock_);
  size_t i;
  // The handle is checked before ShouldFail, so a call with a bad handle does not use up an
  // injected failure.
  if (!IndexOf(handle, &i)) return FBRT_ARG_ERR;
  if (ShouldFail(size)) return FBRT_MEM_FULL;
  return ResizeLocked(i, size, clear);
}

int32_t RuntimeInstance::DisposeHandle(void** handle) {
  Count(Function::DSDisposeHandle);
  std::lock_guard<std::mutex> hold(heapLock_);
  size_t i;
  if (!IndexOf(handle, &i)) return FBRT_ARG_ERR;
  std::free(*Master(i));
  *Master(i) = nullptr;
  // Marking the entry free makes a second dispose, or any other use of the handle, return
  // FBRT_ARG_ERR until the entry is reused.
  sizes_[i] = kFree;
  freeEntries_.push_back(i);
  --liveHandles_;
  return FBRT_NO_ERR;
}

void* RuntimeInstance::NewPtr(size_t size) {
  Count(Function::DSNewPtr);
  std::lock_guard<std::mutex> hold(heapLock_);
  if (ShouldFail(size)) return nullptr;
  void* p = AllocateBlock(size);
  // The map is what lets DisposePtr recognise its own pointers. Null is never entered, so
  // disposing of null gives FBRT_ARG_ERR.
  if (p != nullptr) pointers_[p] = size;
  return p;
}

int32_t RuntimeInstance::DisposePtr(void* pointer) {
  Count(Function::DSDisposePtr);
  std::lock_guard<std::mutex> hold(heapLock_);
  auto it = pointers_.find(pointer);
  if (it == pointers_.end()) return FBRT_ARG_ERR;
  pointers_.erase(it);
  std::free(pointer);
  return FBRT_NO_ERR;
}

// Sizes a block for numDims 4-byte dimension words followed by count elements, count being the
// total over all dimensions. It does not write the dimension words; that is left to the caller. A
// null *handle gets a new handle, and on failure *handle keeps its value.
int32_t RuntimeInstance::NumericArrayResize(int32_t typeCode, int32_t numDims, void*** handle,
                                            size_t count) {
  Count(Function::NumericArrayResize);
  size_t element = ElementBytes(typeCode);
  if (handle == nullptr || element == 0 || numDims < 1 || numDims > 64) return FBRT_ARG_ERR;
  size_t header = 4 * static_cast<size_t>(numDims);
  // The controller layout pads the header to a multiple of the element size. One dimension of
  // three 8-byte elements takes 8 + 24 = 32 bytes there, but 4 + 24 = 28 in the unpadded layout.
  if (layout_ == Layout::kController && header % element != 0) header += element - header % element;
  // Dividing instead of multiplying keeps the test itself from overflowing; a size that would wrap
  // around is reported as memory full.
  if (count > (SIZE_MAX - header) / element) return FBRT_MEM_FULL;
  size_t size = header + count * element;
  std::lock_guard<std::mutex> hold(heapLock_);
  if (*handle == nullptr) {
    if (ShouldFail(size)) return FBRT_MEM_FULL;
    void** created = NewHandleLocked(size, false);
    if (created == nullptr) return FBRT_MEM_FULL;
    *handle = created;
    return FBRT_NO_ERR;
  }
  size_t i;
  if (!IndexOf(*handle, &i)) return FBRT_ARG_ERR;
  if (ShouldFail(size)) return FBRT_MEM_FULL;
  return ResizeLocked(i, size, false);
}

void RuntimeInstance::MoveBlock(const void* source, void* destination, size_t count) {
  Count(Function::MoveBlock);
  if (count != 0 && source != nullptr && destination != nullptr) {
    // memmove, because source and destination may overlap, as when elements are shifted within one
    // array.
    std::memmove(destination, source, count);
  }
}

// Returns 1 when a text was stored and 0 for an unknown code, a null argument or a failed
// allocation. The result is a 4-byte length followed by the characters without a terminating NUL:
// code 7 has 15 characters and makes a 19-byte block. An existing handle in *text is resized and
// reused, and injected failures do not apply here.
int32_t RuntimeInstance::GetOneErrorCode(int32_t code, void*** text) {
  Count(Function::GGetOneErrorCode);
  if (text == nullptr) return 0;
  const char* found = nullptr;
  for (const auto& e : kErrorTexts) {
    if (e.code == code) found = e.text;
  }
  if (found == nullptr) return 0;
  size_t length = std::strlen(found);
  std::lock_guard<std::mutex> hold(heapLock_);
  void** h = *text;
  if (h == nullptr) {
    h = NewHandleLocked(length + 4, false);
    if (h == nullptr) return 0;
  } else {
    size_t i;
    if (!IndexOf(h, &i) || ResizeLocked(i, length + 4, false) != FBRT_NO_ERR) return 0;
  }
  int32_t count = static_cast<int32_t>(length);
  std::memcpy(*h, &count, sizeof count);  // the count word is in host order
  std::memcpy(static_cast<char*>(*h) + 4, found, length);
  *text = h;
  return 1;
}

int32_t RuntimeInstance::Occur(uint32_t occurrence) {
  Count(Function::Occur);
  {
    std::lock_guard<std::mutex> hold(occurLock_);
    ++occurrences_[occurrence];
  }
  // The count is raised under the lock and the waiters are woken after its release, so they can
  // take it at once to check their condition.
  occurFired_.notify_all();
  return FBRT_NO_ERR;
}

// Replaces whatever was left of an earlier setting; two zeros cancel it.
void RuntimeInstance::InjectFailures(uint32_t skip, uint32_t count) {
  std::lock_guard<std::mutex> hold(heapLock_);
  skipBeforeFailing_ = skip;
  failuresLeft_ = count;
}

void RuntimeInstance::SetSizeLimit(size_t bytes) {
  std::lock_guard<std::mutex> hold(heapLock_);
  sizeLimit_ = bytes;
}

void RuntimeInstance::SetAlwaysMove(bool always) {
  std::lock_guard<std::mutex> hold(heapLock_);
  alwaysMove_ = always;
}

// Applies to the next count handles created; existing ones stay in the table they came from. The
// high table is reserved on first need and kept until the instance is destroyed, because live
// handles may point into it.
void RuntimeInstance::HandOutHighHandles(uint32_t count) {
  std::lock_guard<std::mutex> hold(heapLock_);
  if (count != 0 && highTable_ == nullptr) {
    highTable_ = ReserveHighTable(capacity_ * sizeof(void*));
    if (highTable_ == nullptr) {
      std::fprintf(stderr, "fbrt stand-in: cannot reserve a handle table above 4 GiB\n");
      std::abort();
    }
#if defined(FBRT_LEAK_CHECKER)
    __lsan_register_root_region(highTable_, capacity_ * sizeof(void*));
#endif
  }
  highHandlesLeft_ = count;
}

size_t RuntimeInstance::LiveHandles() const {
  std::lock_guard<std::mutex> hold(heapLock_);
  return liveHandles_;
}

size_t RuntimeInstance::LivePointers() const {
  std::lock_guard<std::mutex> hold(heapLock_);
  return pointers_.size();
}

// -1 means the handle is not live, which keeps it apart from 0, the size of an empty block.
int64_t RuntimeInstance::BlockSize(void** handle) const {
  std::lock_guard<std::mutex> hold(heapLock_);
  size_t i;
  if (!IndexOf(handle, &i)) return -1;
  return static_cast<int64_t>(sizes_[i]);
}

uint64_t RuntimeInstance::Calls(Function function) const {
  // The counter is read on its own and orders no other memory, so relaxed is enough.
  return calls_[static_cast<size_t>(function)].load(std::memory_order_relaxed);
}

uint64_t RuntimeInstance::OccurCount(uint32_t occurrence) const {
  std::lock_guard<std::mutex> hold(occurLock_);
  // find rather than operator[], so that asking about an occurrence that never fired adds no
  // entry.
  auto it = occurrences_.find(occurrence);
  return it == occurrences_.end() ? 0 : it->second;
}

// The count is the total since the instance was created, so an occurrence fired before the wait
// began is not missed. Each Occur wakes every waiter, whichever occurrence it is for, and the
// condition sorts them out; false means the timeout passed first.
bool RuntimeInstance::WaitForOccur(uint32_t occurrence, uint64_t count,
                                   std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> hold(occurLock_);
  return occurFired_.wait_for(hold, timeout, [&] {
    auto it = occurrences_.find(occurrence);
    return it != occurrences_.end() && it->second >= count;
  });
}

}  // namespace fbrt_sim
