// IntegerToString and StringToInteger against std::to_chars and std::from_chars on the same values
// and texts. Each iteration converts 1024 values of mixed magnitudes; the argument is the radix.
// IntegerToString returns a new WideString, so its time includes that string's allocation;
// IntegerIntoString writes into one reused WideString, the form for loops that convert many values.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <random>
#include <vector>

#include "vq/zel/IntegerToString.h"
#include "vq/zel/StringToInteger.h"

namespace {

constexpr int kCount = 1024;

// Values spread over every magnitude of T, negative ones included for signed T.
template <class T>
std::vector<T> Values() {
  // The fixed seed makes each call for the same T return the same values, so a BM_ function and
  // its baseline convert identical input and their times can be compared.
  std::mt19937_64 rng(20240611);
  std::vector<T> values(kCount);
  constexpr unsigned kBits = sizeof(T) * 8;
  for (T& v : values) {
    // keep lies in 1..kBits, so the shift below is at most 63; a shift by 64 would be undefined.
    // With uint8_t and keep = 3 the shift is 61 and the value falls in 0..7. Drawing the bit count
    // first gives short numbers as much weight as long ones; plain random 64-bit values would
    // nearly all have the full length.
    const unsigned keep = 1 + static_cast<unsigned>(rng() % kBits);
    const uint64_t bits = rng() >> (64 - keep);
    // A signed T turns negative only when keep equals its full width and the top bit is set, about
    // one int32_t value in 64.
    v = static_cast<T>(bits);
  }
  return values;
}

template <class T>
std::vector<vq::zel::NarrowString> Texts(uint32_t radix) {
  std::vector<vq::zel::NarrowString> texts;
  for (T v : Values<T>()) {
    // The longest possible text is 64 binary digits and a sign, 65 characters, so to_chars cannot
    // run out of room here.
    char buf[72];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, static_cast<int>(radix));
    // to_chars writes no terminator, so the length has to come from the end pointer it returns.
    texts.emplace_back(buf, static_cast<uint32_t>(r.ptr - buf));
  }
  return texts;
}

template <class T>
void BM_IntegerToString(benchmark::State& state) {
  const std::vector<T> values = Values<T>();
  const uint32_t radix = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    for (T v : values) {
      // The string is destroyed at the end of each pass, so releasing it is timed as well.
      const vq::zel::WideString text = vq::zel::IntegerToString(v, radix);
      benchmark::DoNotOptimize(text.Data());
    }
  }
  // Counts single conversions, so the items rate is per value while the reported time covers a
  // whole batch of kCount.
  state.SetItemsProcessed(state.iterations() * kCount);
}

