// Both machine programs started as their `main` starts them on a new demonstration installation,
// the head jogged from the jog panel's own buttons: after the release, what loads a profile or
// a filter ("Motion Configuration" closed, "Load Motion Parameters Only", the placement editor's
// "||", "Initialize Motors") moves only the axes it names, to the targets it names. A motion
// board that stops answering while a button is held has the motors' power cut at the release
// and says so; once it answers again the machine homes and places the demonstration job.

#include <QCheckBox>
#include <QPushButton>
#include <QTimer>
#include <array>
#include <chrono>
#include <cmath>
#include <thread>

#include "machine/data/program_profile.h"
#include "machine/data/run_state.h"
#include "machine/devices/safety_monitor.h"
#include "machine/motion/motion.h"
#include "machine/motion/motion_errors.h"
#include "machine/windows/jog_window.h"
#include "machine/windows/run_window.h"
#include "older_machine/windows/calibration_window_install.h"
#include "setup/windows/place_windows.h"
#include "sim/board_fixture.h"
#include "sim/pick_model.h"
#include "tests/online/demonstration_board.h"
#include "tests/service/window_input.h"
#include "tests/walk/walk_rig.h"

namespace machine::walk {
namespace {

using testing::clickThroughWindow;
using testing::jogButtonOf;
using testing::pressThroughWindow;
using testing::releaseThroughWindow;

const auto* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new platform::widgets::testing::QtEnvironment);

// As the older program's main installs its calibration window before anything else.
struct OlderWindows {
  explicit OlderWindows(Program which) : older(which == Program::tessarund) {
    if (older) older_machine::installCalibrationWindow();
  }
  ~OlderWindows() {
    if (older) setOlderCalibrationWindow({});
  }
  bool older;
};

// How an arrow is used: held at a speed for a moment, or clicked with "Single" ticked.
const char* const kJogs[] = {"High", "Low", "Fine", "Step", "Single"};

class JogRelease : public ::testing::TestWithParam<Program>, protected OlderWindows, public WalkRig {
 protected:
  JogRelease() : OlderWindows(GetParam()), WalkRig(GetParam()) {}
  void SetUp() override {
    ASSERT_TRUE(start());
    if (!older) ASSERT_TRUE(machineHomed);
    expectNoUnexpectedBox();
  }

