// Harnwick's calibrations in the orders an operator may choose on a new installation, on
// simulated machines clearly off their settings, followed by a run: whatever the order, every
// camera-inspected part lands where it belongs. And component cameras turned on their mount,
// calibrated as the program offers, in Harnwick with and without the dot plate and in Tessarund
// with the turn typed as the camera's angle: parts measured by their lead rows and by their body
// outline land alike, at any placement angle.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTimer>
#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "machine/data/fresh_installation_test.h"
#include "machine/data/program_profile.h"
#include "machine/data/simulated_truth.h"
#include "machine/vision_link/camera_preset.h"
#include "machine/windows/main_window.h"
#include "machine/windows/program_windows.h"
#include "machine/windows/run_window.h"
#include "older_machine/calibration/calibration_form.h"
#include "older_machine/windows/calibration_window.h"
#include "older_machine/windows/calibration_window_install.h"
#include "platform/dbase/engine_services.h"
#include "platform/hw/scripted_operator.h"
#include "platform/widgets/qt_test_app.h"
#include "setup/windows/calibration_windows.h"
#include "sim/board_fixture.h"
#include "sim/machine.h"
#include "sim/pick_model.h"
#include "tests/online/demonstration_board.h"
#include "tests/online/modal_work.h"
#include "vision/measuring.h"
#include "vision/vision.h"

using machine::testing::whileOpen;

namespace machine {
namespace {

const auto* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new platform::widgets::testing::QtEnvironment);

// What the operator can run, each as the program offers it.
enum class Cal {
  nozzleCentre,  // the laser's centre of the nozzle axis ("Laser Calibration", "Nozzle Center")
  dotGrid,       // the dot plate shown to the component camera, "Calibrate Component"
  autoCal,       // "Auto Calibration"
  dotRows,       // the fiducial camera's dot rows on the system fiducial, "Save Results"
  rotation,      // "Find Nozzle Center of Rotation"
  byLaser,       // "Calibration by laser", saved
};

const char* nameOf(Cal c) {
  switch (c) {
    case Cal::nozzleCentre:
      return "NozzleCentre";
    case Cal::dotGrid:
      return "DotGrid";
    case Cal::autoCal:
      return "Auto";
    case Cal::dotRows:
      return "DotRows";
    case Cal::rotation:
      return "Rotation";
    case Cal::byLaser:
      return "ByLaser";
  }
  return "";
}

// A machine off its installation's settings; homing still finds the system fiducial at its
// stored place. The board lies `boardOff` from its taught place (and turned a quarter degree).
struct OffMachine {
  const char* name;
  double fidX, fidY, fidPpiX, fidPpiY, fidTurn;
  double compX, compY, compPpiX, compPpiY, compTurn;
  double runoutX, runoutY, laserCentre;
  sim::Point boardOff{0.035, -0.02};
};

const OffMachine kMachines[] = {
    {"Machine1", 0.006, -0.005, 510, 490, 0.5, -0.004, 0.008, 980, 1020, 0.4, 0.0012, -0.0009,
     0.003},
    {"Machine2", -0.007, 0.004, 487.5, 509, -0.3, 0.006, -0.005, 1012, 996, -1.1, -0.0008, 0.001,
     -0.002},
    {"Machine3", 0.003, 0.008, 505, 505, 0.2, -0.007, -0.003, 990, 990, 0.8, 0.0005, 0.0011,
     0.0025},
    // Both cameras turned well on their mounts: the component camera as far as the dot plate
    // must still calibrate, the fiducial camera so far that a mark seen 0.1 inch from the image
    // centre, as each of the board's is, comes back 0.0019 inch off unless its turn is applied.
    {"Machine4",
     0.004,
     -0.006,
     495,
     505,
     1.1,
     0.005,
     0.004,
     1005,
     995,
     -3.0,
     0.001,
     -0.0007,
     0.002,
     {0.08, -0.06}},
    {"Machine5",
     -0.005,
     0.003,
     508,
     493,
     -1.1,
     -0.006,
     0.002,
     994,
     1010,
     3.0,
     -0.0011,
     0.0006,
     -0.0015,
     {-0.06, 0.08}},
};

void moveOff(SimulatedTruth& t, const OffMachine& m) {
  const double headX = t.systemFiducialX + t.fiducialCamera.x;
  const double headY = t.systemFiducialY + t.fiducialCamera.y;
  t.fiducialCamera.x = 1.5 + m.fidX;
  t.fiducialCamera.y = 0.5 + m.fidY;
  t.fiducialCamera.pixPerInchX = m.fidPpiX;
  t.fiducialCamera.pixPerInchY = m.fidPpiY;
  t.fiducialCamera.rotation = m.fidTurn;
  t.componentCamera.x = 8.0 + m.compX;
  t.componentCamera.y = -3.0 + m.compY;
  t.componentCamera.pixPerInchX = m.compPpiX;
  t.componentCamera.pixPerInchY = m.compPpiY;
  t.componentCamera.rotation = m.compTurn;
  t.systemFiducialX = headX - t.fiducialCamera.x;
  t.systemFiducialY = headY - t.fiducialCamera.y;
  t.runoutX = m.runoutX;
  t.runoutY = m.runoutY;
  for (auto& n : t.nozzles) n.laserCentre += m.laserCentre;
}

// The program started on a new demonstration installation whose machine `edit` moves off its
// settings, the board laid on the conveyor; its calibrations run from their windows.
class CalibratedProgram {
 public:
  // `prepare` edits the installation's tables before the machine and the program start.
  explicit CalibratedProgram(const std::function<void(SimulatedTruth&)>& edit,
                             const std::function<void()>& prepare = {}) {
    std::ofstream(inst.installation().machineIni()) << "SYSTEM\n85\n";
    if (prepare) prepare();
    auto t = readSimulatedTruth(simulatedTruthFile(inst.system()));
    if (!t) {
      ADD_FAILURE() << "the installation has no simulated machine";
      return;
    }
    edit(*t);
    writeSimulatedTruth(simulatedTruthFile(inst.system()), *t);
    completeSimulatedMachine(sim);
    testing::layDemonstrationBoard(board, sim.scene());
    machineHomed = false;
    started = program.start(inst.installation(), {&op, &clock, nullptr, &sim});
  }
  ~CalibratedProgram() {
    if (!started) return;
    program.form6().close();
    program.finish();
    machineHomed = false;
  }

