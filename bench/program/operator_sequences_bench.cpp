// The random operator sequences of tests/sequences run for longer than the test suite runs them:
// each iteration is one program life of HARNWICK_SEQUENCE_ACTIONS actions (default 60) on the
// next seed from HARNWICK_SEQUENCE_FIRST_SEED (default 1000). Every sequence that moved the
// machine where no action asked is printed whole with its seed (replay it with the test's
// HARNWICK_SEQUENCE_SEED) and counted; the benchmark ends with an error when any did.
//
//   build/release/bench/program/operator_sequences_bench --benchmark_min_time=600s

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/program/offscreen_main.h"
#include "tests/sequences/operator_sequences.h"

namespace machine::sequences {
namespace {

uint32_t fromEnvironment(const char* name, uint32_t fallback) {
  const char* value = std::getenv(name);
  return value ? uint32_t(std::strtoul(value, nullptr, 10)) : fallback;
}

void BM_OperatorSequences(benchmark::State& state) {
  const int actions = int(fromEnvironment("HARNWICK_SEQUENCE_ACTIONS", 60));
  uint32_t seed = fromEnvironment("HARNWICK_SEQUENCE_FIRST_SEED", 1000);
  int64_t faulty = 0, notStarted = 0;
  for (auto _ : state) {
    const SequenceReport report = runOperatorSequence(seed++, actions);
    if (!report.started) ++notStarted;
    if (!report.violations.empty() || !report.started) {
      ++faulty;
      std::fprintf(stderr, "%s\n", report.text().c_str());
    }
  }
  state.counters["sequences"] = double(state.iterations());
  state.counters["faulty"] = double(faulty);
  state.counters["not_started"] = double(notStarted);
  state.SetItemsProcessed(int64_t(state.iterations()) * actions);
  if (faulty > 0) state.SkipWithError("sequences moved the machine where no action asked");
}
BENCHMARK(BM_OperatorSequences)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace machine::sequences

int main(int argc, char** argv) {
  return machine::runOffscreenBenchmarks(argc, argv);
}
