#include "vq/zel/Guid.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <type_traits>

#include "vq/zel/Flattening.h"
#include "vq/zel/ThrowSites.h"
#include "vq/zel/exception.h"
#include "vq/zel/osdep/AbsTime.h"
#include "vq/zel/osdep/HostInfo.h"
#include "vq/zel/osdep/TickCounter.h"

namespace vq {
namespace zel {

static_assert(sizeof(Guid) == 16 && std::is_standard_layout<Guid>::value,
              "a Guid is exactly its 16 bytes");

namespace {

const wchar_t kHexDigits[] = L"0123456789ABCDEF";

// 100-ns intervals from 1582-10-15 (the version-1 epoch) to 1601-01-01: 6653 days.
constexpr uint64_t kGregorianTo1601 = 6653ull * 86400ull * 10000000ull;

// Bytes from the system's random source; if that is unavailable (no getrandom, no /dev/urandom),
// a mix of the clocks, the process id and an address, which still differs between processes.
void FillRandom(void* out, size_t size) {
  uint8_t* p = static_cast<uint8_t*>(out);
  size_t left = size;
  while (left > 0) {
    const ssize_t n = getrandom(p, left, 0);
    if (n > 0) {
      p += n;
      left -= static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      break;
    }
  }
  if (left > 0) {
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      while (left > 0) {
        const ssize_t n = read(fd, p, left);
        if (n > 0) {
          p += n;
          left -= static_cast<size_t>(n);
        } else if (n == 0 || errno != EINTR) {
          break;
        }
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

int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// Reads count hex digits at text[pos]; false when one is not a digit.
bool ReadHex(const wchar_t* text, uint32_t pos, uint32_t count, uint32_t& value) {
  value = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const int digit = HexValue(text[pos + i]);
    if (digit < 0) return false;
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  return true;
}

void WriteHex(wchar_t*& out, uint32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) *out++ = kHexDigits[(value >> shift) & 0xFu];
}

// The node: the first adapter MAC of the host, or six random bytes with the multicast bit set.
void Node(uint8_t node[6]) {
  const Vector<WideString> macs = osdep::HostInfo::GetInstance(1)->GetAdapterMacAddresses();
  if (!macs.IsEmpty()) {
    const WideString& mac = macs[0];
    bool ok = mac.Length() == 17;
    for (uint32_t i = 0; ok && i < 6; ++i) {
      uint32_t value;
      ok = ReadHex(mac.Data(), i * 3, 2, value) && (i == 5 || mac[i * 3 + 2] == L':');
      node[i] = static_cast<uint8_t>(value);
    }
    if (ok) return;
  }
  FillRandom(node, 6);
  node[0] |= 0x01;
}

}  // namespace

Guid::Guid() noexcept
    : Data1(0x5DCB1616u), Data2(0x8ADE), Data3(0x4496), Data4{0x8D, 0x70, 0x89, 0x5D, 0x84, 0x03, 0x4A, 0x17} {}

Guid::Guid(const WideString& text) : Guid() { Parse(text); }

void Guid::Swap(Guid& other) noexcept {
  const Guid copy(*this);
  *this = other;
  other = copy;
}

bool Guid::IsDefault() const noexcept { return *this == Guid(); }

int Guid::Compare(const Guid& a, const Guid& b) noexcept { return std::memcmp(&a, &b, 16); }

WideString Guid::ToString() const {
  wchar_t text[38];
  wchar_t* p = text;
  *p++ = L'{';
  WriteHex(p, Data1, 8);
  *p++ = L'-';
  WriteHex(p, Data2, 4);
  *p++ = L'-';
  WriteHex(p, Data3, 4);
  *p++ = L'-';
  WriteHex(p, Data4[0], 2);
  WriteHex(p, Data4[1], 2);
  *p++ = L'-';
  for (int i = 2; i < 8; ++i) WriteHex(p, Data4[i], 2);
  *p++ = L'}';
  return WideString(text, 38);
}

void Guid::Parse(const WideString& text) {
  if (text.Length() != 38) exception::Throw<exception::BadGuidString>(sites::kGuidParseLength);
  const wchar_t* t = text.Data();
  Guid parsed;
  uint32_t d1 = 0, d2 = 0, d3 = 0, b = 0;
  bool ok = t[0] == L'{' && ReadHex(t, 1, 8, d1) && t[9] == L'-' && ReadHex(t, 10, 4, d2) &&
            t[14] == L'-' && ReadHex(t, 15, 4, d3) && t[19] == L'-' && t[24] == L'-' &&
            t[37] == L'}';
  for (uint32_t i = 0; ok && i < 8; ++i) {
    const uint32_t pos = i < 2 ? 20 + 2 * i : 25 + 2 * (i - 2);
    ok = ReadHex(t, pos, 2, b);
    parsed.Data4[i] = static_cast<uint8_t>(b);
  }
  if (!ok) exception::Throw<exception::BadGuidString>(sites::kGuidParseFormat);
  parsed.Data1 = d1;
  parsed.Data2 = static_cast<uint16_t>(d2);
  parsed.Data3 = static_cast<uint16_t>(d3);
  *this = parsed;
}

void Guid::Flatten(uint8_t*& cursor, const uint8_t* end) const {
  flattening::RequireRoom(cursor, end, 16);
  flattening::StoreU32(cursor, Data1);
  flattening::StoreU16(cursor + 4, Data2);
  flattening::StoreU16(cursor + 6, Data3);
  std::memcpy(cursor + 8, Data4, 8);
  cursor += 16;
}

void Guid::Unflatten(const uint8_t*& cursor, const uint8_t* end) {
  flattening::RequireBytes(cursor, end, 16);
  Data1 = flattening::LoadU32(cursor);
  Data2 = flattening::LoadU16(cursor + 4);
  Data3 = flattening::LoadU16(cursor + 6);
  std::memcpy(Data4, cursor + 8, 8);
  cursor += 16;
}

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
