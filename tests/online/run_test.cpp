// The demonstration job run through the run window of Harnwick, online on the simulated machine
// with a virtual clock and a scripted operator: the machine homes, the board lies shifted and
// turned on the conveyor, the run finds its fiducials and the pick-and-place cycle puts every
// part down where it belongs.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <random>
#include <vector>

#include "machine/data/fresh_installation_test.h"
#include "machine/data/run_state.h"
#include "machine/data/simulated_truth.h"
#include "machine/run/assembly_table.h"
#include "machine/run/run_dialogs.h"
#include "machine/run/run_operator.h"
#include "machine/run/run_program.h"
#include "machine/run/step_log.h"
#include "machine/vision_link/camera_preset.h"
#include "machine/windows/main_window.h"
#include "machine/windows/program_windows.h"
#include "machine/windows/run_board_windows.h"
#include "machine/windows/run_parts.h"
#include "machine/windows/run_window.h"
#include "platform/dbase/engine_services.h"
#include "platform/dbase/python_reader_test.h"
#include "platform/hw/scripted_operator.h"
#include "platform/widgets/qt_test_app.h"
#include "setup/windows/calibration_windows.h"
#include "sim/board_fixture.h"
#include "sim/machine.h"
#include "sim/pick_model.h"
#include "sim/scene.h"
#include "sim/serial_device.h"
#include "tests/online/demonstration_board.h"
#include "vision/measuring.h"
#include "vision/vision.h"

namespace machine {
namespace {

using platform::dbase::testing::pythonModulesInstalled;

const auto* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new platform::widgets::testing::QtEnvironment);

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
  testing::layDemonstrationBoard(board, sim.scene());
  platform::hw::ScriptedOperator op;
  HarnwickProgram program;
  ASSERT_TRUE(program.start(inst.installation(), {&op, &clock, nullptr, &sim}));
  ASSERT_TRUE(machineHomed);

  // Taken before the run, which writes the measured fiducials back into the panels.
  std::vector<testing::Truth> truths = testing::placementTruths(board);
  TForm16& run = program.form16();
  EXPECT_EQ(run.windowTitle().toStdString(), "Run Program");
  run.show();  // its activation turns "Fiducial" on
  recordTiming = true;
  run.BitBtn2->click();  // "Build New Assembly File"
  run.rate->setText("Parts per hour: 9   Placed: 99   Seconds: 9.9");  // a previous run's
  // The figures the window shows while the run goes on.
  QStringList shown;
  op.onPump([&] {
    if (run.BitBtn4->isEnabled() && (shown.isEmpty() || shown.back() != run.rate->text()))
      shown << run.rate->text();
  });
  run.Assemble->click();
  op.onPump({});
  recordTiming = false;
  ASSERT_FALSE(shown.isEmpty());
  EXPECT_EQ(shown.front(), "Parts per hour: 0   Placed: 0   Seconds: 0.0");
  EXPECT_TRUE(shown.filter(QRegularExpression("Placed: 1 ")).size() == 1) << shown.join("\n").toStdString();

