// UTF-8 <-> wide conversion of 1 MiB of mixed text: the library's codec (the full path the string
// classes take: size, allocate, convert) against glibc iconv on the same text. iconv gets the
// easier job: its converter is opened once and it writes into a buffer allocated once.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "vq/zel/StringBase.h"
#include "vq/zel/Utf8Codec.h"

namespace {

using vq::zel::Utf8Char;

// 1 MiB of UTF-8 text mixing ASCII prose with Latin, Greek, Cyrillic, CJK and emoji words.
const std::string& MixedUtf8() {
  static const std::string text = [] {
    // The euro word is two adjacent literals because a hex escape takes every hex digit after it:
    // joined, \xAC would swallow the 42.
    const char* words[] = {
        "The robot ",          "drives ",         "forward ",        "caf\xC3\xA9 ",
        "na\xC3\xAFve ",       "\xCE\xB1\xCE\xB2\xCE\xB3 ",         "\xD0\xBC\xD0\xB8\xD1\x80 ",
        "control packet ",     "\xE6\x9C\xBA\xE5\x99\xA8\xE4\xBA\xBA ",
        "status=ok; ",         "\xF0\x9F\xA4\x96 ", "battery 12.6V ", "\xE2\x82\xAC" "42 ",
        "joystick axes ",      "\xE3\x83\xAD\xE3\x83\x9C\xE3\x83\x83\xE3\x83\x88 ",
        "match time 135s\n",
    };
    std::string s;
    const size_t target = 1 << 20;
    for (size_t i = 0; s.size() < target; ++i) {
      // The stride of 7 shares no factor with the 16 words, so the picks run 0, 7, 14, 5 and so
      // on, using each word once before any repeats.
      const std::string w = words[(i * 7) % (sizeof words / sizeof words[0])];
      // Stops before a word that would overrun, so no multi-byte sequence is cut. One-byte spaces
      // then fill the text to exactly 1 MiB.
      if (s.size() + w.size() > target) break;
      s += w;
    }
    while (s.size() < target) s += ' ';
    return s;
  }();
  return text;
}

const std::wstring& MixedWide() {
  static const std::wstring text = [] {
    const std::string& u = MixedUtf8();
    auto wide = vq::zel::Utf8ToWide(reinterpret_cast<const Utf8Char*>(u.data()),
                                    static_cast<uint32_t>(u.size()));
    // Copies up to the first zero character, which gets the whole text because none of the words
    // contains one.
    return std::wstring(wide.get());
  }();
  return text;
}

class IConvConverter {
 public:
  IConvConverter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    // iconv_open reports failure as -1 cast to the descriptor type. Throwing here means the
    // destructor does not run, so iconv_close never gets that value.
    if (cd_ == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open");
  }
  ~IConvConverter() { iconv_close(cd_); }
  size_t Convert(const char* in, size_t inBytes, char* out, size_t outBytes) {
    // Null buffers put the descriptor back in its initial state, so no call depends on the one
    // before.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    // iconv takes a non-const input pointer but only advances it; the bytes stay unchanged.
    char* ip = const_cast<char*>(in);
    char* op = out;
    size_t outLeft = outBytes;
    // An invalid or truncated sequence and a full output buffer all return -1, so a partial
    // conversion throws instead of being timed.
    if (iconv(cd_, &ip, &inBytes, &op, &outLeft) == static_cast<size_t>(-1)) {
      throw std::runtime_error("iconv");
    }
    // Bytes written, not characters.
    return outBytes - outLeft;
  }

 private:
  iconv_t cd_;
};

void BM_Utf8ToWide(benchmark::State& state) {
  const vq::zel::Utf8String utf8(reinterpret_cast<const Utf8Char*>(MixedUtf8().data()),
                                 static_cast<uint32_t>(MixedUtf8().size()));
  for (auto _ : state) {
    const vq::zel::WideString wide(utf8);
    benchmark::DoNotOptimize(wide.Data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * utf8.Length());
}
BENCHMARK(BM_Utf8ToWide);

void Baseline_Utf8ToWide(benchmark::State& state) {
  const std::string& utf8 = MixedUtf8();
  IConvConverter converter("WCHAR_T", "UTF-8");
  // A code point takes at least one UTF-8 byte, so one wide character per input byte is always
  // enough.
  std::vector<wchar_t> out(utf8.size() + 1);
  for (auto _ : state) {
    const size_t n = converter.Convert(utf8.data(), utf8.size(), reinterpret_cast<char*>(out.data()),
                                       out.size() * sizeof(wchar_t));
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * utf8.size());
}
BENCHMARK(Baseline_Utf8ToWide);

void BM_WideToUtf8(benchmark::State& state) {
  const vq::zel::WideString wide(MixedWide().data(), static_cast<uint32_t>(MixedWide().size()));
  for (auto _ : state) {
    const vq::zel::Utf8String utf8(wide);
    benchmark::DoNotOptimize(utf8.Data());
  }
  // Counts the UTF-8 size, not the wide one, so that rates in both directions refer to the same
  // bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * MixedUtf8().size());
}
BENCHMARK(BM_WideToUtf8);

void Baseline_WideToUtf8(benchmark::State& state) {
  const std::wstring& wide = MixedWide();
  IConvConverter converter("UTF-8", "WCHAR_T");
  // Six bytes per wide character is ample, since UTF-8 needs at most four for a Unicode code
  // point.
  std::vector<char> out(wide.size() * 6 + 1);
  for (auto _ : state) {
    const size_t n = converter.Convert(reinterpret_cast<const char*>(wide.data()),
                                       wide.size() * sizeof(wchar_t), out.data(), out.size());
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * MixedUtf8().size());
}
BENCHMARK(Baseline_WideToUtf8);

}  // namespace
