#pragma once
// The machine program started as `main` starts it, online on the simulated machine (camera and
// laser installed) with a virtual clock and a scripted operator; shut down after each test.

#include <gtest/gtest.h>

#include <fstream>

#include "machine/data/fresh_installation_test.h"
#include "machine/devices/safety_monitor.h"
#include "machine/windows/main_window.h"
#include "machine/windows/program_windows.h"
#include "platform/hw/scripted_operator.h"
#include "sim/machine.h"
#include "tests/safety_monitor_wait.h"

namespace machine::testing {

class StartedProgram : public ::testing::Test {
 protected:
  explicit StartedProgram(
      FreshInstallation::MachineTruth truth = FreshInstallation::MachineTruth::fromSettings)
      : inst{truth} {
    std::ofstream(inst.installation().machineIni()) << "SYSTEM\n85\n";
    completeSimulatedMachine(sim);
    machineHomed = false;
    started = program.start(inst.installation(), {&op, &clock, nullptr, &sim});
    // Each test starts from a machine the safety monitor watches as homed, as the operator
    // finds it: what a test does to it next (a fault, a single-axis home) trips it.
    if (started && machineHomed)
      waitForMonitor(op, program.context().safetyMonitor(), MonitorState::Running);
  }
  ~StartedProgram() override {
    program.form6().close();
    program.finish();
    machineHomed = false;
  }

  // The machine homed again and watched so by the monitor.
  void waitUntilWatchedHomed() {
    machine::testing::waitUntilWatchedHomed(op, program.context().safetyMonitor());
  }
  // The monitor has acted on the machine as it is now.
  void letMonitorAct() { machine::testing::letMonitorAct(op); }

  // Where the program reads an axis, in its units.
  double position(int axis) {
    double p = 0;
    program.context().motion().readAxis(axis, p);
    return p;
  }

  FreshInstallation inst;
  platform::hw::VirtualClock base{0, 50};
  sim::DeviceClock clock{base};
  sim::Machine sim{clock};
  platform::hw::ScriptedOperator op;
  HarnwickProgram program;
  bool started = false;
};

}  // namespace machine::testing
