// Parsing an object must stay close to linear in its number of members in every mode, and so
// must reading a record from it.
#include <string>

#include <benchmark/benchmark.h>

#include "client/base/json.h"

namespace {

using base::json::Repeated;

// Builds one flat object whose names come in scrambled order: of 4,000 members the second is
// "member3919" and the third "member3838". The names are all distinct only while the count is no
// multiple of the prime 7919, as with the two sizes below, and the product stays within int up to
// about 271,000 members.
std::string make_object(int members) {
  std::string text = "{";
  for (int i = 0; i < members; ++i) {
    if (i > 0) text += ',';
    text += "\"member" + std::to_string((i * 7919) % members) + "\":" + std::to_string(i);
  }
  return text + "}";
}

struct Named {
  std::string name;
};
// No generated member is called "name", so each decode looks through the whole set for a field
// that is absent; being optional, its absence is no error.
void decode_fields(base::json::ObjectReader& r, Named& v) {
  r.optional("name", v.name);
}

void parse_in(benchmark::State& state, Repeated mode) {
  const std::string text = make_object(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto v = base::json::parse(text, mode);
    if (!v.ok()) state.SkipWithError(v.error().chain().c_str());
    benchmark::DoNotOptimize(v);
  }
  state.SetComplexityN(state.range(0));
}

void BM_ParseRefusingRepeats(benchmark::State& state) {
  parse_in(state, Repeated::refuse);
}
void BM_ParseLastWins(benchmark::State& state) {
  parse_in(state, Repeated::last_wins);
}
void BM_ReadRecordOfKeptMembers(benchmark::State& state) {
  const auto document =
      base::json::parse(make_object(static_cast<int>(state.range(0))), Repeated::keep);
  // The document is parsed once, ahead of the loop, so only the decoding is timed.
  for (auto _ : state) {
    auto v = base::json::decode<Named>(*document);
    if (!v.ok()) state.SkipWithError(v.error().chain().c_str());
    benchmark::DoNotOptimize(v);
  }
  state.SetComplexityN(state.range(0));
}

// Complexity() without an argument fits the curve that matches the timings best.
BENCHMARK(BM_ParseRefusingRepeats)
    ->Arg(4'000)
    ->Arg(40'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BM_ParseLastWins)->Arg(4'000)->Arg(40'000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_ReadRecordOfKeptMembers)
    ->Arg(4'000)
    ->Arg(40'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace

BENCHMARK_MAIN();
