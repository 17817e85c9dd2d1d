// MultiByteToWideChar and WideCharToMultiByte of the Windows-API stand-in: Windows-1252 (also the
// ANSI code page), US-ASCII and code page 932 through iconv's CP932, with the flag-0 behaviour of
// replacing what cannot be converted.
#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "kernel/CodePage1252.h"
#include "kernel/Internal.h"
#include "winapi_text.h"

namespace winapi_kernel {

int Encode1252(char16_t unit) {
  if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return unit;
  if (unit <= 0xFF) {
    // Of 0x80-0x9F only the five unassigned bytes decode to themselves.
    return Decode1252(static_cast<unsigned char>(unit)) == unit ? unit : -1;
  }
  for (int b = 0x80; b < 0xA0; ++b) {
    if (Decode1252(static_cast<unsigned char>(b)) == unit) return b;
  }
  return -1;
}

}  // namespace winapi_kernel

namespace {

using winapi_kernel::Decode1252;
using winapi_kernel::Encode1252;

constexpr char16_t kReplacement = 0xFFFD;

enum class Page { k1252, kAscii, k932, kUnknown };

Page PageOf(UINT codePage) {
  switch (codePage) {
    case CP_ACP:
    case CP_WINDOWS_1252: return Page::k1252;
    case CP_US_ASCII: return Page::kAscii;
    case CP_SHIFT_JIS: return Page::k932;
    default: return Page::kUnknown;
  }
}

// Where converted units go: counted only (out null) or stored while room lasts.
template <class Unit>
struct Sink {
  Unit* out;
  size_t room;
  size_t n = 0;
  void Put(Unit u) {
    if (out != nullptr && n < room) out[n] = u;
    ++n;
  }
};

// One iconv descriptor per thread and direction, opened on first use.
class IConvHandle {
 public:
  IConvHandle(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~IConvHandle() {
    if (Valid()) iconv_close(cd_);
  }
  bool Valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t Get() const { return cd_; }

 private:
  iconv_t cd_;
};

// Runs iconv over [in, in + length), handing each converted output chunk to emit; at a sequence
// it cannot convert it calls skip(position), which returns how many input bytes to pass over.
template <class Emit, class Skip>
bool ConvertWithIConv(const IConvHandle& cd, const char* in, size_t length, Emit emit, Skip skip) {
  if (!cd.Valid()) return false;
  char* p = const_cast<char*>(in);
  size_t left = length;
  iconv(cd.Get(), nullptr, nullptr, nullptr, nullptr);
  while (left > 0) {
    char chunk[1024];
    char* o = chunk;
    size_t room = sizeof chunk;
    const size_t r = iconv(cd.Get(), &p, &left, &o, &room);
    emit(chunk, static_cast<size_t>(o - chunk));
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      const size_t passed = skip(p, left);
      p += passed;
      left -= passed;
      iconv(cd.Get(), nullptr, nullptr, nullptr, nullptr);
    }
  }
  return true;
}

bool Decode932(const char* in, size_t length, Sink<char16_t>& sink) {
  thread_local IConvHandle cd("UTF-16LE", "CP932");
  return ConvertWithIConv(
      cd, in, length,
      [&](const char* bytes, size_t n) {
        for (size_t i = 0; i + 1 < n; i += 2) {
          sink.Put(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        }
      },
      [&](const char*, size_t) {
        sink.Put(kReplacement);  // one byte that is not valid here
        return size_t{1};
      });
}

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u < 0xDC00; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u < 0xE000; }

// Input units of the character at p (p < last): 2 for a surrogate pair, else 1.
size_t CharacterUnits(const char16_t* p, const char16_t* last) {
  return IsHighSurrogate(p[0]) && last - p >= 2 && IsLowSurrogate(p[1]) ? 2 : 1;
}

bool Encode932(const char16_t* in, size_t length, char defaultChar, Sink<char>& sink, bool& used) {
  thread_local IConvHandle cd("CP932", "UTF-16LE");
  std::string bytes(length * 2, '\0');
  for (size_t i = 0; i < length; ++i) {
    bytes[2 * i] = static_cast<char>(in[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(in[i] >> 8);
  }
  return ConvertWithIConv(
      cd, bytes.data(), bytes.size(),
      [&](const char* out, size_t n) {
        for (size_t i = 0; i < n; ++i) sink.Put(out[i]);
      },
      [&](const char* at, size_t left) {
        const char16_t* unit = in + (at - bytes.data()) / 2;
        sink.Put(defaultChar);
        used = true;
        return std::min(left, 2 * CharacterUnits(unit, in + length));
      });
}

// Copies the eight bytes at p, all below 0x80, as units; false (nothing written) otherwise.
inline bool WidenAsciiEight(const unsigned char* p, char16_t* out) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if ((v & 0x8080808080808080ull) != 0) return false;
  for (int i = 0; i < 8; ++i) out[i] = p[i];
  return true;
}

void DecodeSingleByte(Page page, const unsigned char* in, size_t length, char16_t* out) {
  size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    if (WidenAsciiEight(in + i, out + i)) continue;
    for (size_t k = i; k < i + 8; ++k) {
      out[k] = page == Page::k1252 ? Decode1252(in[k]) : (in[k] < 0x80 ? in[k] : kReplacement);
    }
  }
  for (; i < length; ++i) {
    out[i] = page == Page::k1252 ? Decode1252(in[i]) : (in[i] < 0x80 ? in[i] : kReplacement);
  }
}

void EncodeSingleByte(Page page, const char16_t* in, size_t length, char defaultChar,
                      Sink<char>& sink, bool& used) {
  const char16_t* const last = in + length;
  for (const char16_t* p = in; p < last;) {
    const int byte = *p < 0x80 ? *p : (page == Page::k1252 ? Encode1252(*p) : -1);
    if (byte >= 0) {
      sink.Put(static_cast<char>(byte));
      ++p;
    } else {
      sink.Put(defaultChar);
      used = true;
      p += CharacterUnits(p, last);
    }
  }
}

bool Encode(Page page, const char16_t* in, size_t length, char defaultChar, Sink<char>& sink,
            bool& used) {
  if (page == Page::k932) return Encode932(in, length, defaultChar, sink, used);
  EncodeSingleByte(page, in, length, defaultChar, sink, used);
  return true;
}

int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

// The common checks; on success the page and the input length in units.
template <class Unit>
bool CheckArguments(UINT codePage, DWORD flags, const Unit* in, int inCount, const void* out,
                    int outCount, Page& page, size_t& length) {
  page = PageOf(codePage);
  if (page == Page::kUnknown) return Fail(ERROR_INVALID_PARAMETER);
  if (flags != 0) return Fail(ERROR_INVALID_FLAGS);
  if (in == nullptr || inCount == 0 || inCount < -1 || outCount < 0 ||
      (outCount > 0 && out == nullptr)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  if (inCount == -1) {
    length = 0;
    while (in[length] != Unit(0)) ++length;
    ++length;  // the NUL is converted too
  } else {
    length = static_cast<size_t>(inCount);
  }
  return true;
}

// The result once the size is known: the size for a query, else 0 when it does not fit.
int Finish(size_t needed, int outCount) {
  if (needed > static_cast<size_t>(INT_MAX)) return Fail(ERROR_INVALID_PARAMETER);
  if (outCount != 0 && needed > static_cast<size_t>(outCount)) {
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  return static_cast<int>(needed);
}

}  // namespace

extern "C" {

int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCCH multiByte, int multiByteCount,
                               LPWSTR wide, int wideCount) {
  if (winapi_kernel::FailInjected(winapi_sim::Call::kMultiByteToWideChar)) return 0;
  Page page;
  size_t length;
  if (!CheckArguments(codePage, flags, multiByte, multiByteCount, wide, wideCount, page, length)) {
    return 0;
  }
  const auto* in = reinterpret_cast<const unsigned char*>(multiByte);
  if (page != Page::k932) {
    // One unit per byte: the size is known without reading the text.
    const int result = Finish(length, wideCount);
    if (result != 0 && wideCount != 0) DecodeSingleByte(page, in, length, wide);
    return result;
  }
  Sink<char16_t> count{nullptr, 0};
  if (!Decode932(multiByte, length, count)) return Fail(ERROR_INVALID_PARAMETER);
  const int result = Finish(count.n, wideCount);
  if (result != 0 && wideCount != 0) {
    Sink<char16_t> store{wide, static_cast<size_t>(wideCount)};
    Decode932(multiByte, length, store);
  }
  return result;
}

int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH wide, int wideCount,
                               LPSTR multiByte, int multiByteCount, LPCCH defaultChar,
                               LPBOOL usedDefaultChar) {
  if (winapi_kernel::FailInjected(winapi_sim::Call::kWideCharToMultiByte)) return 0;
  Page page;
  size_t length;
  if (!CheckArguments(codePage, flags, wide, wideCount, multiByte, multiByteCount, page,
                      length)) {
    return 0;
  }
  const char fallback = defaultChar != nullptr ? *defaultChar : '?';
  bool used = false;
  Sink<char> count{nullptr, 0};
  if (!Encode(page, wide, length, fallback, count, used)) return Fail(ERROR_INVALID_PARAMETER);
  const int result = Finish(count.n, multiByteCount);
  if (result != 0 && multiByteCount != 0) {
    Sink<char> store{multiByte, static_cast<size_t>(multiByteCount)};
    Encode(page, wide, length, fallback, store, used);
  }
  if (usedDefaultChar != nullptr) *usedDefaultChar = used ? TRUE : FALSE;
  return result;
}

}  // extern "C"
