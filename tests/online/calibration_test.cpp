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

QPushButton* buttonOf(QWidget& window, const QString& text) {
  for (QPushButton* b : window.findChildren<QPushButton*>()) {
    if (b->text() == text) return b;
  }
  ADD_FAILURE() << "no button " << text.toStdString();
  return nullptr;
}

class HarnwickCalibration : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pythonModulesInstalled("dbfread")) GTEST_SKIP() << "python3-dbfread not installed";
    std::ofstream(inst.installation().machineIni()) << "SYSTEM\n85\n";
    const auto t = readSimulatedTruth(simulatedTruthFile(inst.system()));
    ASSERT_TRUE(t.has_value());
    truth = *t;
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

  std::map<std::string, Row> settings() {
    return readByPython(inst.system() / "SYSSET.DBF", "X Y Z T");
  }
  // Opens `window` with `open` and, in its modal loop, runs `work` and closes it again.
  void whileOpen(QDialog& window, const std::function<void()>& open,
                 const std::function<void()>& work) {
    bool ran = false;
    QTimer::singleShot(0, [&] {
      ran = true;
      work();
      window.reject();
    });
    open();
    QApplication::processEvents();
    EXPECT_TRUE(ran) << "the window did not open";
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

}  // namespace
}  // namespace machine