  testing::expectEveryPartAtItsPlace(sim.pickModel().releases(), truths);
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

// A job of the library's camera packages only, op-amps and diodes by turns, at angles of every
// kind, with the parts lying off their pick points as the installation's machine has them: the
// component camera measures every part, none is refused, every one lands where it belongs, and
// the run window's count is that of the rows marked placed, as an outside reader finds them.
TEST(HarnwickRunCamera, EveryCameraPackageAtAnyAngleIsPlacedExactly) {
  if (!pythonModulesInstalled("dbfread")) GTEST_SKIP() << "python3-dbfread not installed";
  testing::FreshInstallation inst{testing::FreshInstallation::MachineTruth::installations};
  std::ofstream(inst.installation().machineIni()) << "SYSTEM\n85\n";
  constexpr int kRows = 62;  // on each of the two panels
  {
    testing::addDiodeLane();
    // The demonstration's rows become camera parts, and more rows follow.
    auto places = platform::dbase::openDbaseTable("work", "PLACE.DBF", "", "");
    std::mt19937 random(41);
    std::uniform_real_distribution<double> angle(-180.0, 180.0);
    int n = 0;
    auto fill = [&](platform::dbase::Cursor& r) {
      char key[16];
      std::snprintf(key, sizeof key, "%04d", n + 1);
      r.setDouble("X", 0.2 + 0.25 * (n % 8));
      r.setDouble("Y", 0.3 + 0.3 * (n / 8));
      r.setDouble("THETA", std::round(angle(random) * 10) / 10);
      r.setBool("PLACE", false);
      r.setBool("PLACED", false);
      r.setString("SKU_NBR", n % 2 ? "D1N4148" : "U358");
      r.setString("KEY", key);
      r.setString("REF", (n % 2 ? "D" : "U") + std::to_string(n + 1));
      r.setBool("FIDUCIAL", false);
      r.setBool("GLUE", true);
      ++n;
    };
    for (places->first(); !places->eof(); places->next()) {
      places->edit();
      fill(*places);
      places->post();
    }
    while (n < kRows) {
      places->append();
      fill(*places);
      places->post();
    }
  }
  platform::hw::VirtualClock base{0, 50};
  sim::DeviceClock clock{base};
  sim::Machine sim{clock};
  completeSimulatedMachine(sim);
  sim::BoardFixture board({{0.03, -0.02}, 0.3, {5.2, 5.1}});
  testing::layDemonstrationBoard(board, sim.scene());
  platform::hw::ScriptedOperator op;
  HarnwickProgram program;
  ASSERT_TRUE(program.start(inst.installation(), {&op, &clock, nullptr, &sim}));
  ASSERT_TRUE(machineHomed);

  const std::vector<testing::Truth> truths = testing::placementTruths(board);
  ASSERT_EQ(truths.size(), size_t(2 * kRows));
  TForm16& run = program.form16();
  run.show();
  run.BitBtn2->click();  // "Build New Assembly File"
  run.Assemble->click();
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());

  const auto placed = sim.pickModel().releases();
  ASSERT_EQ(placed.size(), truths.size());
  testing::expectEveryPartAtItsPlace(placed, truths);
  EXPECT_TRUE(boardDone);
  // The count the window shows is that of the rows the outside reader finds placed.
  const std::string counted = platform::dbase::testing::runPython(
      "import sys\nfrom dbfread import DBF\n"
      "print(sum(1 for r in DBF(sys.argv[1]) if r['PLACED']))\n",
      inst.installation().workFolder() / "ASSEMBLY.DBF");
  EXPECT_EQ(counted, std::to_string(2 * kRows) + "\n");
  EXPECT_NE(run.rate->text().toStdString().find("Placed: " + std::to_string(2 * kRows) + " "),
            std::string::npos)
      << run.rate->text().toStdString();
  run.close();
  program.form6().close();
  program.finish();
  machineHomed = false;
}

