#include "machine/devices/safety_monitor.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/hw/scripted_operator.h"
#include "sim/machine.h"

namespace {

using machine::MonitorAction;
using machine::MonitorInputs;
using machine::MonitorState;
using machine::MonitorStep;

TEST(SafetyMonitorTable, Transitions) {
  // Inputs in the order homed, door closed, emergency stop released, power.
  struct Case {
    MonitorState state;
    MonitorInputs in;
    MonitorStep step;
  };
  using S = MonitorState;
  using A = MonitorAction;
  const Case cases[] = {
      {S::Idle, {true, true, true, true}, {S::Running, A::None}},
      {S::Idle, {false, true, true, true}, {S::Idle, A::None}},
      {S::Idle, {true, true, true, false}, {S::Idle, A::None}},      // no power: waits
      {S::Idle, {false, false, true, true}, {S::Tripped, A::Trip}},  // door opened unhomed
      {S::Idle, {true, true, false, true}, {S::Tripped, A::Trip}},
      {S::Running, {true, true, true, true}, {S::Running, A::None}},
      {S::Running, {true, true, true, false}, {S::Running, A::None}},
      {S::Running, {true, false, true, true}, {S::DoorPause, A::MotorsOff}},
      {S::Running, {true, false, false, true}, {S::Idle, A::Trip}},  // stop before door
      {S::Running, {false, true, true, true}, {S::Idle, A::Trip}},
      {S::DoorPause, {true, false, true, true}, {S::DoorPause, A::None}},
      {S::DoorPause, {true, true, true, false}, {S::DoorPause, A::None}},
      {S::DoorPause, {true, true, true, true}, {S::Running, A::MotorsOn}},
      {S::DoorPause, {true, false, false, true}, {S::Idle, A::Trip}},
      {S::DoorPause, {false, true, true, true}, {S::Idle, A::Trip}},
      {S::Tripped, {true, true, true, true}, {S::Running, A::None}},
      {S::Tripped, {false, true, true, true}, {S::Idle, A::None}},
      {S::Tripped, {false, true, true, false}, {S::Tripped, A::None}},
      {S::Tripped, {false, false, true, true}, {S::Tripped, A::None}},
      {S::Tripped, {false, true, false, true}, {S::Tripped, A::None}},
  };
  for (const Case& c : cases) {
    MonitorStep got = machine::monitorTransition(c.state, c.in);
    EXPECT_EQ(got, c.step) << "state " << int(c.state) << " inputs " << c.in.homed
                           << c.in.doorClosed << c.in.eStopReleased << c.in.power << " -> "
                           << int(got.next) << "/" << int(got.action);
  }
}

// The monitor on the simulated machine: homed, powered, motors on, X, Y and T standing at
// distinct places and Z at 0.5 in below its zero.
struct SafetyMonitorTest : ::testing::Test {
  static constexpr double kZScale = 10000;
  platform::hw::VirtualClock clock;
  sim::Machine sim{clock};
  platform::hw::ScriptedOperator op;
  machine::DevicesContext ctx{&clock, &sim.bus(), &op, false};
  machine::IoCard card{ctx};
  machine::MotionBoard board{ctx};
  machine::BoardSafetyMotion motion{ctx, board, kZScale};
  std::atomic<bool> homed{true};
  machine::MotionLock lock;
  machine::TSafetyMonitor monitor{ctx, card, motion, homed, lock};
  sim::MotionBoard& chip = sim.motionBoard();
  sim::IoCard& simCard = sim.ioCard();