  void run(Cal c) {
    SCOPED_TRACE(nameOf(c));
    switch (c) {
      case Cal::nozzleCentre:
        op.expect(
            "To Calibrate the Nozzle Center,\n the #3 Nozzle (with three dots) has to be "
            "used\nIf the nozzle is in the selected location, select Yes\nelse select No",
            platform::hw::Answer::Yes);
        op.expect("Center Calibration done, Do you want to SAVE the data?",
                  platform::hw::Answer::Yes);
        // Every machine here has its beam's centre off the installation's.
        op.expectPrefix("The nozzle center moved ");
        whileOpen(
            program.frmLsrCal(), [&] { program.form6().action("Laser Calibration")->trigger(); },
            [&] { click(program.frmLsrCal(), "Nozzle Center"); });
        break;
      case Cal::dotGrid:
        inCalibrationWindow([&](QDialog& w) {
          click(w, "Pick Target");
          click(w, "Move to Cam");
          // The operator's analysis of the plate in the set-up window: twenty dots.
          vision::LiveVideo(kComponentCamera);
          EXPECT_EQ(vision::getPicture(), 21);
          click(w, "Calibrate Component");
          click(w, "Replace");
        });
        break;
      case Cal::autoCal:
        inCalibrationWindow([&](QDialog& w) { click(w, "Auto Calibration"); });
        break;
      case Cal::dotRows:
        inCalibrationWindow([&](QDialog& w) {
          click(w, "Move To Coordinate");
          click(w, "Set Target Position");
          click(w, "Calibrate Fiducial");
          click(w, "Save Results");
        });
        break;
      case Cal::rotation:
        program.fCalibration();
        program.form6().action("Find Nozzle Center of Rotation")->trigger();
        break;
      case Cal::byLaser:
        op.expect("Calibration completed");
        inCalibrationWindow([&](QDialog& w) {
          auto& window = static_cast<setup::TfCalibration&>(w);
          window.chk_save->setChecked(true);
          window.chk_move->setChecked(true);
          click(w, "Start");
        });
        break;
    }
    EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
    EXPECT_FALSE(sim.pickModel().holdingPart());
  }

