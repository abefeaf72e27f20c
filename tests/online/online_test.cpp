// Harnwick starts online on a fresh installation on the simulated machine with a scripted
// operator and a virtual clock: the first activation homes the machine on the system fiducial,
// starts the laser sensor and homes the conveyor; the end parks the head and makes the machine
// safe. Faults of the machine reach the operator as the program's messages.

#include <gtest/gtest.h>

#include <QAction>
#include <QPushButton>
#include <algorithm>
#include <fstream>
#include <random>

#include "machine/data/fresh_installation_test.h"
#include "machine/data/simulated_truth.h"
#include "machine/windows/main_window.h"
#include "machine/windows/program_windows.h"
#include "machine/windows/run_parts.h"
#include "sim/pick_model.h"
#include "machine/data/run_state.h"
#include "machine/devices/safety_monitor.h"
#include "machine/windows/system_settings_window.h"
#include "platform/hw/scripted_operator.h"
#include "platform/widgets/qt_test_app.h"
#include "sim/machine.h"
#include "sim/scene.h"

namespace machine {
namespace {

using platform::hw::Answer;

const auto* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new platform::widgets::testing::QtEnvironment);

constexpr const char* kDoorQuestion = "Door opned during initalization\nDo you want to continue ?";
// Where the simulated machine of a new installation has its system fiducial: the head position
// that centres the camera on it ("SYSFIDUCIAL") minus the camera's true offset.
sim::Point systemFiducialMark(const sim::Scene& scene) {
  for (const sim::Mark& m : scene.snapshot().marks) {
    if (m.kind == sim::MarkKind::systemFiducial) return m.position;
  }
  ADD_FAILURE() << "no system fiducial";
  return {};
}
constexpr uint8_t kVacuum1 = 1u << 5;  // port B

// A fresh installation switched to "SYSTEM", and the simulated machine it runs on, owned here so
// that faults can be arranged before the start and the devices inspected after the end.
class OnlineStart : public ::testing::Test {
 protected:
  OnlineStart() {
    std::ofstream(inst.installation().machineIni()) << "SYSTEM\n85\n";
    completeSimulatedMachine(sim);
    machineHomed = false;
  }
  ~OnlineStart() override { machineHomed = false; }

  bool start() { return program.start(inst.installation(), {&op, &clock, nullptr, &sim}); }
  // The main window's destruction, kept apart from the end of the program so that the drivers
  // can still be asked.
  void shutDown() {
    program.form6().close();
    program.form6().life().destroy();
  }
  sim::MotionBoard::AxisView axis(int n) { return sim.motionBoard().axis(n); }
  bool promptSeen(const std::string& text) {
    const auto t = op.transcript();
    return std::any_of(t.begin(), t.end(),
                       [&](const std::string& s) { return s.find(text) != std::string::npos; });
  }

  testing::FreshInstallation inst{testing::FreshInstallation::MachineTruth::installations};
  platform::hw::VirtualClock base{0, 50};
  sim::DeviceClock clock{base};
  sim::Machine sim{clock};
  platform::hw::ScriptedOperator op;
  HarnwickProgram program;
};

TEST_F(OnlineStart, HomesStartsTheDevicesAndShutsDownSafely) {
  ASSERT_TRUE(start());
  MachineContext& ctx = program.context();
  EXPECT_FALSE(ctx.offlineMode());
  EXPECT_EQ(ctx.laserDevice(), sim.laserLine()->devicePath());
  EXPECT_EQ(ctx.feederDevice(), sim.feederLine()->devicePath());

  // Homed on the system fiducial: the head stands at the working origin, which on this exact
  // machine is the machine frame's origin; Z on its index; every motor on.
  EXPECT_TRUE(machineHomed);
  EXPECT_NEAR(axis(1).units, 0.0, 0.0005);
  EXPECT_NEAR(axis(2).units, 0.0, 0.0005);
  EXPECT_NEAR(axis(3).units, 0.0, 0.001);
  for (int a = 1; a <= 4; ++a) EXPECT_TRUE(axis(a).motorOn) << a;
  // The laser sensor took its start-up command; the conveyor went home.
  EXPECT_TRUE(ctx.laserSensor().isOpen());
  const auto laserBytes = sim.laserLine()->received();
  EXPECT_NE(std::find(laserBytes.begin(), laserBytes.end(), uint8_t(0x11)), laserBytes.end());
  EXPECT_TRUE(sim.feederLine()->homed());
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
  // Online the settings window can read the head position.
  EXPECT_TRUE(program.form13().readButton()->isEnabled());

  shutDown();
  // Parked at (0, 0) with Z down at -0.85 in; ports closed; motors, power and vacuum off.
  EXPECT_NEAR(axis(1).units, 0.0, 0.001);
  EXPECT_NEAR(axis(2).units, 0.0, 0.001);
  EXPECT_NEAR(axis(3).units, -0.85, 0.001);
  EXPECT_FALSE(ctx.laserSensor().isOpen());
  EXPECT_FALSE(ctx.feederNetwork().isOpen());
  for (int a = 1; a <= 4; ++a) EXPECT_FALSE(axis(a).motorOn) << a;
  EXPECT_EQ(sim.motionBoard().boardOutputs() & 3, 0);
  EXPECT_FALSE(sim.ioCard().powerPatternOn());
  EXPECT_EQ(sim.ioCard().outputB() & kVacuum1, 0);
  program.finish();
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
}

// Every new installation draws its own machine: whatever it drew, homing finds the system
// fiducial and nothing else under the camera (a part in its pocket far off must not be folded
// into the picture). Homing only, on fifty machines drawn as a new installation draws them.
TEST(NewInstallationMachines, EveryDrawnMachineHomesOnItsSystemFiducial) {
  testing::FreshInstallation inst;
  std::ofstream(inst.installation().machineIni()) << "SYSTEM\n85\n";
  std::random_device random;
  for (int i = 0; i < 50 && !::testing::Test::HasFailure(); ++i) {
    const uint32_t seed = random();
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    writeSimulatedTruth(simulatedTruthFile(inst.system()), seedSimulatedTruth(seed));
    platform::hw::VirtualClock base{0, 50};
    sim::DeviceClock clock{base};
    sim::Machine sim{clock};
    platform::hw::ScriptedOperator op;
    completeSimulatedMachine(sim);
    machineHomed = false;
    {
      HarnwickProgram program;
      ASSERT_TRUE(program.start(inst.installation(), {&op, &clock, nullptr, &sim}));
      EXPECT_TRUE(machineHomed);
      // The working origin is the machine frame's: the mark was found where it lies.
      EXPECT_NEAR(sim.motionBoard().axis(1).units, 0.0, 0.0005);
      EXPECT_NEAR(sim.motionBoard().axis(2).units, 0.0, 0.0005);
      EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
      program.form6().close();
      program.finish();
    }
    machineHomed = false;
  }
}

// "Put Away Nozzle" of the Function menu: the nozzle the head took goes back into its own
// pocket, the head parks, and the item waits for the next nozzle change.
TEST_F(OnlineStart, PutAwayNozzleReturnsTheNozzleToTheChanger) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(machineHomed);
  ppData.requiredNozzle = "02";
  program.run().cycle.cycle().selectNozzle();
  ASSERT_EQ(sim.pickModel().nozzleOnHead(), "02");
  QAction* item = program.form6().action("Put Away Nozzle");
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->isEnabled());
  item->trigger();
  EXPECT_EQ(sim.pickModel().nozzleOnHead(), "");
  EXPECT_EQ(sim.pickModel().pocketContents().at(1), "02");
  EXPECT_TRUE(ppData.nozzleOnHead.empty());
  EXPECT_FALSE(item->isEnabled());
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
  shutDown();
}