  MotionLayer& motion() { return program.context().motion(); }
  TFrm_jog& jogPanel() { return program.frmJog(); }
  // X, Y and T jog towards their high limits, Z down towards the board.
  QPushButton* arrow(int axis) {
    TFrm_jog& jog = jogPanel();
    QPushButton* const arrows[] = {jog.BitBtn_jog_x_up, jog.BitBtn_jog_y_up,
                                   jog.BitBtn_jog_z1_down, jog.BitBtn_jog_t1_up};
    return arrows[axis - 1];
  }
  // Where the four axes stand on the simulated machine (inches, T degrees).
  std::array<double, 4> standing() {
    std::array<double, 4> p{};
    for (int axis = 1; axis <= 4; ++axis) p[size_t(axis - 1)] = sim.motionBoard().axis(axis).units;
    return p;
  }
  double reading(int axis) {
    double p = 0;
    motion().readAxis(axis, p);
    return p;
  }
  // Until no axis of the simulated board has a trajectory left to run.
  void waitForRest() {
    for (int i = 0; i < 200000; ++i) {
      bool moving = false;
      for (int axis = 1; axis <= 4; ++axis) moving = moving || sim.motionBoard().axis(axis).moving;
      if (!moving) return;
      clock.sleep(10);
    }
    ADD_FAILURE() << "the axes never came to rest";
  }
  void setSpeed(const QString& caption) {
    QPushButton* speed = jogPanel().BitBtn_jog_speed;
    for (int i = 0; i < 4 && speed->text() != caption; ++i) clickThroughWindow(speed);
    ASSERT_EQ(speed->text(), caption);
  }
  // One use of an axis's arrow as `how` says (kJogs), then the axes at rest.
  void jog(int axis, const std::string& how) {
    TFrm_jog& panel = jogPanel();
    ASSERT_TRUE(panel.isVisible());
    if (how == "Single") {
      setSpeed("High");
      clickThroughWindow(panel.chk_single);
      ASSERT_TRUE(panel.chk_single->isChecked());
      clickThroughWindow(arrow(axis));
      clickThroughWindow(panel.chk_single);
      ASSERT_FALSE(panel.chk_single->isChecked());
    } else {
      setSpeed(QString::fromStdString(how));
      pressThroughWindow(arrow(axis));
      if (how != "Step") clock.sleep(200);
      releaseThroughWindow(arrow(axis));
    }
    waitForRest();
    expectNoUnexpectedBox();
  }
  // The head at a place of its own between the cases, Z at the top (so that no jog lifts it
  // first) and T at 0.
  void placeHead() {
    motion().moveZTo(0);
    motion().Move_XYZT(1, 8000, 1.0, 1.0, 0, 0, 0, 0, 720, 3600, 1);
    waitForRest();
  }
  void expectStill(const std::array<double, 4>& before, const std::array<double, 4>& after) {
    for (int axis = 1; axis <= 4; ++axis) {
      SCOPED_TRACE(axis);
      EXPECT_NEAR(after[size_t(axis - 1)], before[size_t(axis - 1)], 2.0 / 8000);
    }
  }
  // The safety monitor sees the machine that lost its homing and trips (motors and power off)
  // on its next pass, which must be over before "Initialize Motors" switches the power on again:
  // the monitor leaves `Running` as its trip begins, and the pass after the trip's is past it.
  void letMonitorTrip() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto pumpWhile = [&](const std::function<bool()>& waiting) {
      while (waiting() && std::chrono::steady_clock::now() < until) {
        op.processMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    };
    pumpWhile([&] { return program.context().safetyMonitor().state() == MonitorState::Running; });
    EXPECT_NE(program.context().safetyMonitor().state(), MonitorState::Running);
    const uint64_t passes = safetyMonitorPasses.load();
    pumpWhile([&] { return safetyMonitorPasses.load() < passes + 2; });
    EXPECT_GE(safetyMonitorPasses.load(), passes + 2);
  }
  void action(const char* caption) {
    QAction* a = main().action(caption);
    ASSERT_NE(a, nullptr);
    a->trigger();
  }
  void initializeMotors() {
    action("Initialize Motors");
    waitForRest();
    if (!older) EXPECT_TRUE(machineHomed);
  }
  // The demonstration job built and assembled from the run window: every part where it belongs.
  void placeTheDemonstrationJob() {
    sim::BoardFixture board({{0.035, -0.02}, 0.25, {5.2, 5.1}});
    testing::layDemonstrationBoard(board, sim.scene());
    const std::vector<testing::Truth> truths = testing::placementTruths(board);
    EXPECT_EQ(truths.size(), 24u);
    const size_t before = sim.pickModel().releases().size();
    walk({"button:Run Program", {}, [&](QWidget*) {
            TForm16& run = program.form16();
            run.BitBtn2->click();  // "Build New Assembly File"
            run.Assemble->click();
            EXPECT_TRUE(boardDone);
          }});
    const std::vector<sim::Release> all = sim.pickModel().releases();
    testing::expectEveryPartAtItsPlace({all.begin() + std::ptrdiff_t(before), all.end()}, truths);
  }
};

std::string programName(const ::testing::TestParamInfo<Program>& info) {
  return info.param == Program::tessarund ? "Tessarund" : "Harnwick";
}

// Closing "Motion Configuration" and "Load Motion Parameters Only" load every axis's filter and
// update it: after a jog of any axis at any speed, nothing moves.
TEST_P(JogRelease, MotionParametersLoadedAfterEveryJogMoveNothing) {
  main().button("Jog Panel")->click();
  for (int axis = 1; axis <= 4; ++axis) {
    for (const char* how : kJogs) {
      for (int command = 0; command < 2; ++command) {
        SCOPED_TRACE(::testing::Message() << "axis " << axis << ", " << how << ", "
                                          << (command == 0 ? "Motion Configuration closed"
                                                           : "Load Motion Parameters Only"));
        placeHead();
        jog(axis, how);
        const std::array<double, 4> stopped = standing();
        if (command == 0) {
          EXPECT_TRUE(withModal([&] { action("Motion Configuration"); }));
        } else {
          action("Load Motion Parameters Only");
        }
        waitForRest();
        expectStill(stopped, standing());
        expectNoUnexpectedBox();
      }
    }
  }
}

// The placement editor's "||" brings the head over the current row: after a jog from the editor's
// own jog panel, X and Y go there and nothing else moves.
TEST_P(JogRelease, ThePlacementEditorsMoveGoesToTheRowAfterEveryJog) {
  std::array<double, 4> row{};
  QTimer::singleShot(0, [&] {
    setup::TForm4& editor = program.form4();
    QPushButton* move = editor.button("||");
    ASSERT_NE(move, nullptr);
    QPushButton* jogButton = jogButtonOf(&editor);
    ASSERT_NE(jogButton, nullptr);
    clickThroughWindow(jogButton);
    clickThroughWindow(move);
    waitForRest();
    row = standing();
    for (int axis = 1; axis <= 4; ++axis) {
      for (const char* how : kJogs) {
        SCOPED_TRACE(::testing::Message() << "axis " << axis << ", " << how);
        clickThroughWindow(move);  // where the row is: an axis the jog leaves there has no move
        waitForRest();
        jog(axis, how);
        const std::array<double, 4> stopped = standing();
        clickThroughWindow(move);
        waitForRest();
        const std::array<double, 4> after = standing();
        EXPECT_NEAR(after[0], row[0], 0.001);
        EXPECT_NEAR(after[1], row[1], 0.001);
        EXPECT_NEAR(after[2], row[2], 2.0 / 16000);  // Z at the top, as the move lifts it
        EXPECT_NEAR(after[3], stopped[3], 2.0 / 100);
        expectNoUnexpectedBox();
      }
    }
    jogPanel().close();
    editor.reject();
  });
  program.form4().exec();
  expectNoUnexpectedBox();
}

// "Initialize Motors" after a jog homes: X, Y and Z read 0 at the working origin and the top,
// and T, which homing only declares 0, stays where the jog left it.
TEST_P(JogRelease, InitializeMotorsAfterAJogHomesAndLeavesTWhereItIs) {
  main().button("Jog Panel")->click();
  for (int axis = 1; axis <= 4; ++axis) {
    for (const char* how : {"High", "Single"}) {
      SCOPED_TRACE(::testing::Message() << "axis " << axis << ", " << how);
      placeHead();
      jog(axis, how);
      const std::array<double, 4> stopped = standing();
      initializeMotors();
      for (int n = 1; n <= 3; ++n) EXPECT_NEAR(reading(n), 0, 0.001) << n;
      EXPECT_NEAR(standing()[3], stopped[3], 2.0 / 100);
      EXPECT_NEAR(reading(4), 0, 0.01);
      expectNoUnexpectedBox();
    }
  }
}

// The motion board stops answering while an arrow is held. The release cannot stop the axis: the
// motors' power is cut, the operator is told, and the axis stands where the power went. Once
// the board answers again, "Initialize Motors" homes and the demonstration job is placed whole.
TEST_P(JogRelease, ASilentBoardAtTheReleaseCutsThePowerAndTheMachineRecovers) {
  main().button("Jog Panel")->click();
  for (int axis = 1; axis <= 4; ++axis) {
    SCOPED_TRACE(axis);
    placeHead();
    // Slow enough that the ready bit's time-out before the power goes does not carry the axis
    // to its soft limit.
    setSpeed(axis == kAxisT ? "Fine" : "Low");
    pressThroughWindow(arrow(axis));
    clock.sleep(200);
    sim.motionBoard().setNeverReady(true);
    clock.sleep(500);
    op.expect(kBoardSilentText);
    releaseThroughWindow(arrow(axis));
    EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
    EXPECT_FALSE(sim.ioCard().motorPower());
    if (!older) {
      EXPECT_FALSE(machineHomed);
      letMonitorTrip();
    }
    const double cut = standing()[size_t(axis - 1)];
    clock.sleep(3000);
    EXPECT_DOUBLE_EQ(standing()[size_t(axis - 1)], cut);
    sim.motionBoard().setNeverReady(false);
    // The board's own count says where the axis stopped: short of its soft limit.
    const TaxisParm& limits = motion().axisTable()[axis];
    const double at = reading(axis);
    EXPECT_GT(axis == kAxisZ ? at - limits.loLimit : limits.hiLimit - at, 0.1) << at;
    initializeMotors();
    EXPECT_TRUE(sim.ioCard().motorPower());
    expectNoUnexpectedBox();
  }
  jogPanel().close();
  placeTheDemonstrationJob();
  expectNoUnexpectedBox();
}

INSTANTIATE_TEST_SUITE_P(Programs, JogRelease,
                         ::testing::Values(Program::harnwick, Program::tessarund), programName);

}  // namespace
}  // namespace machine::walk
