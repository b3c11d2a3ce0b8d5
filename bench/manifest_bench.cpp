// Parsing and validating a channel manifest must stay linear in its number of entries.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "client/base/crypto.h"
#include "client/release/src/manifest.h"

namespace {

// Entry 100 becomes "cstrike/folder3/sub9/file100.dat" with size 3100. The index in the file name
// keeps every path unique, and hashing its decimal text gives each entry a well-formed digest of
// its own.
std::string make_manifest(int entries) {
  std::string text =
      R"({"format":1,"product":"brenvo-cs16","version":"1.0.0","channel":"stable","serial":1,)"
      R"("published_at":"2024-01-01T00:00:00Z","min_launcher":"0.2.0","files":[)";
  for (int i = 0; i < entries; ++i) {
    if (i > 0) text += ',';
    text += fmt::format(R"({{"path":"cstrike/folder{}/sub{}/file{}.dat","size":{},"sha256":"{}"}})",
                        i % 97, i % 13, i, i * 31, base::sha256_hex(std::to_string(i)));
  }
  return text + "]}";
}

void BM_ManifestParse(benchmark::State& state) {
  // Built outside the loop, so the hashing above stays out of the timings.
  const std::string text = make_manifest(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto m = release::manifest::Manifest::parse(text);
    if (!m.ok()) state.SkipWithError(m.error().chain().c_str());
    benchmark::DoNotOptimize(m);
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
// With oN the library fits a straight line and reports how far the timings stray from it; a poor
// fit does not fail the run.
BENCHMARK(BM_ManifestParse)
    ->Arg(10'000)
    ->Arg(50'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
