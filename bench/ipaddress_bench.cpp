// IPAddress parsing and text form against inet_pton and inet_ntop (goal: at most 3x their time),
// for an IPv4 address, a compressed IPv6 address and a full IPv6 address with an IPv4 tail.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include "vq/zel/StringBase.h"
#include "vq/zel/osdep/IPAddress.h"

namespace {

using vq::zel::NarrowString;
using vq::zel::osdep::IPAddress;

// The benchmark argument indexes this array. Family relies on the IPv4 text being at index 0 and
// on IPv6 texts after it.
const char* const kTexts[] = {"192.168.100.254", "2001:db8::8a2e:370:7334",
                              "2001:db8:85a3:8d3:1319:8a2e:3.112.115.52"};
int Family(int64_t i) { return i == 0 ? AF_INET : AF_INET6; }

void BM_IPAddressParse(benchmark::State& state) {
  const NarrowString text(kTexts[state.range(0)]);
  IPAddress a;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a.TryParse(text));
    benchmark::DoNotOptimize(a);
  }
}
// DenseRange includes both ends, so this runs indexes 0, 1 and 2; the range must change along with
// kTexts.
BENCHMARK(BM_IPAddressParse)->DenseRange(0, 2);

void Baseline_IPAddressParse(benchmark::State& state) {
  const NarrowString text(kTexts[state.range(0)]);
  const int family = Family(state.range(0));
  // Sized for IPv6; for AF_INET inet_pton fills only the first 4 bytes.
  unsigned char bytes[16];
  for (auto _ : state) {
    benchmark::DoNotOptimize(inet_pton(family, text.Data(), bytes));
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(Baseline_IPAddressParse)->DenseRange(0, 2);

void BM_IPAddressText(benchmark::State& state) {
  IPAddress a;
  // Parsed once before the loop, so only the text form is timed.
  a.TryParse(kTexts[state.range(0)]);
  for (auto _ : state) benchmark::DoNotOptimize(a.ToString());
}
BENCHMARK(BM_IPAddressText)->DenseRange(0, 2);

void Baseline_IPAddressText(benchmark::State& state) {
  const int family = Family(state.range(0));
  unsigned char bytes[16];
  inet_pton(family, kTexts[state.range(0)], bytes);
  // INET6_ADDRSTRLEN covers the longest IPv6 text with its terminator, and so any IPv4 text too.
  char text[INET6_ADDRSTRLEN];
  for (auto _ : state) {
    // Writes into the same stack buffer each time, whereas ToString above returns its result.
    benchmark::DoNotOptimize(inet_ntop(family, bytes, text, sizeof text));
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(Baseline_IPAddressText)->DenseRange(0, 2);

}  // namespace
