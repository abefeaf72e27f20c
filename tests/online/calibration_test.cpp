// Harnwick's calibrations run from its windows on a new demonstration installation, online on
// the simulated machine, which takes its geometry from the installation's own file of it, a
// little off the settings; a virtual clock and a scripted operator. Each calibration starts
// from the installation's settings and must leave in the settings what the machine truly is,
// as an outside dBase reader reads the tables back.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTimer>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "machine/data/fresh_installation_test.h"
#include "machine/data/run_state.h"
#include "machine/data/simulated_truth.h"
#include "machine/vision_link/camera_preset.h"
#include "machine/vision_link/vision_link_init.h"
#include "machine/windows/main_window.h"
#include "machine/windows/program_windows.h"
#include "platform/dbase/engine_services.h"
#include "platform/dbase/python_reader_test.h"
#include "platform/hw/scripted_operator.h"
#include "platform/widgets/qt_test_app.h"
#include "setup/windows/calibration_windows.h"
#include "sim/laser_sensor_device.h"
#include "sim/machine.h"
#include "sim/pick_model.h"
#include "tests/online/modal_work.h"
#include "vision/measuring.h"
#include "vision/vision.h"

using machine::testing::buttonOf;
using machine::testing::whileOpen;

namespace machine {
namespace {

namespace fs = std::filesystem;
using platform::dbase::testing::pythonModulesInstalled;
using platform::dbase::testing::runPython;

const auto* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new platform::widgets::testing::QtEnvironment);

// How close a calibration must come to the truth: the centring loops stop within 0.00037 in and
// then add the residual they measured, so the camera offset and the component camera's
// position come out within a tenth of a thousandth or two; the scale from 31 dots a row within
// half a pixel per inch; a scan height within the last search step of 0.002 in.
constexpr double kPositionTolerance = 0.0002;
constexpr double kScaleTolerance = 0.5;
constexpr double kScanStep = 0.002;

struct Row {
  double x = 0, y = 0, z = 0, t = 0;
};

// Rows of a table by their ID, as the distribution's Python dBase reader reads them.
std::map<std::string, Row> readByPython(const fs::path& table, const char* fields) {
  const std::string program =
      "import dbfread, sys\n"
      "for r in dbfread.DBF(sys.argv[1]):\n"
      "    print(str(r['ID']).strip(), *[r[f] or 0 for f in '" +
      std::string(fields) + "'.split()])\n";
  std::istringstream out(runPython(program, table));
  std::map<std::string, Row> rows;
  std::string id;
  while (out >> id) {
    Row r;
    std::string line;
    std::getline(out, line);
    std::istringstream values(line);
    values >> r.x >> r.y >> r.z >> r.t;
    rows[id] = r;
  }
  return rows;
}

class HarnwickCalibration : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pythonModulesInstalled("dbfread")) GTEST_SKIP() << "python3-dbfread not installed";
    std::ofstream(inst.installation().machineIni()) << "SYSTEM\n85\n";
    const auto t = readSimulatedTruth(simulatedTruthFile(inst.system()));
    ASSERT_TRUE(t.has_value());
    truth = *t;
    if (offSettings()) {
      moveOffTheSettings(truth);
      writeSimulatedTruth(simulatedTruthFile(inst.system()), truth);
    }
    completeSimulatedMachine(sim);
    machineHomed = false;
    started = program.start(inst.installation(), {&op, &clock, nullptr, &sim});
    ASSERT_TRUE(started);
    ASSERT_TRUE(machineHomed);
    before = settings();
  }
  void TearDown() override {
    if (!started) return;
    program.form6().close();
    program.finish();
    machineHomed = false;
  }

  // A machine clearly off its settings instead of the installation's slightly-off one.
  virtual bool offSettings() const { return false; }
  // Cameras 0.004 to 0.008 in off, scales 2 % off, turned half a degree, runout and scan
  // heights off; homing still finds the system fiducial at its stored place.
  static void moveOffTheSettings(SimulatedTruth& t) {
    const double headX = t.systemFiducialX + t.fiducialCamera.x;
    const double headY = t.systemFiducialY + t.fiducialCamera.y;
    t.fiducialCamera.x = 1.5 + 0.006;
    t.fiducialCamera.y = 0.5 - 0.005;
    t.fiducialCamera.pixPerInchX = 500 * 1.02;
    t.fiducialCamera.pixPerInchY = 500 * 0.98;
    t.fiducialCamera.rotation = 0.5;
    t.componentCamera.x = 8.0 - 0.004;
    t.componentCamera.y = -3.0 + 0.008;
    t.componentCamera.pixPerInchX = 1000 * 0.98;
    t.componentCamera.pixPerInchY = 1000 * 1.02;
    t.componentCamera.rotation = -0.5;
    t.systemFiducialX = headX - t.fiducialCamera.x;
    t.systemFiducialY = headY - t.fiducialCamera.y;
    t.runoutX = 0.0012;
    t.runoutY = -0.0009;
    for (auto& n : t.nozzles) {
      n.scanHeight += 0.004;
      n.laserCentre += 0.003;
    }
  }
  std::map<std::string, Row> settings() {
    return readByPython(inst.system() / "SYSSET.DBF", "X Y Z T");
  }
  void inCalibrationWindow(const std::function<void(QDialog&)>& work) {
    QDialog& window = program.fCalibration();
    whileOpen(
        window, [&] { program.form6().action("Calibration")->trigger(); }, [&] { work(window); });
  }
  // How far a stored X, Y is from the truth.
  static double apart(const Row& r, double x, double y) { return std::hypot(r.x - x, r.y - y); }

  testing::FreshInstallation inst{testing::FreshInstallation::MachineTruth::installations};
  bool started = false;
  SimulatedTruth truth;
  std::map<std::string, Row> before;
  platform::hw::VirtualClock base{0, 50};
  sim::DeviceClock clock{base};
  sim::Machine sim{clock};
  platform::hw::ScriptedOperator op;
  HarnwickProgram program;
};

