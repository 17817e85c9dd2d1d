// The Windows build of the support library against its baselines, in the same run:
//  - UTF-8 to UTF-16 of 1 MiB of BMP text through the string classes (size, task-memory
//    allocation, decode) against iconv to UTF-16LE on the same bytes (goal: at least as fast);
//  - AnsiToWide of 1 MiB of ASCII through the system converter against iconv from CP1252 (goal: at
//    least 0.8 of its speed);
//  - the arithmetic of every wait, CurrentTime and ToMicroseconds of a deadline's remainder,
//    against a bare clock_gettime (goal: at most 3x).
// iconv gets the easier job: its converter is opened once and writes into a buffer allocated once.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "discovery/winzel/AnsiText.h"
#include "discovery/winzel/FileTimeClock.h"
#include "discovery/winzel/WinStrings.h"

namespace {

using vq::zel::Utf8Char;

// 1 MiB of UTF-8 text of the Basic Multilingual Plane: ASCII prose with Latin, Greek, Cyrillic and
// Japanese words.
const std::string& BmpUtf8() {
  static const std::string text = [] {
    const char* words[] = {
        "The robot ",      "drives ",      "caf\xC3\xA9 ",   "\xCE\xB1\xCE\xB2\xCE\xB3 ",
        "status=ok; ",     "\xD0\xBC\xD0\xB8\xD1\x80 ",      "battery 12.6V ",
        "\xE3\x83\xAD\xE3\x83\x9C\xE3\x83\x83\xE3\x83\x88 ", "match time 135s\n",
    };
    std::string s;
    for (size_t i = 0;; ++i) {
      const std::string w = words[(i * 5) % (sizeof words / sizeof words[0])];
      if (s.size() + w.size() > (1u << 20)) break;
      s += w;
    }
    s.resize(1u << 20, ' ');
    return s;
  }();
  return text;
}

// Converts with one iconv descriptor, opened once.
class IConvOnce {
 public:
  IConvOnce(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open");
  }
  ~IConvOnce() { iconv_close(cd_); }
  size_t Run(const std::string& in, std::vector<char16_t>& out) {
    char* ip = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    char* op = reinterpret_cast<char*>(out.data());
    size_t outLeft = out.size() * sizeof(char16_t);
    if (iconv(cd_, &ip, &inLeft, &op, &outLeft) == static_cast<size_t>(-1)) {
      throw std::runtime_error("iconv");
    }
    return out.size() - outLeft / sizeof(char16_t);
  }

 private:
  iconv_t cd_;
};

void BM_WinUtf8ToWide(benchmark::State& state) {
  const std::string& bytes = BmpUtf8();
  const vq::zel::win::Utf8String utf8(reinterpret_cast<const Utf8Char*>(bytes.data()),
                                      static_cast<uint32_t>(bytes.size()));
  for (auto _ : state) {
    const vq::zel::win::WideString wide(utf8);
    benchmark::DoNotOptimize(wide.Data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes.size());
}
BENCHMARK(BM_WinUtf8ToWide);

void Baseline_WinUtf8ToWide(benchmark::State& state) {
  const std::string& bytes = BmpUtf8();
  IConvOnce converter("UTF-16LE", "UTF-8");
  std::vector<char16_t> out(bytes.size() + 1);
  for (auto _ : state) benchmark::DoNotOptimize(converter.Run(bytes, out));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes.size());
}
BENCHMARK(Baseline_WinUtf8ToWide);

const std::string& AsciiMiB() {
  static const std::string text = [] {
    std::string s;
    while (s.size() < (1u << 20)) s += "Kestrel-1234 browse _vq-sysapi._tcp local. 10.12.34.2\n";
    s.resize(1u << 20);
    return s;
  }();
  return text;
}

void BM_WinAnsiToWide(benchmark::State& state) {
  const std::string& bytes = AsciiMiB();
  for (auto _ : state) {
    const auto wide = vq::zel::win::AnsiToWide(bytes.data(), bytes.data() + bytes.size(), "");
    benchmark::DoNotOptimize(wide.Data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes.size());
}
BENCHMARK(BM_WinAnsiToWide);

void Baseline_WinAnsiToWide(benchmark::State& state) {
  const std::string& bytes = AsciiMiB();
  IConvOnce converter("UTF-16LE", "CP1252");
  std::vector<char16_t> out(bytes.size() + 1);
  for (auto _ : state) benchmark::DoNotOptimize(converter.Run(bytes, out));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes.size());
}
BENCHMARK(Baseline_WinAnsiToWide);

void BM_WinDeadlineRemainder(benchmark::State& state) {
  using vq::zel::osdep::win::AbsTime;
  const AbsTime deadline = AbsTime::CurrentTime() + AbsTime::FromSeconds(3600);
  for (auto _ : state) {
    benchmark::DoNotOptimize((deadline - AbsTime::CurrentTime()).ToMicroseconds());
  }
}
BENCHMARK(BM_WinDeadlineRemainder);

void Baseline_WinDeadlineRemainder(benchmark::State& state) {
  for (auto _ : state) {
    timespec t;
    benchmark::DoNotOptimize(clock_gettime(CLOCK_REALTIME, &t));
    benchmark::DoNotOptimize(t);
  }
}
BENCHMARK(Baseline_WinDeadlineRemainder);

}  // namespace
