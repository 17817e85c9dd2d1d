// Guid::Generate: version-1 identifiers from the clock and the first adapter's MAC address. The
// value type itself (text, comparison, flattened form) is the core's (vq/zel/Guid.cpp); what needs
// the system's clock, random source and adapter list is here, in the OS layer.
#include "vq/zel/Guid.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "vq/zel/osdep/AbsTime.h"
#include "vq/zel/osdep/HostInfo.h"
#include "vq/zel/osdep/RetryOnInterrupt.h"
#include "vq/zel/osdep/TickCounter.h"

namespace vq {
namespace zel {

namespace {

using osdep::RetryOnInterrupt;

// 100-ns intervals from 1582-10-15 (the version-1 epoch) to 1601-01-01: 6653 days.
constexpr uint64_t kGregorianTo1601 = 6653ull * 86400ull * 10000000ull;

// Bytes from the system's random source; if that is unavailable (no getrandom, no /dev/urandom),
// a mix of the clocks, the process id and an address, which still differs between processes.
void FillRandom(void* out, size_t size) {
  uint8_t* p = static_cast<uint8_t*>(out);
  size_t left = size;
  while (left > 0) {
    const ssize_t n = RetryOnInterrupt([&] { return getrandom(p, left, 0); });
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (left > 0) {
    const int fd = RetryOnInterrupt([] { return open("/dev/urandom", O_RDONLY | O_CLOEXEC); });
    if (fd >= 0) {
      while (left > 0) {
        const ssize_t n = RetryOnInterrupt([&] { return read(fd, p, left); });
        if (n <= 0) break;
        p += n;
        left -= static_cast<size_t>(n);
      }
      close(fd);
    }
  }
  if (left > 0) {
    timespec now{0, 0}, mono{0, 0};
    clock_gettime(CLOCK_REALTIME, &now);
    clock_gettime(CLOCK_MONOTONIC, &mono);
    uint64_t x = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(mono.tv_nsec) << 20) ^
                 (static_cast<uint64_t>(getpid()) << 40) ^ reinterpret_cast<uintptr_t>(&now);
    for (; left > 0; --left) {
      x += 0x9E3779B97F4A7C15ull;  // splitmix64
      uint64_t z = x;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      *p++ = static_cast<uint8_t>(z ^ (z >> 31));
    }
  }
}

uint16_t RandomClockSequence() {
  uint16_t value;
  FillRandom(&value, sizeof value);
  return value & 0x3FFF;
}

// The process-wide generator. Its lock is held across fork (prepare/parent/child handlers), so a
// child never inherits it locked by a thread that does not exist there; the child then draws a new
// clock sequence, or it would produce exactly the values its parent produces at the same ticks.
struct Generator {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  bool started = false;
  bool forked = false;
  osdep::TickCounter ticks;
  uint64_t offset = 0;  // 100 ns since 1601 at the start, minus the tick count then
  uint64_t last = 0;
  uint16_t sequence = 0;

  uint64_t Now() const { return offset + ticks.GetTicks(osdep::TickCounter::kUnit100Nanoseconds); }
};

Generator& TheGenerator() {
  static Generator generator;
  return generator;
}

void LockBeforeFork() { pthread_mutex_lock(&TheGenerator().lock); }
void UnlockInParent() { pthread_mutex_unlock(&TheGenerator().lock); }
void UnlockInChild() {
  TheGenerator().forked = true;
  pthread_mutex_unlock(&TheGenerator().lock);
}

void RegisterForkHandlers() { pthread_atfork(LockBeforeFork, UnlockInParent, UnlockInChild); }

class GeneratorLock {
 public:
  explicit GeneratorLock(Generator& g) : g_(g) { pthread_mutex_lock(&g_.lock); }
  ~GeneratorLock() { pthread_mutex_unlock(&g_.lock); }
  GeneratorLock(const GeneratorLock&) = delete;
  GeneratorLock& operator=(const GeneratorLock&) = delete;

 private:
  Generator& g_;
};

// The timestamp of the next identifier and the clock sequence to go with it.
void NextTimestamp(uint64_t& timestamp, uint16_t& sequence) {
  static pthread_once_t once = PTHREAD_ONCE_INIT;
  pthread_once(&once, RegisterForkHandlers);
  Generator& g = TheGenerator();
  GeneratorLock guard(g);
  if (!g.started) {
    // 1904-based real time + 9561628800 s is the time since 1601; in whole 100-ns intervals.
    const osdep::AbsTime since1601 = osdep::AbsTime::CurrentTime() + osdep::AbsTime(9561628800, 0);
    const uint64_t intervals = static_cast<uint64_t>(
        osdep::AbsTime::Multiply(since1601, osdep::AbsTime(10000000, 0)).GetSeconds());
    g.offset = intervals - g.ticks.GetTicks(osdep::TickCounter::kUnit100Nanoseconds);
    g.sequence = RandomClockSequence();
    g.last = g.Now() - 1;
    g.started = true;
  } else if (g.forked) {
    const uint16_t parent = g.sequence;
    do {
      g.sequence = RandomClockSequence();
    } while (g.sequence == parent);
  }
  g.forked = false;
  uint64_t now = g.Now();
  while (now == g.last) {
    sched_yield();
    now = g.Now();
  }
  if (now < g.last) g.sequence = (g.sequence + 1) & 0x3FFF;
  g.last = now;
  timestamp = now + kGregorianTo1601;
  sequence = g.sequence;
}

// One hexadecimal digit of either case, or -1.
int Nibble(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  const wchar_t lower = c | 0x20;
  return lower >= L'a' && lower <= L'f' ? lower - L'a' + 10 : -1;
}

// The node: the first adapter MAC of the host, or six random bytes with the multicast bit set.
void Node(uint8_t node[6]) {
  const Vector<WideString> macs = osdep::HostInfo::GetInstance(1)->GetAdapterMacAddresses();
  if (!macs.IsEmpty()) {
    const WideString& mac = macs[0];
    bool ok = mac.Length() == 17;
    for (uint32_t i = 0; ok && i < 6; ++i) {
      const int high = Nibble(mac[i * 3]), low = Nibble(mac[i * 3 + 1]);
      ok = high >= 0 && low >= 0 && (i == 5 || mac[i * 3 + 2] == L':');
      node[i] = static_cast<uint8_t>(high << 4 | low);
    }
    if (ok) return;
  }
  FillRandom(node, 6);
  node[0] |= 0x01;
}

}  // namespace

void Guid::Generate() {
  uint8_t node[6];
  Node(node);
  uint64_t timestamp;
  uint16_t sequence;
  NextTimestamp(timestamp, sequence);
  Data1 = static_cast<uint32_t>(timestamp);
  Data2 = static_cast<uint16_t>(timestamp >> 32);
  Data3 = static_cast<uint16_t>(((timestamp >> 48) & 0x0FFFu) | 0x1000u);
  Data4[0] = static_cast<uint8_t>(0x80u | (sequence >> 8));
  Data4[1] = static_cast<uint8_t>(sequence & 0xFFu);
  std::memcpy(Data4 + 2, node, 6);
}

}  // namespace zel
}  // namespace vq