// The dot-row calibration on the system fiducial: the fiducial camera's scale and turn. (First:
// run after another program's calibration in the same test process it finds a stray blob in its
// window, which the program run on its own does not.)
TEST_F(HarnwickCalibration, DotRowsFindTheFiducialCameraScale) {
  inCalibrationWindow([&](QDialog& w) {
    buttonOf(w, "Move To Coordinate")->click();
    buttonOf(w, "Set Target Position")->click();
    buttonOf(w, "Calibrate Fiducial")->click();
    buttonOf(w, "Save Results")->click();
  });
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
  auto after = settings();
  SCOPED_TRACE(::testing::Message() << "seed " << truth.seed);
  EXPECT_NEAR(after["CAMPIX"].x, truth.fiducialCamera.pixPerInchX, kScaleTolerance);
  EXPECT_NEAR(after["CAMPIX"].y, truth.fiducialCamera.pixPerInchY, kScaleTolerance);
  EXPECT_NEAR(std::fabs(after["CAMCORDS"].t), std::fabs(truth.fiducialCamera.rotation), 0.02);
}

// "Auto Calibration" finds the camera offset and the component camera's position; "Nozzle
// Edge" right after it exchanges the target's nozzle for the selected one and finds its scan
// height.
TEST_F(HarnwickCalibration, AutoCalibrationThenNozzleEdge) {
  const SimulatedCameraTruth& fid = truth.fiducialCamera;
  const SimulatedCameraTruth& comp = truth.componentCamera;
  inCalibrationWindow([&](QDialog& w) { buttonOf(w, "Auto Calibration")->click(); });
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
  auto after = settings();
  SCOPED_TRACE(::testing::Message() << "seed " << truth.seed);
  EXPECT_LT(apart(after["CAMOFF"], fid.x, fid.y), kPositionTolerance);
  EXPECT_LT(apart(after["CAM2COORDS"], comp.x, comp.y), kPositionTolerance);
  // The target lies again by its pick point, the head carries the target's nozzle.
  EXPECT_FALSE(sim.pickModel().holdingPart());
  EXPECT_EQ(sim.pickModel().nozzleOnHead(), "03");

  // The nozzle editor's first row, "01", is the one selected.
  const SimulatedNozzleTruth& nozzle = truth.nozzles.front();
  op.expect("Laser Calibration on Nozzle 01 is done");
  whileOpen(
      program.frmLsrCal(), [&] { program.form6().action("Laser Calibration")->trigger(); },
      [&] { buttonOf(program.frmLsrCal(), "Nozzle Edge")->click(); });
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
  EXPECT_EQ(sim.pickModel().nozzleOnHead(), "01");
  auto nozzles = readByPython(inst.system() / "NozLoc.DBF", "LAZER_HGT");
  const double stored = nozzles["01"].x;
  EXPECT_LE(stored, nozzle.scanHeight + 1e-6);
  EXPECT_GT(stored, nozzle.scanHeight - kScanStep);
}

