#include "machine/motion/motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>

#include "machine/motion/motion_test_rig.h"
#include "platform/dbase/engine_services.h"

namespace {

using machine::DoorError;
using machine::MotionError;
using platform::hw::Answer;

struct MotionLayerTest : ::testing::Test, machine::testing::MotionRig {
  void SetUp() override { start(); }
  machine::TaxisParm& axis(int n) { return motion.axisTable()[n]; }
  void openDoorAtNextMove() {
    sim.ioCard().changeAtMove(sim::IoCard::Signal::Door, sim.ioCard().moves() + 1, false);
  }
  // Once a stop has had time to take effect, positions do not change while time passes.
  void expectAtRest() {
    idle(500);
    double before[5], after[5];
    for (int a = 1; a <= 4; ++a) before[a] = physical(a);
    idle(1000);
    for (int a = 1; a <= 4; ++a) after[a] = physical(a);
    for (int a = 1; a <= 4; ++a) EXPECT_DOUBLE_EQ(after[a], before[a]) << "axis " << a;
  }
};

TEST_F(MotionLayerTest, AxisMoveEndsOnTargetAndAcceptsItsLimits) {
  motion.Move_AXIS(1, 5000, 2.25, axis(1).vel, axis(1).acc, 2);
  EXPECT_NEAR(read(1), 2.25, 1.0 / 8000);
  motion.Move_AXIS(3, 5000, axis(3).loLimit, axis(3).vel, axis(3).acc, 1);
  EXPECT_NEAR(read(3), -1.6, 1.0 / 16000);
  motion.Z_Move(5000, axis(3).hiLimit, axis(3).vel, axis(3).acc, 1);
  EXPECT_NEAR(read(3), 0.0, 1.0 / 16000);
  motion.moveZTo(-0.25);
  EXPECT_NEAR(read(3), -0.25, 1.0 / 16000);
}

TEST_F(MotionLayerTest, SoftLimitMessages) {
  struct Case {
    const char* message;
    std::function<void()> move;
  };
  const double v = 5, a = 50;
  const Case cases[] = {
      {"axis 2 move is out of the high limit", [&] { motion.Move_AXIS(2, 1000, 12.3, v, a, 1); }},
      {"axis2 move is out of the lo limit", [&] { motion.Move_AXIS(2, 1000, -8.1, v, a, 1); }},
      {"axis move is out of the high limit", [&] { motion.Z_Move(1000, 0.1, v, a, 1); }},
      {"axis move is out of the lo limit", [&] { motion.Z_Move(1000, -1.7, v, a, 1); }},
      {"axis move is out of the lo limit",
       [&] { motion.moveZDown(1000, 0, -1.7, v, a, 1, 0.5, 0.9); }},
      {"X axis move is out of the high limit", [&] { motion.Move_XY(1000, 12.5, 0, 1); }},
      {"X axis move is out of the lo limit", [&] { motion.Move_XY(1000, -8.5, 0, 1); }},
      {"Y axis move is out of the high limit", [&] { motion.Move_XY(1000, 0, 12.3, 1); }},
      {"Y axis move is out of the lo limit", [&] { motion.Move_XY(1000, 0, -8.5, 1); }},
      {"Z axis move is out of the high limit",
       [&] { motion.Move_XYZT(0, 1000, 0, 0, 0.2, v, a, 0, 0, 0, 1); }},
      {"Z axis move is out of the lo limit",
       [&] { motion.Move_XYZT(1, 1000, 1, 1, -2, v, a, 0, 0, 0, 1); }},
      {"axis move is out of the high limit", [&] { motion.jogMove(1, 12.5, 10, 1, 3000); }},
      {"axis move is out of the lo limit", [&] { motion.jogMove(4, -721, 10, 1, 3000); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      c.move();
      ADD_FAILURE() << "no error";
    } catch (const MotionError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  EXPECT_NEAR(read(1), 0, 1e-9);
  EXPECT_NEAR(read(2), 0, 1e-9);
  EXPECT_NEAR(read(3), 0, 1e-9);
}

TEST_F(MotionLayerTest, SpeedsTheBoardCannotBeGivenAreClearErrorsAndMoveNothing) {
  const std::function<void()> moves[] = {
      [&] { motion.Move_AXIS(1, 1000, 1, 5, 50, 0); },
      [&] { motion.Move_AXIS(1, 1000, 1, 5, 50, -2); },
      [&] { motion.Move_AXIS(1, 1000, 1, 5, 0, 1); },
      [&] { motion.Z_Move(1000, -0.2, 0, 50, 1); },
      [&] { motion.moveZDown(1000, 10, -0.8, 5, 50, 0, 0.5, 0.9); },
      [&] { motion.Move_XY(1000, 1, 1, 0); },
      [&] { motion.Move_XY(1000, 1, 1, -1); },
      [&] { motion.Move_XYZT(1, 1000, 1, 1, 0, 0, 0, 0, 0, 0, 0); },
  };
  for (const auto& move : moves) EXPECT_THROW(move(), MotionError);
  EXPECT_EQ(card.blow1IsOn(), 0);
  expectAtRest();
  EXPECT_NEAR(read(1), 0, 1e-9);
  EXPECT_NEAR(read(3), 0, 1e-9);
}

TEST_F(MotionLayerTest, DoorOpeningDuringAMoveStopsEverythingAndLiftsZ) {
  motion.moveZTo(-0.8);
  openDoorAtNextMove();
  try {
    motion.Move_AXIS(1, 5000, 10, axis(1).vel, axis(1).acc, 4);
    ADD_FAILURE() << "no error";
  } catch (const DoorError& e) {
    EXPECT_STREQ(e.what(), "Door is open");
  }
  EXPECT_NEAR(read(3), 0.0, 1.0 / 16000);  // Z moves with the door open
  EXPECT_LT(read(1), 10 - 0.1);
  expectAtRest();
  // With the door open, a move does not start at all.
  const double x = read(1);
  EXPECT_THROW(motion.Move_AXIS(1, 5000, x + 1, 5, 50, 1), DoorError);
  EXPECT_THROW(motion.Move_XY(5000, x + 1, 0, 1), DoorError);
  EXPECT_DOUBLE_EQ(read(1), x);
  motion.Z_Move(1000, -0.3, 5, 50, 1);
  EXPECT_NEAR(read(3), -0.3, 1.0 / 16000);
}

TEST_F(MotionLayerTest, ATimedOutMoveIsStoppedBeforeTheError) {
  try {
    motion.Move_AXIS(1, 20, 10, axis(1).vel, axis(1).acc, 1);
    ADD_FAILURE() << "no error";
  } catch (const MotionError& e) {
    EXPECT_STREQ(e.what(), "Axis 1 motion timeout error Trap motion");
  }
  expectAtRest();
  EXPECT_LT(read(1), 1.0);
  try {
    motion.Z_Move(5, -1.5, 1, 10, 1);
    ADD_FAILURE() << "no error";
  } catch (const MotionError& e) {
    EXPECT_STREQ(e.what(), "Z_Axis 3 motion timeout error Trap motion");
  }
  expectAtRest();
}

TEST_F(MotionLayerTest, ZDownReleasesThePartAtTheGivenFractions) {
  motion.moveZTo(0);
  card.setVacuum1(true);
  motion.moveZDown(5000, 100, -1.0, 2, 20, 1, 0.5, 0.9);
  EXPECT_NEAR(run.releaseProgress, 0.5, 0.02);
  EXPECT_NEAR(run.dwellProgress, 0.9, 0.02);
  EXPECT_GT(run.releaseProgress, 0.5);
  EXPECT_GT(run.dwellProgress, 0.9);
  EXPECT_DOUBLE_EQ(run.descentStartZ, 0.0);
  EXPECT_DOUBLE_EQ(run.descentTargetZ, -1.0);
  EXPECT_DOUBLE_EQ(run.descentDistance, 1.0);
  EXPECT_GT(run.placeDwell, 100);
  EXPECT_EQ(card.vacuum1IsOn(), 0);
  EXPECT_EQ(card.blow1IsOn(), 0);
  EXPECT_NEAR(read(3), -1.0, 1.0 / 16000);
}

TEST_F(MotionLayerTest, ZDownBlowsOnlyAfterTheStrokeWhenTheFractionIsOneOrMore) {
  motion.moveZTo(0);
  card.setVacuum1(true);
  run.dwellProgress = -1;
  motion.moveZDown(5000, 50, -0.5, 2, 20, 1, 0.5, 1.0);
  EXPECT_DOUBLE_EQ(run.dwellProgress, -1);  // never reached during the stroke
  EXPECT_GE(run.placeDwell, 50);
  EXPECT_EQ(card.blow1IsOn(), 0);
}

TEST_F(MotionLayerTest, ZDownWithoutTravelReleasesAtOnce) {
  motion.moveZTo(-0.4);
  card.setVacuum1(true);
  motion.moveZDown(5000, 20, -0.4, 2, 20, 1, 0.5, 0.9);
  EXPECT_TRUE(std::isfinite(run.releaseProgress));
  EXPECT_DOUBLE_EQ(run.releaseProgress, 1.0);
  EXPECT_DOUBLE_EQ(run.dwellProgress, 1.0);
  EXPECT_EQ(card.vacuum1IsOn(), 0);
  EXPECT_EQ(card.blow1IsOn(), 0);
}

TEST_F(MotionLayerTest, ZDownEndedByAnErrorLeavesNoBlowOpen) {
  motion.moveZTo(0);
  EXPECT_THROW(motion.moveZDown(30, 0, -1.5, 1, 10, 1, 0.0, 0.0), MotionError);
  EXPECT_EQ(card.blow1IsOn(), 0);
  expectAtRest();
  motion.moveZTo(0);
  openDoorAtNextMove();
  EXPECT_THROW(motion.moveZDown(5000, 0, -1.5, 1, 10, 1, 0.0, 0.0), DoorError);
  EXPECT_EQ(card.blow1IsOn(), 0);
}

TEST_F(MotionLayerTest, SingleStepPrompt) {
  run.singleStep = true;
  run.stepText = "Picking";
  int ended = 0;
  motion.onSingleStepEnded([&] { ++ended; });
  op.expect(
      "Picking\n\nMove X Axis\n\nX   1.000\nY   0.000\nZ   0.000\nT   0.000\n\nContinue Single "
      "Step Mode?",
      Answer::Yes);
  motion.Move_AXIS(1, 5000, 1, 5, 50, 1);
  EXPECT_TRUE(run.singleStep);
  op.expectPrefix("Picking\n\nMove X Axis", Answer::No);
  motion.Move_AXIS(1, 5000, 2, 5, 50, 1);
  EXPECT_FALSE(run.singleStep);
  EXPECT_EQ(ended, 1);
  EXPECT_NEAR(read(1), 2, 1.0 / 8000);
  motion.moveZTo(-0.5);
  run.singleStep = true;
  op.expectPrefix("Picking\n\nMove XY Axis In S Curve", Answer::Abort);
  EXPECT_THROW(motion.Move_XY(5000, 1, 1, 1), machine::SingleStep);
  EXPECT_FALSE(run.singleStep);
  EXPECT_NEAR(read(3), 0, 1.0 / 16000);
  EXPECT_TRUE(op.satisfied());
}

TEST_F(MotionLayerTest, OfflineNothingMovesAndReadsLeavePositions) {
  machine::DevicesContext offline = ctx;
  offline.offline = true;
  machine::IoCard offlineCard(offline);
  machine::MotionLayer m(offline, board, offlineCard, run, lock, homed);
  homed = false;
  EXPECT_EQ(m.Move_AXIS(1, 1000, 100, 0, 0, 0), 0);
  EXPECT_EQ(m.Move_XY(1000, 100, 100, 1), 0);
  EXPECT_EQ(m.moveZDown(1000, 0, -100, 1, 1, 1, 0, 0), 0);
  EXPECT_EQ(m.homeAllAxes(), 0);
  EXPECT_FALSE(homed);
  double pos = 7;
  EXPECT_EQ(m.readAxis(1, pos), 0);
  EXPECT_EQ(pos, 7);
  expectAtRest();
}

TEST_F(MotionLayerTest, SafetyMonitorActsThroughTheMotionLayer) {
  machine::MotionSafety safety(motion);
  machine::TSafetyMonitor monitor(ctx, card, safety, homed, lock);
  motion.moveZTo(-1.0);
  homed = true;
  monitor.pass();
  EXPECT_EQ(monitor.state(), machine::MonitorState::Running);
  sim.ioCard().setDoorClosed(false);
  monitor.pass();
  EXPECT_EQ(monitor.state(), machine::MonitorState::DoorPause);
  for (int a = 1; a <= 4; ++a) EXPECT_FALSE(simBoard.axis(a).motorOn);
  sim.ioCard().setDoorClosed(true);
  monitor.pass();
  EXPECT_EQ(monitor.state(), machine::MonitorState::Running);
  for (int a = 1; a <= 4; ++a) EXPECT_TRUE(simBoard.axis(a).motorOn);
  EXPECT_NEAR(read(3), 0.0, 1.0 / 16000);
}

TEST_F(MotionLayerTest, BoardSequencesNeverInterleaveWithTheSafetyMonitor) {
  machine::MotionSafety safety(motion);
  machine::TSafetyMonitor monitor(ctx, card, safety, homed, lock);
  homed = true;
  monitor.resume();
  // The user-interface thread reads the board while the monitor switches the motors off and
  // on again (and lifts Z) for a door that opens and closes.
  auto workUntil = [&](machine::MonitorState state) {
    for (int i = 0; i < 200000 && monitor.state() != state; ++i) {
      op.processMessages();
      std::array<double, 4> p{};
      motion.readFourAxesLocked(p);
      motion.motorOnState(1 + i % 4);
      std::this_thread::yield();
    }
    return monitor.state() == state;
  };
  ASSERT_TRUE(workUntil(machine::MonitorState::Running));
  for (int cycle = 0; cycle < 5; ++cycle) {
    sim.ioCard().setDoorClosed(false);
    ASSERT_TRUE(workUntil(machine::MonitorState::DoorPause));
    sim.ioCard().setDoorClosed(true);
    ASSERT_TRUE(workUntil(machine::MonitorState::Running));
  }
  monitor.stop();
  EXPECT_EQ(simBoard.interleavedCommands(), 0u);
  EXPECT_EQ(simBoard.protocolErrors(), 0u);
}

TEST_F(MotionLayerTest, MotionParametersGoToTheBoard) {
  {
    auto t = platform::dbase::openDbaseTable("system", "Motion.DBF", "", "");
    t->next();  // Y
    t->edit();
    t->setDouble("KP", 321);
    t->setDouble("MAX_ERROR", 1234);
    t->post();
  }
  motion.loadMotionParameters();
  EXPECT_EQ(motion.axisTable()[2].kp, 321);
  EXPECT_EQ(simBoard.axis(2).kp, 321);
  EXPECT_EQ(simBoard.axis(2).ki, 5);
  EXPECT_EQ(simBoard.axis(2).errorLimit, 1234);
  EXPECT_EQ(simBoard.axis(1).errorLimit, 2000);
  EXPECT_TRUE(simBoard.axis(2).motorOffOnError);
}

// The safety monitor's Z lift reads the axis table on its own thread, holding the motion lock:
// the table is read and replaced only while the loader holds that lock too.
TEST_F(MotionLayerTest, TheAxisTableIsReloadedUnderTheMotionLock) {
  struct Case {
    const char* what;
    bool fromReader;  // the configuration window's table, or the file itself
  } cases[] = {{"window's table", true}, {"file", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const machine::AxisTable fromFile = motion.axisTable();
    machine::AxisTable fromWindow = fromFile;
    fromWindow[3].vel = 4.5;
    bool lockFreeForOthers = true;
    motion.setAxisTableReader([&]() -> std::optional<machine::AxisTable> {
      // The monitor's thread, trying the lock while the reload is in progress.
      std::thread monitorThread([&] {
        lockFreeForOthers = lock.try_lock();
        if (lockFreeForOthers) lock.unlock();
      });
      monitorThread.join();
      if (!c.fromReader) return std::nullopt;
      return fromWindow;
    });
    motion.loadMotionParameters();
    EXPECT_FALSE(lockFreeForOthers);
    EXPECT_DOUBLE_EQ(axis(3).vel, c.fromReader ? 4.5 : fromFile[3].vel);
    motion.setAxisTableReader({});
    motion.loadAxisTable();
  }
}

}  // namespace

// A machine that stops under a move ends the move with MotionError instead of letting it pass
// as done: the emergency stop and the power by their own texts, an axis that no longer follows
// (stalled, so that the board flags a position error and switches its motor off, or stalled on
// a move too short for that, which then ends away from its target) by its name. Each clears
// the homed flag: the position can no longer be trusted.
TEST_F(MotionLayerTest, AStoppedMachineEndsTheMoveWithItsReason) {
  const auto& zAxis = axis(3);
  struct Case {
    const char* name;
    std::function<void()> fault;
    std::function<void()> move;
    std::string message;  // the whole text, or its start when it ends with ": "
  };
  const uint64_t next = 1;
  const Case cases[] = {
      {"emergency stop",
       [&] {
         sim.ioCard().changeAtMove(sim::IoCard::Signal::EStop, sim.ioCard().moves() + next, false);
       },
       [&] { motion.Move_XY(5000, 3.0, 2.0, 1); }, machine::kEmergencyStopText},
      {"power off", [&] { card.setPower(false); }, [&] { motion.moveZTo(-0.4); },
       machine::kMotorPowerOffText},
      {"Y stalled", [&] { simBoard.stallAtMove(2, simBoard.moves() + next); },
       [&] { motion.Move_XY(5000, 0.5, 3.0, 1); }, "Y Axis fault: "},
      {"T stalled on a short turn", [&] { simBoard.stallAtMove(4, simBoard.moves() + next); },
       [&] { motion.Move_AXIS(4, 5000, 1.5, axis(4).vel, axis(4).acc, 1); },
       "T Axis fault: stopped 1.5000 degrees away from its target"},
      {"Z stalled in the placing stroke", [&] { simBoard.stallAtMove(3, simBoard.moves() + next); },
       [&] { motion.moveZDown(5000, 0, -1.0, zAxis.vel, zAxis.acc, 1, 0.5, 0.9); },
       "Z Axis fault: "},
      {"X switched off", [&] { motion.motorOff(1); },
       [&] { motion.Move_XYZT(1, 5000, 1, 1, 0, 0, 0, 0, 0, 0, 1); },
       "X Axis fault: the motor is off"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    homed = true;
    c.fault();
    try {
      c.move();
      ADD_FAILURE() << "the move passed as done";
    } catch (const MotionError& e) {
      const std::string text = e.what();
      if (c.message.ends_with(": "))
        EXPECT_TRUE(text.starts_with(c.message)) << text;
      else
        EXPECT_EQ(text, c.message);
    }
    EXPECT_FALSE(homed);
    // Recovered: released, freed, powered, every motor on holding where it stands.
    sim.ioCard().setEStopReleased(true);
    for (int a = 1; a <= 4; ++a) simBoard.setStalled(a, false);
    card.setPower(true);
    for (int a = 1; a <= 4; ++a) motion.motorOnHolding(a);
    homed = true;
    motion.Move_XY(5000, 0, 0, 1);
    EXPECT_NEAR(physical(1), 0, 0.001);
  }
}

// Right after a door pause the safety monitor switches the motors back on from the message
// loop: a move of a homed machine waits for that, handling messages, instead of failing on
// motors that are about to come on. A machine that is not homed gets no motors back.
TEST_F(MotionLayerTest, AMoveAfterADoorPauseWaitsForTheMotors) {
  motion.allMotorsOff();
  int pumps = 0;
  op.onPump([&] {
    if (++pumps == 3)
      for (int a = 1; a <= 4; ++a) motion.motorOnHolding(a);
  });
  homed = true;
  motion.Move_XY(5000, 1.0, 1.5, 1);
  EXPECT_GE(pumps, 3);
  EXPECT_NEAR(physical(1), 1.0, 0.001);
  EXPECT_NEAR(physical(2), 1.5, 0.001);

  motion.allMotorsOff();
  pumps = 0;
  homed = false;
  EXPECT_THROW(motion.Move_XY(5000, 0, 0, 1), MotionError);
  EXPECT_EQ(pumps, 0);
}

// A machine whose axes do not count from the working origin moves nowhere: every move and jog
// refuses before anything moves, and asks for homing; an emergency stop is still named first.
TEST_F(MotionLayerTest, AMachineNotHomedRefusesEveryMove) {
  const auto& zAxis = axis(3);
  const std::function<void()> moves[] = {
      [&] { motion.Move_XY(5000, 1.0, 1.0, 1); },
      [&] { motion.Move_XYZT(1, 5000, 1, 1, 0, 0, 0, 0, 0, 0, 1); },
      [&] { motion.Move_AXIS(4, 5000, 10, axis(4).vel, axis(4).acc, 1); },
      [&] { motion.moveZTo(-0.4); },
      [&] { motion.moveZDown(5000, 0, -1.0, zAxis.vel, zAxis.acc, 1, 0.5, 0.9); },
      [&] { motion.jogMove(1, 2.0, 10, 1, 2000); },
  };
  homed = false;
  const uint64_t before = simBoard.moves();
  for (const auto& move : moves) {
    try {
      move();
      ADD_FAILURE() << "moved";
    } catch (const MotionError& e) {
      EXPECT_STREQ(e.what(), machine::kNotHomedText);
    }
  }
  sim.ioCard().setEStopReleased(false);
  try {
    motion.Move_XY(5000, 1.0, 1.0, 1);
    ADD_FAILURE() << "moved";
  } catch (const MotionError& e) {
    EXPECT_STREQ(e.what(), machine::kEmergencyStopText);
  }
  EXPECT_EQ(simBoard.moves(), before);
}
