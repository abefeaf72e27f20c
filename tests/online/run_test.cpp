// The demonstration job run through the run window of Harnwick, online on the simulated machine
// with a virtual clock and a scripted operator: the machine homes, the board lies shifted and
// turned on the conveyor, the run finds its fiducials and the pick-and-place cycle puts every
// part down where it belongs.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <vector>

#include "machine/data/fresh_installation_test.h"
#include "machine/data/run_state.h"
#include "machine/run/run_program.h"
#include "machine/run/step_log.h"
#include "machine/windows/main_window.h"
#include "machine/windows/program_windows.h"
#include "machine/windows/run_board_windows.h"
#include "machine/windows/run_parts.h"
#include "machine/windows/run_window.h"
#include "platform/dbase/engine_services.h"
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

// Where every placement of the job truly belongs on the board lying as `board` says: each
// place row on each panel, the taught board seen from the panel's global fiducial 1.
struct Truth {
  sim::Point centre;
  double angle;
};
std::vector<Truth> placementTruths(const sim::BoardFixture& board) {
  auto places = platform::dbase::openDbaseTable("work", "PLACE.DBF", "", "");
  auto panels = platform::dbase::openDbaseTable("work", "PANEL.DBF", "", "");
  std::vector<Truth> out;
  for (panels->first(); !panels->eof(); panels->next()) {
    const double x0 = panels->getDouble("X1_GLOBAL"), y0 = panels->getDouble("Y1_GLOBAL");
    for (places->first(); !places->eof(); places->next()) {
      out.push_back({board.where({x0 + places->getDouble("X"), y0 + places->getDouble("Y")}),
                     board.angle(places->getDouble("THETA"))});
    }
  }
  return out;
}

double angleApart(double a, double b) {
  const double d = std::fmod(std::fabs(a - b), 360.0);
  return std::min(d, 360.0 - d);
}

// The machine's installed options: 81 inspects every part by the laser; 85, the demonstration's
// own, adds the component camera, which inspects the op-amps by their lead rows against its
// reference mark.
class HarnwickRun : public ::testing::TestWithParam<int> {};

TEST_P(HarnwickRun, DemonstrationJobThroughTheRunWindow) {
  testing::FreshInstallation inst{testing::FreshInstallation::MachineTruth::installations};
  std::ofstream(inst.installation().machineIni()) << "SYSTEM\n" << GetParam() << "\n";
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

  // Taken before the run, which writes the measured fiducials back into the panels.
  std::vector<Truth> truths = placementTruths(board);
  TForm16& run = program.form16();
  EXPECT_EQ(run.windowTitle().toStdString(), "Run Program");
  run.show();  // its activation turns "Fiducial" on
  recordTiming = true;
  run.BitBtn2->click();  // "Build New Assembly File"
  run.Assemble->click();
  recordTiming = false;

  // Every part released once, where it belongs and turned as it must lie.
  const auto placed = sim.pickModel().releases();
  ASSERT_EQ(placed.size(), truths.size());
  for (const sim::Release& r : placed) {
    EXPECT_FALSE(r.lost);
    auto nearest = std::min_element(truths.begin(), truths.end(), [&](const Truth& a, const Truth& b) {
      return std::hypot(a.centre.x - r.partCentre.x, a.centre.y - r.partCentre.y) <
             std::hypot(b.centre.x - r.partCentre.x, b.centre.y - r.partCentre.y);
    });
    ASSERT_NE(nearest, truths.end());
    SCOPED_TRACE(::testing::Message() << "release at " << r.partCentre.x << ", " << r.partCentre.y);
    EXPECT_NEAR(r.partCentre.x, nearest->centre.x, 0.001);
    EXPECT_NEAR(r.partCentre.y, nearest->centre.y, 0.001);
    EXPECT_LT(angleApart(r.partAngle, nearest->angle), 0.05);
    truths.erase(nearest);
  }
  EXPECT_TRUE(boardDone);
  EXPECT_NE(run.rate->text().toStdString().find("Parts per hour: "), std::string::npos);
  EXPECT_GT(program.run().program.lastResults()[0], 0);
  EXPECT_FALSE(run.BitBtn4->isEnabled());  // back to idle
  // The cycle read its retry options through the retry options window's table.
  EXPECT_EQ(program.retryOptions().retry().getString("TYPE"), "LASER");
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

INSTANTIATE_TEST_SUITE_P(InstalledOptions, HarnwickRun, ::testing::Values(81, 85));

}  // namespace
}  // namespace machine