// The calibration by laser: the camera offset from where the laser sees the target on the
// nozzle.
TEST_F(HarnwickCalibration, LaserCalibrationFindsTheCameraOffset) {
  op.expect("Calibration completed");
  inCalibrationWindow([&](QDialog& w) {
    auto& window = static_cast<setup::TfCalibration&>(w);
    window.chk_save->setChecked(true);
    window.chk_move->setChecked(true);
    buttonOf(w, "Start")->click();
  });
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
  auto after = settings();
  const SimulatedCameraTruth& fid = truth.fiducialCamera;
  SCOPED_TRACE(::testing::Message() << "seed " << truth.seed);
  EXPECT_LT(apart(after["CAMOFF"], fid.x, fid.y), kPositionTolerance);
}

// A target larger than the inspection window is no measurement: the calibration says so, puts
// the target back and stores nothing.
TEST_F(HarnwickCalibration, TargetLargerThanTheWindowStoresNothing) {
  // The component camera's window "CALA" made smaller than the target's face.
  {
    auto fid = platform::dbase::openDbaseTable("system", "FIDTYPES.DBF", "OBJ_REF", "");
    ASSERT_TRUE(fid->findKey(std::string("CALA")));
    fid->edit();
    fid->setDouble("XL", 200);
    fid->setDouble("YL", 200);
    fid->post();
  }
  op.expect("Error in Measure Target");
  inCalibrationWindow([&](QDialog& w) { buttonOf(w, "Auto Calibration")->click(); });
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
  auto after = settings();
  for (const char* key : {"CAMOFF", "CAM2COORDS", "FPFIDUCIAL"}) {
    EXPECT_EQ(after[key].x, before[key].x) << key;
    EXPECT_EQ(after[key].y, before[key].y) << key;
  }
  EXPECT_FALSE(sim.pickModel().holdingPart());
}

// The same calibrations on a machine clearly off its settings: each recovers the truth.
class HarnwickOffSettings : public HarnwickCalibration {
 protected:
  bool offSettings() const override { return true; }
};

TEST_F(HarnwickOffSettings, AutoCalibrationFindsTheCameraOffsetAndTheComponentCamera) {
  inCalibrationWindow([&](QDialog& w) { buttonOf(w, "Auto Calibration")->click(); });
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
  auto after = settings();
  EXPECT_LT(apart(after["CAMOFF"], truth.fiducialCamera.x, truth.fiducialCamera.y),
            kPositionTolerance);
  EXPECT_LT(apart(after["CAM2COORDS"], truth.componentCamera.x, truth.componentCamera.y),
            kPositionTolerance);
  EXPECT_FALSE(sim.pickModel().holdingPart());
}