template <class T>
void Baseline_IntegerToString(benchmark::State& state) {
  const std::vector<T> values = Values<T>();
  const int radix = static_cast<int>(state.range(0));
  for (auto _ : state) {
    for (T v : values) {
      char buf[72];
      const auto r = std::to_chars(buf, buf + sizeof buf, v, radix);
      // Both the characters and the end pointer are kept, or the compiler could drop the
      // conversion as unused.
      benchmark::DoNotOptimize(buf);
      benchmark::DoNotOptimize(r.ptr);
    }
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

template <class T>
void BM_IntegerIntoString(benchmark::State& state) {
  const std::vector<T> values = Values<T>();
  const uint32_t radix = static_cast<uint32_t>(state.range(0));
  // Declared outside the timed loop so that it outlives each conversion; inside, every pass would
  // start with a new string.
  vq::zel::WideString text;
  for (auto _ : state) {
    for (T v : values) {
      vq::zel::IntegerToString(v, radix, text);
      benchmark::DoNotOptimize(text.Data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

// Forwards to the shared baseline because VQ_INTCONV_PAIR needs a Baseline_ function under each
// name.
template <class T>
void Baseline_IntegerIntoString(benchmark::State& state) {
  Baseline_IntegerToString<T>(state);
}

// The conversion alone, into a caller's buffer: what IntegerToString does before it builds the
// string, against the same baseline.
template <class T>
void BM_IntegerDigits(benchmark::State& state) {
  const std::vector<T> values = Values<T>();
  const uint32_t radix = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    for (T v : values) {
      // One element per bit of T and one more: 9 for uint8_t, 33 for int32_t, enough for base 2
      // with a sign.
      wchar_t buf[sizeof(T) * 8 + 1];
      const wchar_t* first = vq::zel::detail::FormatInteger(v, radix, buf, buf + sizeof(T) * 8 + 1);
      benchmark::DoNotOptimize(buf);
      benchmark::DoNotOptimize(first);
    }
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

template <class T>
void Baseline_IntegerDigits(benchmark::State& state) {
  Baseline_IntegerToString<T>(state);
}

template <class T>
void BM_StringToInteger(benchmark::State& state) {
  const uint32_t radix = static_cast<uint32_t>(state.range(0));
  // Built before the timed loop and in the radix used for parsing, so every text is a valid number
  // that fits T and no failure path is measured.
  const std::vector<vq::zel::NarrowString> texts = Texts<T>(radix);
  for (auto _ : state) {
    for (const vq::zel::NarrowString& text : texts) {
      benchmark::DoNotOptimize(vq::zel::StringToInteger<T>(text, radix));
    }
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

template <class T>
void Baseline_StringToInteger(benchmark::State& state) {
  const int radix = static_cast<int>(state.range(0));
  const std::vector<vq::zel::NarrowString> texts = Texts<T>(static_cast<uint32_t>(radix));
  for (auto _ : state) {
    for (const vq::zel::NarrowString& text : texts) {
      T v{};
      // The result code can be ignored because to_chars wrote these texts from values of T in the
      // same radix.
      std::from_chars(text.Data(), text.Data() + text.Length(), v, radix);
      benchmark::DoNotOptimize(v);
    }
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

// Pastes Name onto both prefixes and registers each function for radix 10, 16 and 36. The last
// statement has no semicolon; the use supplies it.
#define VQ_INTCONV_PAIR(Name, T)                                      \
  BENCHMARK_TEMPLATE(BM_##Name, T)->Arg(10)->Arg(16)->Arg(36);        \
  BENCHMARK_TEMPLATE(Baseline_##Name, T)->Arg(10)->Arg(16)->Arg(36)

VQ_INTCONV_PAIR(IntegerToString, uint8_t);
VQ_INTCONV_PAIR(IntegerToString, int32_t);
VQ_INTCONV_PAIR(IntegerToString, uint32_t);
VQ_INTCONV_PAIR(IntegerToString, int64_t);
VQ_INTCONV_PAIR(IntegerToString, uint64_t);
VQ_INTCONV_PAIR(IntegerIntoString, uint8_t);
VQ_INTCONV_PAIR(IntegerIntoString, int32_t);
VQ_INTCONV_PAIR(IntegerIntoString, uint32_t);
VQ_INTCONV_PAIR(IntegerIntoString, int64_t);
VQ_INTCONV_PAIR(IntegerIntoString, uint64_t);
VQ_INTCONV_PAIR(IntegerDigits, uint8_t);
VQ_INTCONV_PAIR(IntegerDigits, int32_t);
VQ_INTCONV_PAIR(IntegerDigits, uint32_t);
VQ_INTCONV_PAIR(IntegerDigits, int64_t);
VQ_INTCONV_PAIR(IntegerDigits, uint64_t);
VQ_INTCONV_PAIR(StringToInteger, uint8_t);
VQ_INTCONV_PAIR(StringToInteger, int32_t);
VQ_INTCONV_PAIR(StringToInteger, uint32_t);
VQ_INTCONV_PAIR(StringToInteger, int64_t);
VQ_INTCONV_PAIR(StringToInteger, uint64_t);

}  // namespace