TEST_F(OnlineStart, OriginFollowsTheFiducialError) {
  const sim::Point error{0.0123, -0.0071};
  const sim::Point mark = systemFiducialMark(sim.scene());
  sim.scene().removeMarks(sim::MarkKind::systemFiducial);
  sim.scene().addMark({sim::MarkKind::systemFiducial, {mark.x + error.x, mark.y + error.y}, 0.04});
  ASSERT_TRUE(start());
  EXPECT_TRUE(machineHomed);
  EXPECT_NEAR(axis(1).units, error.x, 0.0005);
  EXPECT_NEAR(axis(2).units, error.y, 0.0005);
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
}

TEST_F(OnlineStart, MissingFiducialLeavesThePlainOrigin) {
  sim.scene().removeMarks(sim::MarkKind::systemFiducial);
  op.expectPrefix("Non fiducial intitialization activated");
  ASSERT_TRUE(start());
  EXPECT_TRUE(machineHomed);
  EXPECT_NEAR(axis(1).units, 0.0, 0.0005);
  EXPECT_NEAR(axis(2).units, 0.0, 0.0005);
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
}

TEST_F(OnlineStart, DoorOpenedDuringHomingAnsweredYesTwiceHomesThreeTimes) {
  sim::IoCard& card = sim.ioCard();
  // The door opens at the second move of a homing; Yes closes it and arms the next opening.
  auto openAtSecondMove = [&card] {
    card.changeAtMove(sim::IoCard::Signal::Door, card.moves() + 2, false);
  };
  auto closeAndRearm = [&card, openAtSecondMove] {
    card.setDoorClosed(true);
    openAtSecondMove();
  };
  openAtSecondMove();
  op.expect({kDoorQuestion, Answer::Yes, "", false, false, closeAndRearm});
  op.expect({kDoorQuestion, Answer::Yes, "", false, false, [&card] { card.setDoorClosed(true); }});
  ASSERT_TRUE(start());
  EXPECT_TRUE(machineHomed);
  EXPECT_NEAR(axis(1).units, 0.0, 0.0005);
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
}

TEST_F(OnlineStart, StalledAxisEndsHomingWithItsMotorOff) {
  sim.motionBoard().setStalled(1, true);
  // Told as the fault it is, not as a time-out.
  op.expectPrefix("Motion system initialization failure.\nX Axis fault: ");
  ASSERT_TRUE(start());
  EXPECT_FALSE(machineHomed);
  EXPECT_FALSE(axis(1).motorOn);
  // The start-up goes on: the laser sensor is still started.
  EXPECT_TRUE(program.context().laserSensor().isOpen());
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());

  // Mended, the operator homes the machine with "Initialize Motors".
  sim.motionBoard().setStalled(1, false);
  program.form6().action("Initialize Motors")->trigger();
  EXPECT_TRUE(machineHomed);
  EXPECT_NEAR(axis(1).units, 0.0, 0.0005);
  EXPECT_TRUE(axis(1).motorOn);
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
}

TEST_F(OnlineStart, DeadLaserSensorGivesTheFailedStep) {
  sim.laserLine()->setFaults({.silent = true});
  op.expect(std::string(kLaserInitError) + "2)");
  ASSERT_TRUE(start());
  EXPECT_TRUE(machineHomed);
  EXPECT_FALSE(promptSeen("Time Out"));
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
}

}  // namespace
}  // namespace machine