  void SetUp() override {
    card.initIoCard();
    card.setPower(true);
    ASSERT_EQ(board.initBoards(), 0);
    ASSERT_EQ(board.addBoard(0x310, 0), 0);
    for (int axis = 1; axis <= 4; ++axis) {
      ASSERT_EQ(board.selectChipAxis(1, axis), 0);
      ASSERT_EQ(board.holdPosition(), 0);
    }
    chip.placeAxis(1, 1000);
    chip.placeAxis(2, 2000);
    chip.placeAxis(3, -5000);
    chip.placeAxis(4, 4000);
  }
  bool motorsOn(bool on) {
    for (int axis = 1; axis <= 4; ++axis)
      if (chip.axis(axis).motorOn != on) return false;
    return true;
  }
};

TEST_F(SafetyMonitorTest, DoorPauseSwitchesMotorsOffAndBackOnWithZLifted) {
  monitor.pass();
  ASSERT_EQ(monitor.state(), MonitorState::Running);
  ASSERT_TRUE(motorsOn(true));

  simCard.setDoorClosed(false);
  monitor.pass();
  EXPECT_EQ(monitor.state(), MonitorState::DoorPause);
  EXPECT_TRUE(motorsOn(false));
  EXPECT_TRUE(card.powerIsOn());
  monitor.pass();
  EXPECT_EQ(monitor.state(), MonitorState::DoorPause);

  simCard.setDoorClosed(true);
  monitor.pass();
  EXPECT_EQ(monitor.state(), MonitorState::Running);
  EXPECT_TRUE(motorsOn(true));
  EXPECT_EQ(chip.axis(3).actual, 0);
  EXPECT_EQ(chip.axis(1).actual, 1000);  // the others hold where they stood
  EXPECT_TRUE(homed.load());
}

TEST_F(SafetyMonitorTest, EmergencyStopTripsPowerAndClearsHomed) {
  monitor.pass();
  ASSERT_EQ(monitor.state(), MonitorState::Running);
  simCard.setEStopReleased(false);
  monitor.pass();
  EXPECT_EQ(monitor.state(), MonitorState::Idle);
  EXPECT_FALSE(homed.load());
  EXPECT_FALSE(card.powerIsOn());
  EXPECT_TRUE(motorsOn(false));
  // Released again: the power stays off until someone switches it on, and running needs
  // a new homing.
  simCard.setEStopReleased(true);
  monitor.pass();
  EXPECT_EQ(monitor.state(), MonitorState::Idle);
  card.setPower(true);
  monitor.pass();
  EXPECT_EQ(monitor.state(), MonitorState::Idle);
  homed = true;
  monitor.pass();
  EXPECT_EQ(monitor.state(), MonitorState::Running);
}

TEST_F(SafetyMonitorTest, DoorOpenedBeforeHomingTripsThePower) {
  homed = false;
  monitor.pass();
  ASSERT_EQ(monitor.state(), MonitorState::Idle);
  simCard.setDoorClosed(false);
  monitor.pass();
  EXPECT_EQ(monitor.state(), MonitorState::Tripped);
  EXPECT_FALSE(card.powerIsOn());
  simCard.setDoorClosed(true);
  card.setPower(true);
  monitor.pass();
  EXPECT_EQ(monitor.state(), MonitorState::Idle);
}

TEST_F(SafetyMonitorTest, OfflineTheMonitorStillReadsButWritesNothing) {
  monitor.pass();
  ctx.offline = true;
  const uint64_t writes = simCard.writes();
  const uint64_t transactions = chip.transactions();
  simCard.setEStopReleased(false);
  monitor.pass();
  EXPECT_EQ(monitor.state(), MonitorState::Idle);
  EXPECT_FALSE(homed.load());
  EXPECT_EQ(simCard.writes(), writes);
  EXPECT_EQ(chip.transactions(), transactions);
}

// The worker advances only while the user-interface thread pumps, and ends cleanly both
// while that thread still takes calls and after it stopped.
TEST_F(SafetyMonitorTest, WorkerFollowsThePumpAndStops) {
  monitor.resume();
  monitor.resume();  // no effect while running
  auto pumpUntil = [&](MonitorState s) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (monitor.state() != s && std::chrono::steady_clock::now() < deadline)
      op.processMessages();
    return monitor.state() == s;
  };
  ASSERT_TRUE(pumpUntil(MonitorState::Running));
  simCard.setDoorClosed(false);
  ASSERT_TRUE(pumpUntil(MonitorState::DoorPause));
  EXPECT_TRUE(motorsOn(false));
  simCard.setDoorClosed(true);
  ASSERT_TRUE(pumpUntil(MonitorState::Running));
  monitor.stop();
  EXPECT_FALSE(monitor.isRunning());

  monitor.resume();
  op.processMessages();
  op.stopCalls();
  monitor.stop();
  EXPECT_FALSE(monitor.isRunning());
}

// The monitor's board sequences and the user-interface thread's run side by side for
// thousands of transactions: the board must never see a command inside another
// transaction, and every position read must come from the axis its sequence selected.
TEST_F(SafetyMonitorTest, MonitorAndUserInterfaceNeverInterleave) {
  chip.placeAxis(3, 0);  // the Z lift then moves nothing, so every position stays put
  const int32_t expected[5] = {0, 1000, 2000, 0, 4000};
  monitor.resume();
  const uint64_t start = chip.transactions();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int wrongAxis = 0, failed = 0, pauses = 0;
  MonitorState seen = monitor.state();
  for (int i = 0; chip.transactions() - start < 40000 || pauses < 20; ++i) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no progress";
    const int axis = 1 + i % 4;
    {
      std::lock_guard guard(lock);
      if (board.selectChipAxis(1, axis) != 0) ++failed;
      machine::BoardValue<int32_t> p = board.readActualPosition();
      if (!p.ok())
        ++failed;
      else if (p.value != expected[axis])
        ++wrongAxis;
      if (!board.motionComplete().ok()) ++failed;
    }
    op.processMessages();  // lets the monitor make its next pass while this thread goes on
    MonitorState now = monitor.state();
    if (now != seen) {
      if (now == MonitorState::DoorPause) ++pauses;
      seen = now;
      // Open the door once running, close it once paused.
      simCard.setDoorClosed(now != MonitorState::Running);
    }
  }
  monitor.stop();
  EXPECT_EQ(chip.interleavedCommands(), 0u);
  EXPECT_EQ(chip.protocolErrors(), 0u);
  EXPECT_EQ(wrongAxis, 0);
  EXPECT_EQ(failed, 0);
}

}  // namespace
