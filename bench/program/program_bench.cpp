// The whole machine program on the simulated machine in virtual time, as the whole-program tests
// run it: a new demonstration installation, the start with homing, then "Build New Assembly File"
// and "Assemble" in the run window. The wall time of a run is what the simulated machine and the
// program cost together, start-up and homing included.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QPushButton>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

#include "bench/program/offscreen_main.h"
#include "machine/data/fresh_installation_test.h"
#include "machine/data/run_state.h"
#include "machine/devices/safety_monitor.h"
#include "machine/windows/main_window.h"
#include "machine/windows/program_windows.h"
#include "machine/windows/run_window.h"
#include "platform/dbase/engine_services.h"
#include "platform/hw/scripted_operator.h"
#include "sim/machine.h"
#include "sim/pick_model.h"
#include "sim/serial_device.h"

namespace machine {
namespace {

// The parts the demonstration's electric feeder module holds.
constexpr const char* kFeederParts[] = {"R10K", "C100N", "Q2N7002", "U358"};

// Replaces the demonstration's place table by `rows` placements of the feeder parts at random
// positions and angles inside the first panel (the run places each row on both panels), clear
// of its global fiducials at the corners.
void writeGeneratedJob(int rows) {
  auto place = platform::dbase::openDbaseTable("work", "PLACE.DBF", "", "");
  std::mt19937 random(20261217);
  std::uniform_real_distribution<double> x(0.3, 1.9), y(0.3, 2.5), angle(0.0, 360.0);
  place->first();
  for (int i = 0; i < rows; ++i) {
    if (place->eof()) {
      place->append();
    } else {
      place->edit();
    }
    char key[16];
    std::snprintf(key, sizeof key, "%04d", i + 1);
    place->setDouble("X", std::round(x(random) * 1000) / 1000);
    place->setDouble("Y", std::round(y(random) * 1000) / 1000);
    place->setDouble("THETA", std::round(angle(random) * 10) / 10);
    place->setBool("PLACE", false);
    place->setBool("PLACED", false);
    place->setString("SKU_NBR", kFeederParts[i % 4]);
    place->setDouble("NBR", 0.0);
    place->setString("KEY", key);
    place->setBool("FIDUCIAL", false);
    place->setString("REF", "P" + std::to_string(i + 1));
    place->setBool("GLUE", true);
    place->post();
    place->next();
  }
  while (!place->eof()) place->deleteRecord();
}

// One whole session: install, start and home, build and run the job, end. Returns the number of
// parts the simulated machine saw released, or -1 when the program did not start homed;
// `machineMs` is the session's time on the virtual clock, which work on the program's speed
// must leave as it is.
int runWholeProgram(int options, int generatedRows, uint32_t& machineMs) {
  testing::FreshInstallation inst;
  std::ofstream(inst.installation().machineIni()) << "SYSTEM\n" << options << "\n";
  if (generatedRows > 0) writeGeneratedJob(generatedRows);
  platform::hw::VirtualClock base{0, 50};
  sim::DeviceClock clock{base};
  sim::Machine sim{clock};
  platform::hw::ScriptedOperator op;
  HarnwickProgram program;
  int released = -1;
  if (program.start(inst.installation(), {&op, &clock, nullptr, &sim}) && machineHomed) {
    TForm16& run = program.form16();
    run.show();
    run.BitBtn2->click();  // "Build New Assembly File"
    run.Assemble->click();
    released = int(sim.pickModel().releases().size());
    run.close();
  }
  program.form6().close();
  program.finish();
  machineHomed = false;
  machineMs = base.ticks();
  return released;
}

void runSessions(benchmark::State& state, int options, int generatedRows, int expected) {
  uint32_t machineMs = 0;
  for (auto _ : state) {
    std::string error;
    try {
      const int released = runWholeProgram(options, generatedRows, machineMs);
      if (released != expected) {
        error =
            "released " + std::to_string(released) + " parts, expected " + std::to_string(expected);
      }
    } catch (const std::exception& e) {
      error = e.what();
    }
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * expected);
  state.counters["machine_s"] = machineMs / 1000.0;
}

// Twelve placements on each of two panels, on the demonstration's machine (options 85: laser and
// component camera).
void BM_DemonstrationJobWholeProgram(benchmark::State& state) {
  runSessions(state, 85, 0, 24);
}
BENCHMARK(BM_DemonstrationJobWholeProgram)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// A hundred generated rows on each of two panels, every part inspected by the laser (options 81),
// so that the figure is the simulated machine's and the program's, whatever the camera makes of
// an op-amp at an odd angle.
void BM_GeneratedJob200WholeProgram(benchmark::State& state) {
  runSessions(state, 81, 100, 200);
}
BENCHMARK(BM_GeneratedJob200WholeProgram)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace
}  // namespace machine

int main(int argc, char** argv) {
  return machine::runOffscreenBenchmarks(argc, argv);
}
