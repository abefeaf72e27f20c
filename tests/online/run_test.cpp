// The demonstration job run through the run window of Harnwick, online on the simulated machine
// with a virtual clock and a scripted operator: the machine homes, the board lies shifted and
// turned on the conveyor, the run finds its fiducials and the pick-and-place cycle puts every
// part down where it belongs.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <fstream>

#include "machine/data/fresh_installation_test.h"
#include "machine/data/run_state.h"
#include "machine/run/run_program.h"
#include "machine/run/step_log.h"
#include "machine/windows/main_window.h"
#include "machine/windows/program_windows.h"
#include "machine/windows/run_board_windows.h"
#include "machine/windows/run_parts.h"
#include "machine/windows/run_window.h"
#include "platform/hw/scripted_operator.h"
#include "platform/widgets/qt_test_app.h"
#include "sim/board_fixture.h"
#include "sim/machine.h"
#include "sim/pick_model.h"
#include "sim/scene.h"
#include "sim/serial_device.h"

namespace machine {
namespace {

const auto* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new platform::widgets::testing::QtEnvironment);

TEST(HarnwickRun, DemonstrationJobThroughTheRunWindow) {
  testing::FreshInstallation inst;
  // Laser, glue and conveyor; every part inspected by the laser.
  std::ofstream(inst.installation().machineIni()) << "SYSTEM\n81\n";
  platform::hw::VirtualClock base{0, 50};
  sim::DeviceClock clock{base};
  sim::Machine sim{clock};
  completeSimulatedMachine(sim);
  sim::BoardFixture board({{0.035, -0.02}, 0.25, {5.2, 5.1}});
  for (const sim::Point p : {sim::Point{5.2, 5.1}, {7.4, 7.9}, {7.8, 5.1}, {10.0, 7.9}}) {
    board.addGlobalFiducial(p);
  }
  board.placeOn(sim.scene());
  platform::hw::ScriptedOperator op;
  HarnwickProgram program;
  ASSERT_TRUE(program.start(inst.installation(), {&op, &clock, nullptr, &sim}));
  ASSERT_TRUE(machineHomed);

  TForm16& run = program.form16();
  EXPECT_EQ(run.windowTitle().toStdString(), "Run Program");
  run.show();  // its activation turns "Fiducial" on
  recordTiming = true;
  run.BitBtn2->click();  // "Build New Assembly File"
  run.Assemble->click();
  recordTiming = false;

  const auto placed = sim.pickModel().releases();
  ASSERT_EQ(placed.size(), 24u);
  // R1 of panel 2 at (0.4, 0.5) on the panel.
  const sim::Point truth = board.where({7.8 + 0.4, 5.1 + 0.5});
  EXPECT_FALSE(placed[12].lost);
  EXPECT_NEAR(placed[12].partCentre.x, truth.x, 0.001);
  EXPECT_NEAR(placed[12].partCentre.y, truth.y, 0.001);
  EXPECT_TRUE(boardDone);
  EXPECT_NE(run.rate->text().toStdString().find("Parts per hour: "), std::string::npos);
  EXPECT_GT(program.run().program.lastResults()[0], 0);
  EXPECT_FALSE(run.BitBtn4->isEnabled());  // back to idle
  run.close();
  // The timing window writes the run's step log.
  program.frmTiming().FormActivate();
  std::ifstream timing(inst.installation().home() / kTimingFileName);
  std::string first;
  std::getline(timing, first);
  EXPECT_EQ(first, "Start Assembly,0, 0");
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());

  program.form6().close();
  program.finish();
  machineHomed = false;
}

}  // namespace
}  // namespace machine