// On a machine clearly off its settings the calibrations run from their windows first, then
// the demonstration job places every part where it belongs, the camera-inspected ones too.
TEST(HarnwickCalibratedRun, DemonstrationJobAfterCalibratingAMachineOffItsSettings) {
  testing::FreshInstallation inst{testing::FreshInstallation::MachineTruth::installations};
  std::ofstream(inst.installation().machineIni()) << "SYSTEM\n85\n";
  {
    auto t = readSimulatedTruth(simulatedTruthFile(inst.system()));
    ASSERT_TRUE(t.has_value());
    const double headX = t->systemFiducialX + t->fiducialCamera.x;
    const double headY = t->systemFiducialY + t->fiducialCamera.y;
    t->fiducialCamera.x = 1.5 + 0.006;
    t->fiducialCamera.y = 0.5 - 0.005;
    t->fiducialCamera.pixPerInchX = 500 * 1.02;
    t->fiducialCamera.pixPerInchY = 500 * 0.98;
    t->fiducialCamera.rotation = 0.5;
    t->componentCamera.x = 8.0 - 0.004;
    t->componentCamera.y = -3.0 + 0.008;
    t->componentCamera.pixPerInchX = 1000 * 0.98;
    t->componentCamera.pixPerInchY = 1000 * 1.02;
    t->componentCamera.rotation = -0.5;
    t->systemFiducialX = headX - t->fiducialCamera.x;
    t->systemFiducialY = headY - t->fiducialCamera.y;
    t->runoutX = 0.0012;
    t->runoutY = -0.0009;
    for (auto& n : t->nozzles) n.laserCentre += 0.003;
    writeSimulatedTruth(simulatedTruthFile(inst.system()), *t);
  }
  platform::hw::VirtualClock base{0, 50};
  sim::DeviceClock clock{base};
  sim::Machine sim{clock};
  completeSimulatedMachine(sim);
  sim::BoardFixture board({{0.035, -0.02}, 0.25, {5.2, 5.1}});
  testing::layDemonstrationBoard(board, sim.scene());
  platform::hw::ScriptedOperator op;
  HarnwickProgram program;
  ASSERT_TRUE(program.start(inst.installation(), {&op, &clock, nullptr, &sim}));
  ASSERT_TRUE(machineHomed);

  const auto click = [](QWidget& w, const QString& text) {
    for (QPushButton* b : w.findChildren<QPushButton*>()) {
      if (b->text() == text) return b->click();
    }
    ADD_FAILURE() << "no button " << text.toStdString();
  };
  const auto whileOpen = [](QDialog& window, const std::function<void()>& open,
                            const std::function<void()>& work) {
    QTimer::singleShot(0, [&] {
      work();
      window.reject();
    });
    open();
    QApplication::processEvents();
  };
  // The laser's nozzle centre, then the component camera's dot plate, then the cameras.
  op.expect(
      "To Calibrate the Nozzle Center,\n the #3 Nozzle (with three dots) has to be "
      "used\nIf the nozzle is in the selected location, select Yes\nelse select No",
      platform::hw::Answer::Yes);
  op.expect("Center Calibration done, Do you want to SAVE the data?", platform::hw::Answer::Yes);
  // The installation\'s beam centre is off this machine\'s: the program says so.
  op.expectPrefix("The nozzle center moved ");
  whileOpen(
      program.frmLsrCal(), [&] { program.form6().action("Laser Calibration")->trigger(); },
      [&] { click(program.frmLsrCal(), "Nozzle Center"); });
  QDialog& calibration = program.fCalibration();
  whileOpen(
      calibration, [&] { program.form6().action("Calibration")->trigger(); },
      [&] {
        // The component camera's lens first: the reference mark is measured through it.
        click(calibration, "Pick Target");
        click(calibration, "Move to Cam");
        vision::LiveVideo(kComponentCamera);
        EXPECT_EQ(vision::getPicture(), 21);
        click(calibration, "Calibrate Component");
        click(calibration, "Replace");
        click(calibration, "Auto Calibration");
      });
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
  ASSERT_FALSE(sim.pickModel().holdingPart());

  // The targets put back by the calibrations are not the run's.
  const size_t calibrationReleases = sim.pickModel().releases().size();
  const std::vector<testing::Truth> truths = testing::placementTruths(board);
  ASSERT_EQ(truths.size(), 24u);
  TForm16& run = program.form16();
  run.show();
  run.BitBtn2->click();  // "Build New Assembly File"
  run.Assemble->click();
  auto placed = sim.pickModel().releases();
  placed.erase(placed.begin(), placed.begin() + std::ptrdiff_t(calibrationReleases));
  testing::expectEveryPartAtItsPlace(placed, truths);
  run.close();
  program.form6().close();
  program.finish();
  machineHomed = false;
}