TEST_F(HarnwickOffSettings, DotRowsFindTheFiducialCameraScaleAndTurn) {
  inCalibrationWindow([&](QDialog& w) {
    buttonOf(w, "Move To Coordinate")->click();
    buttonOf(w, "Set Target Position")->click();
    buttonOf(w, "Calibrate Fiducial")->click();
    buttonOf(w, "Save Results")->click();
  });
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
  auto after = settings();
  EXPECT_NEAR(after["CAMPIX"].x, truth.fiducialCamera.pixPerInchX,
              truth.fiducialCamera.pixPerInchX * 0.001);
  EXPECT_NEAR(after["CAMPIX"].y, truth.fiducialCamera.pixPerInchY,
              truth.fiducialCamera.pixPerInchY * 0.001);
  EXPECT_NEAR(std::fabs(after["CAMCORDS"].t), std::fabs(truth.fiducialCamera.rotation), 0.05);
}

// The dot plate picked and shown to the component camera, analysed, and the grid calibrated:
// the component camera's scale.
TEST_F(HarnwickOffSettings, DotPlateGivesTheComponentCameraScale) {
  inCalibrationWindow([&](QDialog& w) {
    buttonOf(w, "Pick Target")->click();
    ASSERT_TRUE(sim.pickModel().holdingPart());
    buttonOf(w, "Move to Cam")->click();
    // The operator's analysis of the plate in the set-up window.
    vision::LiveVideo(kComponentCamera);
    EXPECT_EQ(vision::getPicture(), 21);  // twenty dots
    buttonOf(w, "Calibrate Component")->click();
    buttonOf(w, "Replace")->click();
  });
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
  EXPECT_FALSE(sim.pickModel().holdingPart());
  const camera::TcamCal& comp = cameraCalibration().compCamCal;
  EXPECT_NEAR(comp.pixPerInchX, truth.componentCamera.pixPerInchX,
              truth.componentCamera.pixPerInchX * 0.001);
  EXPECT_NEAR(comp.pixPerInchY, truth.componentCamera.pixPerInchY,
              truth.componentCamera.pixPerInchY * 0.001);
}

// The nozzle tip turned over the component camera: the centre of rotation is the camera's
// position.
TEST_F(HarnwickOffSettings, NozzleCentreOfRotationIsTheComponentCamerasPosition) {
  program.fCalibration();
  program.form6().action("Find Nozzle Center of Rotation")->trigger();
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
  auto after = settings();
  EXPECT_LT(apart(after["CAM2COORDS"], truth.componentCamera.x, truth.componentCamera.y), 0.0005);
}

// The laser's centre of the nozzle axis from the laser calibration window, then the calibration
// by laser, which measures against it: both right with the one sensor.
TEST_F(HarnwickOffSettings, NozzleCentreThenCalibrationByLaser) {
  op.expect(
      "To Calibrate the Nozzle Center,\n the #3 Nozzle (with three dots) has to be "
      "used\nIf the nozzle is in the selected location, select Yes\nelse select No",
      platform::hw::Answer::Yes);
  op.expect("Center Calibration done, Do you want to SAVE the data?", platform::hw::Answer::Yes);
  // The installation\'s beam centre is off this machine\'s: the program says so.
  op.expectPrefix("The nozzle center moved ");
  whileOpen(
      program.frmLsrCal(), [&] { program.form6().action("Laser Calibration")->trigger(); },
      [&] { buttonOf(program.frmLsrCal(), "Nozzle Center")->click(); });
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
  auto nozzles = readByPython(inst.system() / "NozLoc.DBF", "LAZER_CTR");
  for (const SimulatedNozzleTruth& n : truth.nozzles)
    EXPECT_NEAR(nozzles[n.id].x, n.laserCentre, 0.0005) << n.id;

  op.expect("Calibration completed");
  inCalibrationWindow([&](QDialog& w) {
    auto& window = static_cast<setup::TfCalibration&>(w);
    window.chk_save->setChecked(true);
    window.chk_move->setChecked(true);
    buttonOf(w, "Start")->click();
  });
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
  auto after = settings();
  EXPECT_LT(apart(after["CAMOFF"], truth.fiducialCamera.x, truth.fiducialCamera.y),
            kPositionTolerance);
}

}  // namespace
}  // namespace machine
