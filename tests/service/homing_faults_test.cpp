// Homing and jogging outside a run, in the running program: a single-axis home of the motion
// test leaves the machine not homed, so that a run refuses to start until the machine is homed
// again, and homing finds its switches from past them; an emergency stop or a stalled axis
// during a jog or a homing is told by its cause, clears the homed flag and leaves the machine
// switched off.

#include <gtest/gtest.h>

#include <QPushButton>
#include <cmath>

#include "machine/devices/safety_monitor.h"
#include "machine/motion/axis_table.h"
#include "machine/motion/motion_errors.h"
#include "machine/run/run_program.h"
#include "machine/windows/jog_window.h"
#include "machine/windows/motion_test_window.h"
#include "machine/windows/run_window.h"
#include "platform/dbase/engine_services.h"
#include "platform/widgets/qt_test_app.h"
#include "sim/pick_model.h"
#include "tests/service/started_program.h"

namespace machine {
namespace {

const auto* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new platform::widgets::testing::QtEnvironment);

class HomingFaults : public testing::StartedProgram {
 protected:
  HomingFaults() : StartedProgram(testing::FreshInstallation::MachineTruth::installations) {}

  // Where the head stands, machine frame (X, Y in inches).
  sim::Point head() { return {sim.motionBoard().axis(1).units, sim.motionBoard().axis(2).units}; }

  // Switched off: no motor on and no power to the amplifiers.
  void expectSafe() {
    letMonitorAct();
    EXPECT_NE(program.context().safetyMonitor().state(), MonitorState::Running);
    for (int a = 1; a <= 4; ++a) EXPECT_FALSE(sim.motionBoard().axis(a).motorOn) << "axis " << a;
    EXPECT_FALSE(sim.ioCard().motorPower());
  }

  void initializeMotors() { program.form6().action("Initialize Motors")->trigger(); }
};

TEST_F(HomingFaults, SingleAxisHomesLeaveTheMachineToBeHomedAndHomingFindsTheSwitchFromPastIt) {
  ASSERT_TRUE(started);
  // The monitor trips the machine that loses its homing only once it has seen it homed.
  waitUntilWatchedHomed();
  const sim::Point origin = head();
  Tfrm_motion_test& test = program.frmMotionTest();
  test.show();
  test.HomeX->click();
  test.HomeY->click();
  // Each axis stands on its index, counting from there: not the frame the run works in.
  EXPECT_NEAR(head().x, 12.5, 0.001);
  EXPECT_NEAR(head().y, 12.3, 0.001);
  EXPECT_FALSE(machineHomed);
  letMonitorAct();

  // The run refuses before anything moves.
  const uint64_t movesBefore = sim.motionBoard().moves();
  op.expect(std::string(kNotHomedText) + "\n" + kAssemblyAborted);
  TForm16& run = program.form16();
  run.show();
  run.BitBtn2->click();  // "Build New Assembly File"
  run.Assemble->click();
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
  EXPECT_EQ(sim.motionBoard().moves(), movesBefore);
  EXPECT_TRUE(sim.pickModel().releases().empty());
  auto rows = platform::dbase::openDbaseTable("work", "ASSEMBLY.DBF", "", "");
  for (rows->first(); !rows->eof(); rows->next()) EXPECT_FALSE(rows->getBool("PLACED"));
  rows.reset();

  // The monitor has switched the power off, as after any loss of homing. The head is pushed past
  // both indexes, the switches still on; the motion test's "Home All" brings the power back,
  // leaves the switches first rather than run into the end stops, and counts from the origin.
  EXPECT_FALSE(sim.ioCard().motorPower());
  sim.motionBoard().placeAxis(1, 12.7 * 8000);
  sim.motionBoard().placeAxis(2, 12.55 * 8000);
  test.HomeAll->click();
  EXPECT_TRUE(machineHomed);
  EXPECT_NEAR(head().x, origin.x, 0.0005);
  EXPECT_NEAR(head().y, origin.y, 0.0005);

  // "Initialize Motors" from past the switches too.
  test.Reset->click();
  sim.motionBoard().placeAxis(1, 12.7 * 8000);
  sim.motionBoard().placeAxis(2, 12.55 * 8000);
  initializeMotors();
  ASSERT_TRUE(machineHomed);
  EXPECT_NEAR(head().x, origin.x, 0.0005);
  EXPECT_NEAR(head().y, origin.y, 0.0005);
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
}

enum class Fault { EStop, StallX, StallY, StallZ, StallT };

struct FaultCase {
  const char* name;
  bool homing;  // else a jog of the stalled axis (X for the emergency stop)
  Fault fault;
};

int faultAxis(Fault f) {
  return f == Fault::EStop ? kAxisX : int(f);
}

class StoppedOutsideARun : public HomingFaults, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(StoppedOutsideARun, TheBoxNamesTheCauseAndTheMachineIsLeftSafe) {
  const FaultCase c = GetParam();
  ASSERT_TRUE(started);
  waitUntilWatchedHomed();
  const int axis = faultAxis(c.fault);
  const std::string cause = c.fault == Fault::EStop ? std::string(kEmergencyStopText)
                                                    : axisNames[size_t(axis)] + kAxisFaultText;
  if (c.homing) {
    op.expectPrefix("Motion system initialization failure.\n" + cause);
    if (c.fault == Fault::EStop)
      sim.ioCard().changeAtMove(sim::IoCard::Signal::EStop, sim.ioCard().moves() + 2, false);
    else
      sim.motionBoard().setStalled(axis, true);
    initializeMotors();
  } else {
    TFrm_jog& jog = program.frmJog();
    jog.show();
    QPushButton* buttons[] = {jog.BitBtn_jog_x_up, jog.BitBtn_jog_y_up, jog.BitBtn_jog_z1_down,
                              jog.BitBtn_jog_t1_up};
    QPushButton* b = buttons[axis - 1];
    emit b->pressed();
    clock.sleep(200);
    if (c.fault == Fault::EStop)
      sim.ioCard().setEStopReleased(false);
    else
      sim.motionBoard().setStalled(axis, true);
    clock.sleep(500);
    op.expectPrefix(cause);
    emit b->released();
  }
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
  EXPECT_FALSE(machineHomed);
  expectSafe();
}

INSTANTIATE_TEST_SUITE_P(Cases, StoppedOutsideARun,
                         ::testing::Values(FaultCase{"JogEStop", false, Fault::EStop},
                                           FaultCase{"JogStallX", false, Fault::StallX},
                                           FaultCase{"JogStallY", false, Fault::StallY},
                                           FaultCase{"JogStallZ", false, Fault::StallZ},
                                           FaultCase{"JogStallT", false, Fault::StallT},
                                           FaultCase{"HomingEStop", true, Fault::EStop},
                                           FaultCase{"HomingStallX", true, Fault::StallX},
                                           FaultCase{"HomingStallY", true, Fault::StallY},
                                           FaultCase{"HomingStallZ", true, Fault::StallZ}),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                           return std::string(info.param.name);
                         });