// A feeder lane that never gives its part, with the feeder's retries switched off: the pick
// series ends in the "Feeder Error" dialog, the operator skips, and the run ends listing the
// rows with their status; nothing of that part is put down and none of its rows counts.
TEST(HarnwickRunFailures, APickSeriesThatNeverPicksAsksTheOperatorAndListsTheRow) {
  testing::FreshInstallation inst;
  std::ofstream(inst.installation().machineIni()) << "SYSTEM\n81\n";
  {
    auto retry = platform::dbase::openDbaseTable("system", "retry.DBF", "TYPE", "");
    ASSERT_TRUE(retry->findKey(std::string("ELECTRIC")));
    retry->edit();
    retry->setBool("SWITCH", false);
    retry->setString("MODE", "PAUSE");
    retry->post();
  }
  platform::hw::VirtualClock base{0, 50};
  sim::DeviceClock clock{base};
  sim::Machine sim{clock};
  completeSimulatedMachine(sim);
  sim::BoardFixture board({{0.02, -0.01}, 0.1, {5.2, 5.1}});
  testing::layDemonstrationBoard(board, sim.scene());
  platform::hw::ScriptedOperator op;
  HarnwickProgram program;
  ASSERT_TRUE(program.start(inst.installation(), {&op, &clock, nullptr, &sim}));
  ASSERT_TRUE(machineHomed);

  // The transistors' lane (the work feeder table's row of Q2N7002) misses every pick.
  int lane = 0;
  {
    auto feeders = platform::dbase::openDbaseTable("work", "FEEDER2.DBF", "", "");
    for (; !feeders->eof() && feeders->getString("SKU_NBR") != "Q2N7002"; feeders->next()) ++lane;
    ASSERT_FALSE(feeders->eof());
  }
  sim.pickModel().missPicks(lane, 1000);
  std::vector<testing::Truth> truths = testing::placementTruths(board);
  const size_t transistors = 4;  // two on each panel

  for (size_t i = 0; i < transistors; ++i)
    op.expectDialog(kPikErrorDialog, int(FeederErrorAnswer::Skip));
  // The not-placed list comes up at the end of the run; read what it shows, then close it.
  std::vector<std::string> listed;
  platform::hw::ScriptedOperator::Step listStep;
  listStep.text = std::string(kNotPlacedDialog) + "\n";
  listStep.prefix = true;
  listStep.sideEffect = [&] {
    TForm14& list = program.form14();
    for (int r = 0; r < list.StringGrid1->rowCount(); ++r) {
      std::string row;
      for (int c = 0; c < list.StringGrid1->columnCount(); ++c) {
        const QTableWidgetItem* item = list.StringGrid1->item(r, c);
        row += (c ? "|" : "") + (item ? item->text().trimmed().toStdString() : std::string());
      }
      if (row.rfind("Count|", 0) != 0) listed.push_back(row);  // not the heading row
    }
  };
  op.expect(std::move(listStep));

  TForm16& run = program.form16();
  run.show();
  run.BitBtn2->click();  // "Build New Assembly File"
  run.Assemble->click();

  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
  const std::string first = op.transcript().empty() ? "" : op.transcript().front();
  EXPECT_NE(first.find("Message: Can't get part number Q2N7002 from feeder."), std::string::npos)
      << first;
  // Every other part where it belongs; no transistor anywhere.
  const auto placed = sim.pickModel().releases();
  EXPECT_EQ(placed.size(), truths.size() - transistors);
  for (const sim::Release& r : placed) {
    EXPECT_FALSE(r.lost);
    EXPECT_NE(r.lane, lane);
  }
  // The four rows, listed with the status the run left them.
  ASSERT_EQ(listed.size(), transistors) << ::testing::PrintToString(listed);
  for (const std::string& row : listed) {
    EXPECT_NE(row.find("|Q2N7002|"), std::string::npos) << row;
    EXPECT_NE(row.find("Not Picked"), std::string::npos) << row;
  }
  EXPECT_FALSE(boardDone);
  // The placements handed on count only the parts that were not skipped.
  EXPECT_EQ(program.run().program.lastResults()[1], double(truths.size() - transistors));
  auto assembly = platform::dbase::openDbaseTable("work", "ASSEMBLY.DBF", "", "");
  for (; !assembly->eof(); assembly->next()) {
    if (assembly->getString("SKU_NBR") != "Q2N7002") continue;
    EXPECT_FALSE(assembly->getBool("PLACED"));
    EXPECT_EQ(assembly->getString("FEEDER"), "Not Picked");
  }
  run.close();
  program.form6().close();
  program.finish();
  machineHomed = false;
}

// A board whose first global fiducial is gone (scratched off, or never printed), with a pad of
// the mark's area beside where it should be, in the search window (a square one, or an
// octagonal one, as boards often carry): the pad is never taken for the mark, so no part goes
// down off its place; the run asks the operator as its fiducial error mode says: "Abort" ends
// it with "Fiducial Target not found.", "Skip the Board" leaves the panel, "Find Fiducial
// Manually" lets the operator centre the camera on the place and goes on from there.
class HarnwickRunMissingFiducial
    : public ::testing::TestWithParam<std::tuple<int, sim::MarkShape>> {};

