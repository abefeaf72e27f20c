// Tessarund's calibration window on its own new installation, online on the simulated machine,
// which takes its geometry from the installation's file of it, a little off the settings; a
// virtual clock and a scripted operator. Both automatic runs start from the installation's
// settings and must leave the machine's truth in them, as an outside dBase reader reads them;
// the window's "Vision Processor" buttons show the vision set-up window on its own rows. A stop
// while the window holds the calibration target leaves it for "Initialize Motors" to put back
// into its holder, where the next calibration finds it.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "machine/data/fresh_installation_test.h"
#include "machine/data/program_profile.h"
#include "machine/data/run_state.h"
#include "machine/data/simulated_truth.h"
#include "machine/devices/safety_monitor.h"
#include "machine/windows/main_window.h"
#include "machine/windows/program_windows.h"
#include "machine/windows/run_window.h"
#include "older_machine/calibration/calibration_form.h"
#include "older_machine/windows/calibration_window.h"
#include "older_machine/windows/calibration_window_install.h"
#include "platform/dbase/python_reader_test.h"
#include "platform/hw/scripted_operator.h"
#include "platform/widgets/qt_test_app.h"
#include "sim/laser_sensor_device.h"
#include "sim/machine.h"
#include "sim/pick_model.h"
#include "tests/online/demonstration_board.h"
#include "tests/safety_monitor_wait.h"
#include "vision/vp_form_data.h"

namespace machine {
namespace {

namespace fs = std::filesystem;
using platform::dbase::testing::pythonModulesInstalled;
using platform::dbase::testing::runPython;

const auto* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new platform::widgets::testing::QtEnvironment);

// The runs centre the fiducial camera in five passes and measure where the nozzle took the
// target; the result comes within a tenth of a thousandth or two of the truth.
constexpr double kPositionTolerance = 0.0002;

struct Setting {
  double x = 0, y = 0;
};

// "CAMOFF" and the other rows of SYSSET.DBF, as the distribution's Python dBase reader reads them.
std::map<std::string, Setting> settingsByPython(const fs::path& table) {
  const std::string program =
      "import dbfread, sys\n"
      "for r in dbfread.DBF(sys.argv[1]):\n"
      "    print(str(r['ID']).strip(), r['X'] or 0, r['Y'] or 0)\n";
  std::istringstream out(runPython(program, table));
  std::map<std::string, Setting> rows;
  std::string id;
  Setting s;
  while (out >> id >> s.x >> s.y) rows[id] = s;
  return rows;
}

struct OlderProfile {
  ScopedProgramProfile profile{ProgramProfile::forProgram(Program::tessarund)};
};

class TessarundCalibration : public ::testing::Test, private OlderProfile {
 protected:
  void SetUp() override {
    if (!pythonModulesInstalled("dbfread")) GTEST_SKIP() << "python3-dbfread not installed";
    older_machine::installCalibrationWindow();
    std::ofstream(inst.installation().machineIni()) << "SYSTEM\n85\n";
    const auto t = readSimulatedTruth(simulatedTruthFile(inst.system()));
    ASSERT_TRUE(t.has_value());
    truth = *t;
    if (offSettings()) {
      moveOffTheSettings(truth);
      writeSimulatedTruth(simulatedTruthFile(inst.system()), truth);
    }
    completeSimulatedMachine(sim);
    beforeStart();
    started = program.start(inst.installation(), {&op, &clock, nullptr, &sim});
    ASSERT_TRUE(started);
    ASSERT_NE(program.form300(), nullptr);
    before = settings();
  }
  void TearDown() override {
    if (started) {
      program.form6().close();
      program.finish();
    }
    setOlderCalibrationWindow({});
    machineHomed = false;
  }

