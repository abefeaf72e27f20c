// The run engine's own cost per placement, with mechanics that take no time (offline, a cycle
// that only marks each record placed) on a 10,000-row assembly table; and the demonstration
// job run whole on the simulated machine in virtual time.

#include <benchmark/benchmark.h>

#include "machine/run/run_rig_test.h"

namespace machine {
namespace {

// Marks the record placed and nothing else.
class MarkingCycle final : public StandInCycle {
 public:
  using StandInCycle::StandInCycle;
  int placePart(platform::dataset::Table& record) override {
    record.edit();
    record.fieldByName("PLACED").setAsBoolean(true);
    record.post();
    return 0;
  }
};

void fillAssemblyTable(platform::dataset::Table& t, int rows) {
  t.disableControls();
  for (int i = 0; i < rows; ++i) {
    t.insert();
    t.fieldByName("NBR").setAsFloat(1 + i % 2);
    t.fieldByName("OFFSET").setAsFloat(1);
    t.fieldByName("X").setAsFloat(0.1 + 0.001 * (i % 1000));
    t.fieldByName("Y").setAsFloat(0.2 + 0.001 * (i / 1000));
    t.fieldByName("SKU_NBR").setAsString("R10K");
    t.fieldByName("PLACE").setAsBoolean(false);
    t.fieldByName("GLUE").setAsBoolean(true);
    t.fieldByName("PLACED").setAsBoolean(false);
    t.fieldByName("GLUED").setAsBoolean(false);
    t.post();
  }
  t.enableControls();
}

void BM_EnginePerPlacement(benchmark::State& state) {
  const int rows = int(state.range(0));
  testing::RunRig rig(false);
  MarkingCycle cycle(*rig.ctx);
  rig.cycle = &cycle;
  rig.main.Table4.setIndexName("");
  fillAssemblyTable(rig.main.Table4, rows);
  assemblyMode = 2;
  for (auto _ : state) {
    state.PauseTiming();
    resetAssemblyTable(rig.main.Table4, true, true);
    state.ResumeTiming();
    const RunResults r = rig.run().runAssembly(rig.main.Table4);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * rows);
}
BENCHMARK(BM_EnginePerPlacement)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_DemonstrationJobVirtualTime(benchmark::State& state) {
  testing::RunRig rig;
  sim::BoardFixture board({{0.03, -0.02}, 0.3, {5.2, 5.1}});
  rig.markDemoBoard(board);
  board.placeOn(rig.sim.scene());
  buildAssemblyTable(rig.main.Table4, rig.runPanels, rig.runOffsets, rig.main.Table7);
  for (auto _ : state) {
    state.PauseTiming();
    resetAssemblyTable(rig.main.Table4, true, true);
    state.ResumeTiming();
    const RunResults r = rig.run().runAssembly(rig.main.Table4);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_DemonstrationJobVirtualTime)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace machine

BENCHMARK_MAIN();