TEST_P(HarnwickRunMissingFiducial, APadBesideTheMissingMarkIsNotTakenForIt) {
  const auto [mode, padShape] = GetParam();
  testing::FreshInstallation inst;
  std::ofstream(inst.installation().machineIni()) << "SYSTEM\n81\n";
  platform::hw::VirtualClock base{0, 50};
  sim::DeviceClock clock{base};
  sim::Machine sim{clock};
  completeSimulatedMachine(sim);
  sim::BoardFixture board({{0.035, -0.02}, 0.25, {5.2, 5.1}});
  // Panel 1's global fiducial 1 (5.2, 5.1) is missing; panel 2 has both of its own.
  for (const sim::Point p : {sim::Point{7.4, 7.9}, {7.8, 5.1}, {10.0, 7.9}})
    board.addGlobalFiducial(p);
  board.placeOn(sim.scene());
  const sim::Point missing = board.where({5.2, 5.1});
  // Of the 0.04 in mark's area: a square's side, an octagon drawn by the round mark's size.
  const double padSize =
      padShape == sim::MarkShape::square ? 0.04 * std::sqrt(std::acos(-1.0)) / 2 : 0.04;
  sim.scene().addMark(
      {sim::MarkKind::decoy, {missing.x + 0.03, missing.y - 0.012}, padSize, 220, padShape, 10});
  platform::hw::ScriptedOperator op;
  HarnwickProgram program;
  ASSERT_TRUE(program.start(inst.installation(), {&op, &clock, nullptr, &sim}));
  ASSERT_TRUE(machineHomed);
  std::vector<testing::Truth> truths = testing::placementTruths(board);
  const size_t perPanel = truths.size() / 2;

  TForm16& run = program.form16();
  run.show();
  run.BitBtn2->click();  // "Build New Assembly File"
  ppData.fiducialErrorMode = mode;
  // The manual alignment: the operator centres the fiducial camera where the mark belongs and
  // confirms.
  bool askedByHand = false;
  QTimer byHand;
  byHand.setInterval(1);
  QObject::connect(&byHand, &QTimer::timeout, [&] {
    TForm310& manual = program.form310();
    if (!manual.isVisible()) return;
    askedByHand = true;
    // "CAMOFF" of a new installation, which the machine drawn from its settings has.
    program.context().motion().Move_XY(6000, missing.x + 1.5, missing.y + 0.5, 1.0);
    manual.BitBtn1->click();
  });
  if (mode == 0) op.expect(kFiducialNotFound);
  if (mode == 2) byHand.start();
  run.Assemble->click();
  byHand.stop();
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
  EXPECT_EQ(askedByHand, mode == 2);

  const auto placed = sim.pickModel().releases();
  switch (mode) {
    case 0:
      EXPECT_TRUE(placed.empty());
      break;
    case 1: {
      // Panel 2 only, every part where it belongs.
      std::vector<testing::Truth> panel2(truths.begin() + std::ptrdiff_t(perPanel), truths.end());
      testing::expectEveryPartAtItsPlace(placed, panel2);
      break;
    }
    default:
      testing::expectEveryPartAtItsPlace(placed, truths);
      break;
  }
  // No row is marked placed that was not placed; a skipped panel's rows say so.
  auto assembly = platform::dbase::openDbaseTable("work", "ASSEMBLY.DBF", "", "");
  size_t marked = 0, skipped = 0;
  for (; !assembly->eof(); assembly->next()) {
    if (!assembly->getBool("PLACED")) continue;
    (assembly->getString("FEEDER") == kSkippedImage ? skipped : marked) += 1;
  }
  EXPECT_EQ(marked, placed.size());
  EXPECT_EQ(skipped, mode == 1 ? perPanel : 0);
  run.close();
  program.form6().close();
  program.finish();
  machineHomed = false;
}

std::string errorModeName(
    const ::testing::TestParamInfo<HarnwickRunMissingFiducial::ParamType>& info) {
  static const char* const names[] = {"Abort", "SkipTheBoard", "FindManually"};
  const bool octagon = std::get<1>(info.param) == sim::MarkShape::octagon;
  return std::string(names[std::get<0>(info.param)]) + (octagon ? "BesideAnOctagon" : "");
}

INSTANTIATE_TEST_SUITE_P(FiducialErrorModes, HarnwickRunMissingFiducial,
                         ::testing::Combine(::testing::Values(0, 1, 2),
                                            ::testing::Values(sim::MarkShape::square,
                                                              sim::MarkShape::octagon)),
                         errorModeName);

}  // namespace
}  // namespace machine