  // The job as it stands, with a new assembly file: the parts it put down and where each
  // place row truly belongs (panel after panel, the rows in their order).
  struct JobResult {
    std::vector<sim::Release> placed;
    std::vector<testing::Truth> truths;
  };
  JobResult runJob() {
    const size_t before = sim.pickModel().releases().size();
    JobResult out{{}, testing::placementTruths(board)};
    TForm16& run = program.form16();
    run.show();
    run.BitBtn2->click();  // "Build New Assembly File"
    run.Assemble->click();
    EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
    out.placed = sim.pickModel().releases();
    out.placed.erase(out.placed.begin(), out.placed.begin() + std::ptrdiff_t(before));
    run.close();
    return out;
  }
  void runJobAndExpectEveryPartAtItsPlace() {
    const JobResult job = runJob();
    testing::expectEveryPartAtItsPlace(job.placed, job.truths);
  }

  testing::FreshInstallation inst{testing::FreshInstallation::MachineTruth::installations};
  platform::hw::VirtualClock base{0, 50};
  sim::DeviceClock clock{base};
  sim::Machine sim{clock};
  sim::BoardFixture board{{{0.035, -0.02}, 0.25, {5.2, 5.1}}};  // a test may lay it elsewhere
  platform::hw::ScriptedOperator op;
  HarnwickProgram program;
  bool started = false;