// The fiducial camera of the program, with a fault that strikes as it first looks at the
// system fiducial.
struct FaultAtFirstLook final : FiducialFinder {
  FaultAtFirstLook(FiducialFinder& camera, std::function<void()> fault)
      : camera(camera), fault(std::move(fault)) {}
  void presetCamera(const std::string& row) override { camera.presetCamera(row); }
  std::optional<Point> findCenter(Point head) override {
    if (looks++ == 0) fault();
    return camera.findCenter(head);
  }
  FiducialFinder& camera;
  std::function<void()> fault;
  int looks = 0;
};

// A machine that stops while homing centres on its fiducial is told by its cause in the first
// box; the operator is not sent to check the mark for it.
TEST_F(HomingFaults, AStopWhileCentringOnTheSystemFiducialIsNamedFirst) {
  ASSERT_TRUE(started);
  struct Case {
    const char* name;
    std::function<void()> fault;
    std::function<void()> clear;
    std::string box;
    bool door;
  } cases[] = {
      {"emergency stop", [&] { sim.ioCard().setEStopReleased(false); },
       [&] { sim.ioCard().setEStopReleased(true); },
       std::string("Motion system initialization failure.\n") + kEmergencyStopText, false},
      {"door", [&] { sim.ioCard().setDoorClosed(false); },
       [&] { sim.ioCard().setDoorClosed(true); },
       "Door opned during initalization\nDo you want to continue ?", true},
      {"stalled X", [&] { sim.motionBoard().setStalled(kAxisX, true); },
       [&] { sim.motionBoard().setStalled(kAxisX, false); },
       "Motion system initialization failure.\n" + axisNames[kAxisX] + kAxisFaultText, false},
  };
  MotionLayer& motion = program.context().motion();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The stop must trip a monitor that watches the machine homed.
    waitUntilWatchedHomed();
    FaultAtFirstLook finder(program.context().fiducialFinder(), c.fault);
    motion.setFiducialFinder(&finder);
    if (c.door)
      op.expect(c.box, platform::hw::Answer::No);
    else
      op.expectPrefix(c.box);
    initializeMotors();
    motion.setFiducialFinder(&program.context().fiducialFinder());
    EXPECT_EQ(finder.looks, 1);
    EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
    EXPECT_FALSE(machineHomed);
    // An open door answered No leaves the machine as safe as a stop does.
    expectSafe();
    c.clear();
    letMonitorAct();
    // With the machine back in order the next homing finds the mark without a word.
    initializeMotors();
    EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
  }
}

}  // namespace
}  // namespace machine