  // A machine clearly off its settings instead of the installation's slightly-off one.
  virtual bool offSettings() const { return false; }
  virtual void beforeStart() {}
  // Cameras 0.004 to 0.008 in off, scales 2 % off, turned half a degree, runout and scan
  // heights off; homing still finds the system fiducial at its stored place.
  static void moveOffTheSettings(SimulatedTruth& t) {
    const double headX = t.systemFiducialX + t.fiducialCamera.x;
    const double headY = t.systemFiducialY + t.fiducialCamera.y;
    t.fiducialCamera.x += 0.006;
    t.fiducialCamera.y -= 0.005;
    t.fiducialCamera.pixPerInchX *= 1.02;
    t.fiducialCamera.pixPerInchY *= 0.98;
    t.fiducialCamera.rotation = 0.5;
    t.componentCamera.x -= 0.004;
    t.componentCamera.y += 0.008;
    t.componentCamera.pixPerInchX *= 0.98;
    t.componentCamera.pixPerInchY *= 1.02;
    t.componentCamera.rotation = -0.5;
    t.systemFiducialX = headX - t.fiducialCamera.x;
    t.systemFiducialY = headY - t.fiducialCamera.y;
    t.runoutX = 0.0012;
    t.runoutY = -0.0009;
    for (auto& n : t.nozzles) n.scanHeight += 0.004;
  }
  std::map<std::string, Setting> settings() {
    return settingsByPython(inst.system() / "SYSSET.DBF");
  }
  older_machine::TForm300& window() {
    return static_cast<older_machine::TForm300&>(*program.form300());
  }
  // "Calibration" of the Function menu shows the window modally; `work` runs in it.
  void inCalibrationWindow(const std::function<void(older_machine::TForm300&)>& work) {
    bool ran = false;
    QTimer::singleShot(0, [&] {
      ran = true;
      work(window());
      window().reject();
    });
    program.form6().action("Calibration")->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(ran) << "the window did not open";
  }
  void tick(older_machine::TForm300& w, const QString& text) {
    for (QCheckBox* c : w.findChildren<QCheckBox*>()) {
      if (c->text() == text) {
        c->setChecked(true);
        return;
      }
    }
    ADD_FAILURE() << "no box " << text.toStdString();
  }
  static double apart(const Setting& s, double x, double y) { return std::hypot(s.x - x, s.y - y); }

