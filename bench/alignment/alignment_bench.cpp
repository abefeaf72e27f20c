// The translation of a taught job into board coordinates on a 2,000-row place table: every
// row read, translated and written, the alignment row last.

#include <benchmark/benchmark.h>

#include "setup/alignment/alignment_test_rig.h"

namespace setup {
namespace {

void fillPlaceTable(platform::dataset::Table& place, int rows) {
  place.disableControls();
  for (int i = 0; i < rows; ++i) {
    place.insert();
    place.fieldByName("SKU_NBR").setAsString("R10K");
    place.fieldByName("KEY").setAsString("K" + std::to_string(i));
    place.fieldByName("X").setAsFloat(5.3 + 0.001 * (i % 1000));
    place.fieldByName("Y").setAsFloat(5.2 + 0.001 * (i / 1000));
    // Every tenth row is a fiducial with its own CX1 and CY1, 200 of the 2,000; the others carry
    // zeros there.
    place.fieldByName("FIDUCIAL").setAsBoolean(i % 10 == 0);
    place.fieldByName("CX1").setAsFloat(i % 10 == 0 ? 5.25 : 0);
    place.fieldByName("CY1").setAsFloat(i % 10 == 0 ? 5.15 : 0);
    place.post();
  }
  place.enableControls();
}

void BM_TranslatePlaceTable(benchmark::State& state) {
  const int rows = int(state.range(0));
  testing::AlignRig rig;
  rig.untaughtJob();
  fillPlaceTable(rig.place, rows);
  auto& a = rig.form.Table1;
  for (auto _ : state) {
    // The alignment row gets the same taught points and a cleared TRANSLATED before each pass,
    // outside the measured time. The place rows are not refilled, so a pass starts from the
    // coordinates the one before left.
    state.PauseTiming();
    a.first();
    a.edit();
    for (const auto& [f, v] : {std::pair{"BA1X", 5.0}, {"BA1Y", 4.8}, {"BA2X", 9.0}, {"BA2Y", 4.9},
                               {"GF1X", 5.2}, {"GF1Y", 5.1}, {"GF2X", 7.4}, {"GF2Y", 7.9}}) {
      a.fieldByName(f).setAsFloat(v);
    }
    a.fieldByName("TRANSLATED").setAsBoolean(false);
    a.post();
    state.ResumeTiming();
    rig.form.ApplyTranslation(rig.place);
  }
  // Counts place rows only, so the rate reads as rows per second, without the alignment row.
  state.SetItemsProcessed(int64_t(state.iterations()) * rows);
}
BENCHMARK(BM_TranslatePlaceTable)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace setup

BENCHMARK_MAIN();