 private:
  static void click(QWidget& w, const QString& text) {
    for (QPushButton* b : w.findChildren<QPushButton*>()) {
      if (b->text() == text) return b->click();
    }
    ADD_FAILURE() << "no button " << text.toStdString();
  }
  void inCalibrationWindow(const std::function<void(QDialog&)>& work) {
    QDialog& window = program.fCalibration();
    whileOpen(
        window, [&] { program.form6().action("Calibration")->trigger(); }, [&] { work(window); });
  }
};

// The orders: between them every pair of the camera calibrations comes in both orders (the
// first and the second are each other's reverse), the laser's nozzle centre before the
// calibration that measures against it, which puts the target down at its place point.
struct Order {
  const char* name;
  std::vector<Cal> steps;
};
const Order kOrders[] = {
    {"GridAutoRotationRows",
     {Cal::nozzleCentre, Cal::dotGrid, Cal::autoCal, Cal::rotation, Cal::dotRows, Cal::byLaser}},
    {"RowsRotationAutoGrid",
     {Cal::nozzleCentre, Cal::dotRows, Cal::rotation, Cal::autoCal, Cal::dotGrid, Cal::byLaser}},
    {"AutoGridRowsRotation",
     {Cal::autoCal, Cal::dotGrid, Cal::dotRows, Cal::rotation, Cal::nozzleCentre, Cal::byLaser}},
};

struct OrderCase {
  const OffMachine* machine;
  const Order* order;
};

void PrintTo(const OrderCase& c, std::ostream* out) {
  *out << c.machine->name << " " << c.order->name;
}

class CalibrationOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(CalibrationOrder, DemonstrationJobPlacesEveryPartExactly) {
  const OrderCase& c = GetParam();
  CalibratedProgram p([&](SimulatedTruth& t) { moveOff(t, *c.machine); });
  ASSERT_TRUE(p.started);
  ASSERT_TRUE(machineHomed);
  p.board.setPlacement({c.machine->boardOff, 0.25, {5.2, 5.1}});
  p.board.placeOn(p.sim.scene());
  for (const Cal step : c.order->steps) {
    p.run(step);
    if (HasFatalFailure()) return;
  }
  p.runJobAndExpectEveryPartAtItsPlace();
}

// The laser's nozzle centre after the calibration by laser, which measured the camera offset
// against the old one: the program asks for the calibration by laser again.
TEST(CalibrationOrderBox, NozzleCentreAfterTheCalibrationByLaserAsksForItAgain) {
  CalibratedProgram p([](SimulatedTruth& t) { moveOff(t, kMachines[0]); });
  ASSERT_TRUE(p.started);
  p.run(Cal::byLaser);
  p.run(Cal::nozzleCentre);
  const std::vector<std::string> said = p.op.transcript();
  ASSERT_FALSE(said.empty());
  EXPECT_NE(said.back().find("run \"Calibration by laser\" again"), std::string::npos)
      << ::testing::PrintToString(said);
}

std::vector<OrderCase> orderCases() {
  std::vector<OrderCase> out;
  for (const OffMachine& m : kMachines)
    for (const Order& o : kOrders) out.push_back({&m, &o});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Orders, CalibrationOrder, ::testing::ValuesIn(orderCases()),
                         [](const ::testing::TestParamInfo<OrderCase>& info) {
                           return std::string(info.param.machine->name) + "_" +
                                  info.param.order->name;
                         });

// The diodes beside the op-amps on the feeder module, and a job of each kind at eight placement
// angles.
void opAmpsAndDiodesAtEightAngles() {
  testing::addDiodeLane();
  // Each kind at eight angles, none a multiple of 90 but two near one.
  const double angles[] = {0, 17.5, 44, 90.5, 133, 180, -100.3, -29};
  auto places = platform::dbase::openDbaseTable("work", "PLACE.DBF", "", "");
  int n = 0;
  auto fill = [&](platform::dbase::Cursor& r) {
    char key[16];
    std::snprintf(key, sizeof key, "%04d", n + 1);
    r.setDouble("X", 0.2 + 0.25 * (n % 8));
    r.setDouble("Y", 0.3 + 0.3 * (n / 8));
    r.setDouble("THETA", angles[(n / 2) % 8]);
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
  while (n < 16) {
    places->append();
    fill(*places);
    places->post();
  }
}

// Every part of that job within 0.001 in and 0.05 degrees, op-amps and diodes alike.
void expectOpAmpsAndDiodesExact(const CalibratedProgram::JobResult& job) {
  ASSERT_EQ(job.placed.size(), job.truths.size());
  for (const sim::Release& r : job.placed) {
    EXPECT_FALSE(r.lost);
    size_t k = 0;
    for (size_t i = 1; i < job.truths.size(); ++i) {
      const auto apart = [&](size_t j) {
        return std::hypot(job.truths[j].centre.x - r.partCentre.x,
                          job.truths[j].centre.y - r.partCentre.y);
      };
      if (apart(i) < apart(k)) k = i;
    }
    const testing::Truth& t = job.truths[k];
    const bool diode = k % 2 == 1;
    SCOPED_TRACE(::testing::Message() << (diode ? "diode" : "op-amp") << " at " << t.angle);
    EXPECT_NEAR(r.partCentre.x, t.centre.x, 0.001);
    EXPECT_NEAR(r.partCentre.y, t.centre.y, 0.001);
    EXPECT_LT(testing::angleApart(r.partAngle, t.angle), 0.05);
  }
}

std::string mountName(double turn) {
  return std::string(turn < 0 ? "Minus" : "Plus") +
         std::to_string(int(std::round(std::fabs(turn) * 10)));
}

// A component camera turned on its mount by `GetParam()` degrees (the rest of the machine as
// the installation's), calibrated with the dot plate and "Auto Calibration", then a job of
// op-amps (lead rows) and diodes (body outline) at eight placement angles each. From 1.7
// degrees either way a row's ends climb past the next row in the image: the plate's rows must
// still come out whole and in order.
class TurnedComponentCamera : public ::testing::TestWithParam<double> {};

TEST_P(TurnedComponentCamera, LeadRowsAndOutlinesLandAlike) {
  CalibratedProgram p([](SimulatedTruth& t) { t.componentCamera.rotation = GetParam(); },
                      opAmpsAndDiodesAtEightAngles);
  ASSERT_TRUE(p.started);
  ASSERT_TRUE(machineHomed);
  for (const Cal step : {Cal::dotGrid, Cal::autoCal}) {
    p.run(step);
    if (HasFatalFailure()) return;
  }
  expectOpAmpsAndDiodesExact(p.runJob());
}

INSTANTIATE_TEST_SUITE_P(Mounts, TurnedComponentCamera,
                         ::testing::Values(-3.0, -2.0, -1.7, -1.5, -0.4, 0.4, 1.1, 1.7, 2.0, 3.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                           return mountName(info.param);
                         });

// A component camera turned on its mount with no dot plate to take the turn out: the operator
// types the turn as "Camera Angle" of "CAM2COORDS", the rest calibrated as the program offers
// (Harnwick's "Auto Calibration"; Tessarund's run by camera, then its fine-pitch and fiducial
// pages), then the same job. Tessarund inspects the diode's package by the laser, so there the
// typed angle corrects the op-amps' lead rows and must leave the diodes alone.
struct TypedTurnCase {
  Program program;
  double turn;
};

class TypedCameraAngle : public ::testing::TestWithParam<TypedTurnCase> {};

TEST_P(TypedCameraAngle, LeadRowsAndOutlinesLandAlike) {
  const TypedTurnCase c = GetParam();
  ScopedProgramProfile profile(ProgramProfile::forProgram(c.program));
  const bool older = c.program == Program::tessarund;
  // The older program's calibration window, removed again however the test ends.
  struct OlderWindow {
    explicit OlderWindow(bool older) {
      if (older) older_machine::installCalibrationWindow();
    }
    ~OlderWindow() { setOlderCalibrationWindow({}); }
  } olderWindow(older);
  CalibratedProgram p([&](SimulatedTruth& t) { t.componentCamera.rotation = c.turn; },
                      [&] {
                        opAmpsAndDiodesAtEightAngles();
                        auto settings =
                            platform::dbase::openDbaseTable("system", "SYSSET.DBF", "ID", "");
                        ASSERT_TRUE(settings->findKey(std::string("CAM2COORDS")));
                        settings->edit();
                        settings->setDouble("T", c.turn);
                        settings->post();
                      });
  ASSERT_TRUE(p.started);
  if (older) {
    p.op.allow("Calibration Process Completed");
    const auto inWindow = [&](const std::function<void(older_machine::TForm300&)>& work) {
      auto& w = static_cast<older_machine::TForm300&>(*p.program.form300());
      bool ran = false;
      QTimer::singleShot(0, [&] {
        ran = true;
        work(w);
        w.reject();
      });
      p.program.form6().action("Calibration")->trigger();
      QApplication::processEvents();
      EXPECT_TRUE(ran) << "the window did not open";
    };
    const auto tick = [](older_machine::TForm300& w, const QString& text) {
      for (QCheckBox* b : w.findChildren<QCheckBox*>())
        if (b->text() == text) return b->setChecked(true);
      ADD_FAILURE() << "no box " << text.toStdString();
    };
    inWindow([&](older_machine::TForm300& w) {
      w.showPage(older_machine::kByCameraPage);
      tick(w, "Save result automatically");
      w.button("btn_start_camera")->click();
    });
    inWindow([&](older_machine::TForm300& w) {
      w.showPage(older_machine::kFinePitchPage);
      for (const char* name : {"BitBtn1", "BitBtn8", "BitBtn16", "BitBtn17", "BitBtn18"})
        w.button(name)->click();
      w.showPage(older_machine::kFiducialPage);
      for (const char* name : {"BitBtn11", "BitBtn3", "BitBtn2", "BitBtn14"})
        w.button(name)->click();
    });
    EXPECT_TRUE(p.op.unexpected().empty()) << ::testing::PrintToString(p.op.transcript());
    EXPECT_FALSE(p.sim.pickModel().holdingPart());
  } else {
    ASSERT_TRUE(machineHomed);
    p.run(Cal::autoCal);
    if (HasFatalFailure()) return;
  }
  expectOpAmpsAndDiodesExact(p.runJob());
}

std::vector<TypedTurnCase> typedTurnCases() {
  std::vector<TypedTurnCase> out;
  for (const Program program : {Program::harnwick, Program::tessarund})
    for (const double turn : {-1.5, -0.4, 0.4, 1.1}) out.push_back({program, turn});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Typed, TypedCameraAngle, ::testing::ValuesIn(typedTurnCases()),
                         [](const ::testing::TestParamInfo<TypedTurnCase>& info) {
                           return std::string(info.param.program == Program::tessarund
                                                  ? "Tessarund"
                                                  : "Harnwick") +
                                  mountName(info.param.turn);
                         });

}  // namespace
}  // namespace machine