  testing::FreshInstallation inst{testing::FreshInstallation::MachineTruth::installations};
  bool started = false;
  SimulatedTruth truth;
  std::map<std::string, Setting> before;
  platform::hw::VirtualClock base{0, 50};
  sim::DeviceClock clock{base};
  sim::Machine sim{clock};
  platform::hw::ScriptedOperator op;
  HarnwickProgram program;
};

TEST_F(TessarundCalibration, ByCameraFindsTheOffsetAndTheComponentCamera) {
  op.expect("Calibration Process Completed");
  inCalibrationWindow([&](older_machine::TForm300& w) {
    tick(w, "Save result automatically");
    w.button("btn_start_camera")->click();
  });
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
  auto after = settings();
  const SimulatedCameraTruth& fid = truth.fiducialCamera;
  const SimulatedCameraTruth& comp = truth.componentCamera;
  SCOPED_TRACE(::testing::Message() << "seed " << truth.seed);
  EXPECT_LT(apart(after["CAMOFF"], fid.x, fid.y), kPositionTolerance);
  EXPECT_LT(apart(after["CAM2COORDS"], comp.x, comp.y), kPositionTolerance);
  EXPECT_FALSE(sim.pickModel().holdingPart());
}

TEST_F(TessarundCalibration, ByLaserFindsTheOffset) {
  // The page's bars follow the run: its last box finds them filled.
  QStringList bars;
  older_machine::TForm300* window = nullptr;
  op.expect(platform::hw::ScriptedOperator::Step{"Calibration completed", platform::hw::Answer::Ok,
                                                 "", false, false, [&] {
                                                   for (QLabel* l : window->findChildren<QLabel*>())
                                                     bars << l->text();
                                                 }});
  inCalibrationWindow([&](older_machine::TForm300& w) {
    window = &w;
    tick(w, "Save the Result Automatically");
    w.button("btn_start_laser")->click();
  });
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
  for (const char* shown : {"Image Error: Dx = ", "Pickup Error: Dx = ", "Result: Dx at 0 = "})
    EXPECT_FALSE(bars.filter(shown).isEmpty()) << shown << "\n" << bars.join("\n").toStdString();
  auto after = settings();
  const SimulatedCameraTruth& fid = truth.fiducialCamera;
  SCOPED_TRACE(::testing::Message() << "seed " << truth.seed);
  EXPECT_LT(apart(after["CAMOFF"], fid.x, fid.y), kPositionTolerance);
}

// The fine-pitch page's "Find Center Of Camera" sees the whole target: the scales it stores are
// the component camera's, each axis its own.
TEST_F(TessarundCalibration, FinePitchScaleIsTheComponentCameras) {
  inCalibrationWindow([&](older_machine::TForm300& w) {
    for (const char* name : {"BitBtn1", "BitBtn8", "BitBtn16", "BitBtn17", "BitBtn18"}) {
      w.button(name)->click();
    }
  });
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
  auto after = settings();
  SCOPED_TRACE(::testing::Message() << "seed " << truth.seed);
  EXPECT_NEAR(after["CAM2PIX"].x, truth.componentCamera.pixPerInchX, 1.0);
  EXPECT_NEAR(after["CAM2PIX"].y, truth.componentCamera.pixPerInchY, 1.0);
}

// Activated, the window binds the vision set-up window to its own FIDTYPES.DBF; both "Vision
// Processor" buttons show it there, as "Vision > System" does.
TEST_F(TessarundCalibration, VisionProcessorButtonsShowTheSetUpWindowOnTheWindowsRows) {
  vision::TvpFormData* setup = vision::vpForm();
  ASSERT_NE(setup, nullptr);
  struct Case {
    const char* button;
    const char* row;
  };
  for (const Case c : {Case{"BitBtn20", "SF"}, Case{"BitBtn23", "FP1"}}) {
    SCOPED_TRACE(c.button);
    inCalibrationWindow([&](older_machine::TForm300& w) {
      EXPECT_EQ(setup->dataSource1().table(), &w.Table2());
      QWidget* shown = nullptr;
      QTimer::singleShot(0, [&] {
        shown = QApplication::activeModalWidget();
        if (auto* d = qobject_cast<QDialog*>(shown)) d->reject();
      });
      w.button(c.button)->click();
      ASSERT_NE(shown, nullptr);
      EXPECT_NE(shown, &w);
      EXPECT_EQ(setup->dataSource1().table(), &w.Table2());
      EXPECT_EQ(w.Table2().fieldByName("OBJ_REF").asString(), c.row);
    });
  }
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
}

// Both automatic runs on a machine clearly off its settings recover its truth.
class TessarundOffSettings : public TessarundCalibration {
 protected:
  bool offSettings() const override { return true; }
};

TEST_F(TessarundOffSettings, ByCameraFindsTheOffsetAndTheComponentCamera) {
  op.expect("Calibration Process Completed");
  inCalibrationWindow([&](older_machine::TForm300& w) {
    tick(w, "Save result automatically");
    w.button("btn_start_camera")->click();
  });
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
  auto after = settings();
  EXPECT_LT(apart(after["CAMOFF"], truth.fiducialCamera.x, truth.fiducialCamera.y),
            kPositionTolerance);
  EXPECT_LT(apart(after["CAM2COORDS"], truth.componentCamera.x, truth.componentCamera.y),
            kPositionTolerance);
  EXPECT_FALSE(sim.pickModel().holdingPart());
}

TEST_F(TessarundOffSettings, ByLaserFindsTheOffset) {
  op.expect("Calibration completed");
  inCalibrationWindow([&](older_machine::TForm300& w) {
    tick(w, "Save the Result Automatically");
    w.button("btn_start_laser")->click();
  });
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
  auto after = settings();
  EXPECT_LT(apart(after["CAMOFF"], truth.fiducialCamera.x, truth.fiducialCamera.y),
            kPositionTolerance);
}

// The calibrations the window offers, each as an operator runs it: the two automatic runs with
// their results saved, and the fine-pitch page followed by the fiducial page, each measured and
// saved with its buttons.
enum class Calibration { byCamera, byLaser, pages };

struct Order {
  const char* name;
  std::vector<Calibration> steps;
};

// Every order of them on a new installation, then the demonstration job on a board lying
// shifted and turned. The laser run leaves the target at its place point, so a later run or
// page that looks for it at its pick point finds nothing: it says so with a box and stores
// nothing, the operator lays the target back in its holder and runs it again. Each calibration
// that runs through gives the truth, and the job places every part where it belongs.
class TessarundOrders : public TessarundCalibration, public ::testing::WithParamInterface<Order> {
 protected:
  // The component camera stored clearly off where it is, so that a calibration that left it
  // as it was shows in the job.
  void beforeStart() override {
    auto table = platform::dbase::openDbaseTable("system", "SYSSET.DBF", "ID", "");
    saveXY("CAM2COORDS", {truth.componentCamera.x + 0.003, truth.componentCamera.y - 0.002},
           *table);
  }
  void run(Calibration c) {
    inCalibrationWindow([&](older_machine::TForm300& w) {
      switch (c) {
        case Calibration::byCamera:
          w.showPage(older_machine::kByCameraPage);
          tick(w, "Save result automatically");
          w.button("btn_start_camera")->click();
          break;
        case Calibration::byLaser:
          w.showPage(older_machine::kByLaserPage);
          tick(w, "Save the Result Automatically");
          w.button("btn_start_laser")->click();
          break;
        case Calibration::pages:
          w.showPage(older_machine::kFinePitchPage);
          for (const char* name : {"BitBtn1", "BitBtn8", "BitBtn16", "BitBtn17", "BitBtn18"})
            w.button(name)->click();
          w.showPage(older_machine::kFiducialPage);
          for (const char* name : {"BitBtn11", "BitBtn3", "BitBtn2", "BitBtn14"})
            w.button(name)->click();
          break;
      }
    });
  }
  void runDemonstrationJob() {
    sim::BoardFixture board({{0.035, -0.02}, 0.25, {5.2, 5.1}});
    testing::layDemonstrationBoard(board, sim.scene());
    const std::vector<testing::Truth> truths = testing::placementTruths(board);
    const size_t before = sim.pickModel().releases().size();
    bool ran = false;
    QTimer::singleShot(0, [&] {
      auto* run = qobject_cast<TForm16*>(QApplication::activeModalWidget());
      ASSERT_NE(run, nullptr);
      ran = true;
      run->BitBtn2->click();  // "Build New Assembly File"
      run->Assemble->click();
      run->close();
    });
    program.form6().button("Run Program")->click();
    QApplication::processEvents();
    ASSERT_TRUE(ran);
    const auto all = sim.pickModel().releases();
    testing::expectEveryPartAtItsPlace({all.begin() + long(before), all.end()}, truths);
  }
};

TEST_P(TessarundOrders, GiveTheTruthOrSaySoAndTheJobPlacesEveryPart) {
  // What a calibration that finds no target says; each ends that calibration storing nothing.
  const std::vector<std::string> failures = {"No Target found!", older_machine::kNoTargetOnNozzle,
                                             older_machine::kPlaceTargetFirst};
  for (const std::string& box : failures) op.allow(box);
  for (const char* box :
       {older_machine::kNothingMeasured, "Calibration Process Completed", "Calibration completed"})
    op.allow(box);
  const SimulatedCameraTruth& fid = truth.fiducialCamera;
  const SimulatedCameraTruth& comp = truth.componentCamera;
  // Runs `c`; true when it said it found no target, in which case it must have stored nothing.
  // Otherwise each setting it writes holds the truth.
  auto calibrate = [&](Calibration c) {
    const size_t seen = op.transcript().size();
    const auto was = settings();
    run(c);
    EXPECT_TRUE(op.unexpected().empty()) << ::testing::PrintToString(op.transcript());
    const auto now = settings();
    const auto said = op.transcript();
    const bool failed = std::any_of(said.begin() + long(seen), said.end(), [&](const auto& line) {
      return std::any_of(failures.begin(), failures.end(),
                         [&](const std::string& f) { return line.find(f) != std::string::npos; });
    });
    SCOPED_TRACE(::testing::Message()
                 << "calibration " << int(c) << ": " << ::testing::PrintToString(said));
    auto check = [&](const char* key, double x, double y, double tolerance) {
      SCOPED_TRACE(key);
      if (failed) {
        EXPECT_EQ(now.at(key).x, was.at(key).x);
        EXPECT_EQ(now.at(key).y, was.at(key).y);
      } else {
        EXPECT_NEAR(now.at(key).x, x, tolerance);
        EXPECT_NEAR(now.at(key).y, y, tolerance);
      }
    };
    check("CAMOFF", fid.x, fid.y, kPositionTolerance);
    if (c != Calibration::byLaser) check("CAM2COORDS", comp.x, comp.y, kPositionTolerance);
    if (c == Calibration::pages) {
      check("CAM2PIX", comp.pixPerInchX, comp.pixPerInchY, 1.0);
      check("CAMPIX", fid.pixPerInchX, fid.pixPerInchY, 0.5);
    }
    return failed;
  };
  for (const Calibration c : GetParam().steps) {
    if (!calibrate(c)) continue;
    // Told the target was not there, the operator lays it back in its holder and runs that
    // calibration again; the fine-pitch page's box has laid it back itself on its OK.
    sim::PickModel& model = sim.pickModel();
    ASSERT_FALSE(model.holdingPart());
    const std::vector<sim::LoosePart> loose = model.looseParts();
    if (loose.empty()) {
      const std::string said = ::testing::PrintToString(op.transcript());
      EXPECT_NE(said.find("On the simulated machine OK lays it there."), std::string::npos) << said;
    } else {
      ASSERT_EQ(loose.size(), 1u);
      model.takeLoosePart(0);
      model.setParts(loose[0].lane, 1);
    }
    EXPECT_FALSE(calibrate(c)) << ::testing::PrintToString(op.transcript());
  }
  runDemonstrationJob();
  EXPECT_TRUE(op.unexpected().empty()) << ::testing::PrintToString(op.transcript());
}

// What the window was doing with the target when the machine stopped.
enum class Holding {
  byCamera,  // "Calibration by Camera", the target on its way to the fine pitch camera
  byLaser,   // "Calibration by Laser", the target in the beam
  pickPage,  // the fine-pitch page's "Pick Calibration Target"
  movePage,  // the same, then "Move to fine pitch camera"
};

enum class Stop { eStop, door, powerCut, stallX, stallY, stallZ, stallT };

struct HeldCase {
  const char* name;
  Holding holding;
  Stop stop;
  int move;  // counted from the moment the target comes away with the nozzle
};

class TessarundHeldTarget : public TessarundCalibration,
                            public ::testing::WithParamInterface<HeldCase> {
 protected:
  void armAfterPick(Stop stop, int n) {
    sim.pickModel().onEvent([this, stop, n](sim::PickModel::Event e) {
      if (armed || e != sim::PickModel::Event::Pick) return;
      armed = true;
      const uint64_t move = sim.motionBoard().moves() + uint64_t(n);
      switch (stop) {
        case Stop::eStop:
          sim.ioCard().changeAtMove(sim::IoCard::Signal::EStop, move, false);
          break;
        case Stop::door:
          sim.ioCard().changeAtMove(sim::IoCard::Signal::Door, move, false);
          break;
        case Stop::powerCut:
          sim.ioCard().changeAtMove(sim::IoCard::Signal::Supply, move, false);
          break;
        default:
          sim.motionBoard().stallAtMove(int(stop) - int(Stop::stallX) + 1, move);
          break;
      }
    });
  }
  void clearFaults() {
    sim.pickModel().onEvent({});
    sim.ioCard().setEStopReleased(true);
    sim.ioCard().setDoorClosed(true);
    sim.ioCard().setSupplyOn(true);
    for (int a = 1; a <= 4; ++a) sim.motionBoard().setStalled(a, false);
    // Two whole passes of the safety monitor, where the program runs one, see the machine as it
    // is now.
    if (programProfile().safetyMonitor) testing::letMonitorAct(op);
  }
  void initializeMotors() {
    for (QAction* a : program.form6().findChildren<QAction*>()) {
      if (a->text() == "Initialize Motors" && !a->menu()) {
        a->trigger();
        return;
      }
    }
    FAIL() << "no \"Initialize Motors\" command";
  }
  Setting holder() {
    std::istringstream out(
        runPython("import dbfread, sys\n"
                  "for r in dbfread.DBF(sys.argv[1]):\n"
                  "    if int(r['ID']) == 2:\n"
                  "        print(r['PP_X'], r['PP_Y'])\n",
                  inst.system() / "FEEDER2.DBF"));
    Setting s;
    out >> s.x >> s.y;
    return s;
  }
  bool armed = false;
};

// Stopped with the target on the nozzle: "Initialize Motors" says so and puts it back into its
// holder; the next "Calibration by Camera" finds it there and gives the truth.
TEST_P(TessarundHeldTarget, InitializeMotorsPutsItBackAndTheNextCalibrationFindsIt) {
  const HeldCase c = GetParam();
  const Setting at = holder();
  op.allow("");
  armAfterPick(c.stop, c.move);
  inCalibrationWindow([&](older_machine::TForm300& w) {
    switch (c.holding) {
      case Holding::byCamera:
        w.showPage(older_machine::kByCameraPage);
        w.button("btn_start_camera")->click();
        break;
      case Holding::byLaser:
        w.showPage(older_machine::kByLaserPage);
        w.button("btn_start_laser")->click();
        break;
      case Holding::pickPage:
      case Holding::movePage:
        w.showPage(older_machine::kFinePitchPage);
        w.button("BitBtn8")->click();  // "Pick Calibration Target"
        if (c.holding == Holding::movePage) w.button("BitBtn16")->click();
        break;
    }
  });
  ASSERT_TRUE(armed) << "the target was never picked";
  ASSERT_TRUE(sim.pickModel().holdingPart()) << ::testing::PrintToString(op.transcript());
  EXPECT_TRUE(op.unexpected().empty()) << ::testing::PrintToString(op.transcript());
  const size_t releasedBefore = sim.pickModel().releases().size();

  clearFaults();
  op.expect(
      "The calibration target is still held on the nozzle: it is put back in its holder now.");
  initializeMotors();
  // Told only once the machine is homed again.
  EXPECT_EQ(op.remaining(), 0u) << ::testing::PrintToString(op.transcript());
  EXPECT_FALSE(sim.pickModel().holdingPart());
  const auto released = sim.pickModel().releases();
  ASSERT_EQ(released.size(), releasedBefore + 1);
  EXPECT_LT(std::hypot(released.back().partCentre.x - at.x, released.back().partCentre.y - at.y),
            0.1)
      << "let go at " << released.back().partCentre.x << ", " << released.back().partCentre.y;

  op.expect("Calibration Process Completed");
  inCalibrationWindow([&](older_machine::TForm300& w) {
    w.showPage(older_machine::kByCameraPage);
    tick(w, "Save result automatically");
    w.button("btn_start_camera")->click();
  });
  EXPECT_EQ(op.remaining(), 0u) << ::testing::PrintToString(op.transcript());
  EXPECT_TRUE(op.unexpected().empty()) << ::testing::PrintToString(op.transcript());
  auto after = settings();
  EXPECT_LT(apart(after["CAMOFF"], truth.fiducialCamera.x, truth.fiducialCamera.y),
            kPositionTolerance);
  EXPECT_FALSE(sim.pickModel().holdingPart());
}

INSTANTIATE_TEST_SUITE_P(
    Stops, TessarundHeldTarget,
    ::testing::Values(HeldCase{"ByCameraEStopLifting", Holding::byCamera, Stop::eStop, 1},
                      HeldCase{"ByCameraStallYTravelling", Holding::byCamera, Stop::stallY, 2},
                      HeldCase{"ByLaserDoorLifting", Holding::byLaser, Stop::door, 1},
                      HeldCase{"ByLaserStallTTurning", Holding::byLaser, Stop::stallT, 2},
                      HeldCase{"PickPageEStopLifting", Holding::pickPage, Stop::eStop, 1},
                      HeldCase{"PickPageStallZLifting", Holding::pickPage, Stop::stallZ, 1},
                      HeldCase{"MovePagePowerCutTravelling", Holding::movePage, Stop::powerCut, 3},
                      HeldCase{"MovePageStallXTravelling", Holding::movePage, Stop::stallX, 3}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Tessarund, TessarundOrders,
    ::testing::Values(Order{"CameraLaserPages",
                            {Calibration::byCamera, Calibration::byLaser, Calibration::pages}},
                      Order{"CameraPagesLaser",
                            {Calibration::byCamera, Calibration::pages, Calibration::byLaser}},
                      Order{"LaserCameraPages",
                            {Calibration::byLaser, Calibration::byCamera, Calibration::pages}},
                      Order{"LaserPagesCamera",
                            {Calibration::byLaser, Calibration::pages, Calibration::byCamera}},
                      Order{"PagesCameraLaser",
                            {Calibration::pages, Calibration::byCamera, Calibration::byLaser}},
                      Order{"PagesLaserCamera",
                            {Calibration::pages, Calibration::byLaser, Calibration::byCamera}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace machine
