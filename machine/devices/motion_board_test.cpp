/*
 * Runs the motion-board driver against a simulated machine on a virtual clock, so that test time
 * passes through the clock's sleep calls and port accesses can be counted. A motion test starts
 * the board, switches the machine power on, enables a motor, loads a profile, applies it and then
 * lets the clock run. Commands go to the selection made last, which motorOn leaves on its axis, so
 * the order of these steps matters. Results are checked both through the driver's reads and
 * directly in the simulated chip.
 */
#include "machine/devices/motion_board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "machine/devices/io_card.h"
#include "platform/hw/scripted_operator.h"
#include "sim/machine.h"

namespace {

using machine::MotionBoard;
namespace cmd = machine::motion_cmd;

// The declaration order matters: the simulator takes the clock, the context points to the clock,
// the bus and the operator, and the driver keeps a reference to the context, so each must be built
// before its user.
struct MotionBoardTest : ::testing::Test {
  platform::hw::VirtualClock clock;
  sim::Machine sim{clock};
  platform::hw::ScriptedOperator op;
  machine::DevicesContext ctx{&clock, &sim.bus(), &op, false};
  MotionBoard board{ctx};
  sim::MotionBoard& chip = sim.motionBoard();

  // An ASSERT here leaves only this helper, not the test that called it. Afterwards board 1 is
  // selected with axis 0, which means all axes until a test selects one.
  void start() {
    ASSERT_EQ(board.initBoards(), 0);
    ASSERT_EQ(board.addBoard(0x310, 0), 0);
  }
  // Machine power on, so the amplifiers drive the axes.
  void powerOn() {
    machine::IoCard card(ctx);
    card.initIoCard();
    card.setPower(true);
  }
  // The axis stays selected, so the profile and read calls that follow in a test go to it without
  // another selection.
  void motorOn(int axis) {
    ASSERT_EQ(board.selectChipAxis(1, axis), 0);
    ASSERT_EQ(board.motorOnCommand(), 0);
  }
  // Polls motionComplete on the selected axis until it reports; returns the ms it took.
  uint32_t waitComplete(uint32_t limitMs = 60000) {
    // The unsigned difference stays right even if the tick counter wraps. On a time-out the result
    // is at least limitMs, and the caller's check of the time has to catch that.
    const uint32_t start = clock.ticks();
    while (clock.ticks() - start < limitMs) {
      // A true result also resets the status bit, so a second call after the same move would not
      // report completion again.
      machine::BoardValue<bool> done = board.motionComplete();
      EXPECT_TRUE(done.ok());
      if (!done.ok() || done.value) break;
      clock.sleep(1);
    }
    return clock.ticks() - start;
  }
};

TEST_F(MotionBoardTest, AddBoardStartsTheBoard) {
  // All bits are set before the board is added, because adding it reads the configuration. The
  // 0x718 expected below therefore shows exactly which bits the driver keeps.
  chip.setConfigWord(0xFFFF);
  start();
  EXPECT_EQ(board.boardCount(), 1);
  EXPECT_EQ(board.currentBoard(), 1);
  EXPECT_EQ(board.currentAxis(), 0);
  // Four set bits, one for each of the axes 1 to 4 that a fan-out visits.
  EXPECT_EQ(board.axisMask(), 0x0F);
  EXPECT_EQ(board.board(1).state, 4);
  EXPECT_EQ(board.boardConfig(), 0x718);
  EXPECT_EQ(chip.outputLatch(), 0x00);
  EXPECT_EQ(chip.lastTransaction().code, 108);
}

// The protocol cases: each sets up the chip and the selection, acts, and states the
// result, whether any port may be touched, and what the chip must have seen.
TEST_F(MotionBoardTest, ProtocolCases) {
  struct Case {
    const char* name;
    std::function<void()> setUp;
    std::function<int()> act;
    int result;
    bool touchesPorts;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"32-bit value goes out most significant byte first", [&] { board.selectChipAxis(1, 1); },
       [&] { return board.write32(cmd::TargetPosition, 0x12345678); }, 0, true,
       [&] {
         sim::MotionBoard::Transaction t = chip.lastTransaction();
         // The value is split into words 0x5678 at index 0 and 0x1234 at index 1, and the words
         // are sent from the highest index down.
         EXPECT_EQ(t.received, (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78}));
         // The command code counts in the sum: 0x10 + 0x1234 + 0x5678 = 0x68BC. The cast keeps it
         // to 16 bits, as the checksum is.
         EXPECT_EQ(t.checksum, uint16_t(16 + 0x1234 + 0x5678));
       }},
      {"32-bit reply arrives most significant word first",
       [&] {
         board.selectChipAxis(1, 2);
         // -2 is 0xFFFFFFFE, whose two words differ. Read in the wrong order they would give
         // 0xFFFEFFFF, which is -65537, so a swap cannot go unnoticed.
         chip.placeAxis(2, -2);
       },
       [&] {
         machine::BoardValue<int32_t> p = board.readActualPosition();
         EXPECT_EQ(p.value, -2);
         return p.code;
       },
       0, true, [] {}},
      {"no ready bit: -1 after 65,536 polls",
       [&] {
         board.selectChipAxis(1, 1);
         chip.setNeverReady(true);
       },
       [&] {
         uint64_t before = sim.bus().accessCount();
         int r = board.command(cmd::Update);
         // Each poll is one port access, so the exact count also shows that no command byte was
         // sent after the polling gave up.
         EXPECT_EQ(sim.bus().accessCount() - before, 65536u);
         return r;
       },
       -1, true, [] {}},
      {"ready after some polls still succeeds",
       [&] {
         board.selectChipAxis(1, 1);
         chip.setBusyPolls(40);
       },
       [&] { return board.readStatus().code; }, 0, true, [] {}},
      {"bad checksum: -2",
       [&] {
         board.selectChipAxis(1, 1);
         // The transfer itself completes here. Only the comparison of the sums fails, which is why
         // the code is -2 and not the time-out's -1.
         chip.setBadChecksums(1);
       },
       [&] { return board.command(cmd::Update); }, -2, true, [] {}},
      {"bad checksum of the board reset is not compared", [&] { chip.setBadChecksums(1); },
       [&] { return board.command(cmd::BoardReset, true); }, 0, true, [] {}},
      {"read addressed to all boards: -1, no port", [&] { board.selectChipAxis(0, 1); },
       [&] { return board.readStatus().code; }, -1, false, [] {}},
      {"read addressed to all axes: -1, no port", [] {},  // addBoard leaves axis 0 selected
       [&] { return board.readActualPosition().code; }, -1, false, [] {}},
      {"axis 0 is refused and keeps the selection", [&] { board.selectChipAxis(1, 3); },
       [&] {
         // Axis 0 can be the state left by addBoard but cannot be asked for. The refusal leaves
         // the stored numbers alone, although commands are blocked until a valid selection.
         int r = board.selectChipAxis(1, 0);
         EXPECT_EQ(board.currentBoard(), 1);
         EXPECT_EQ(board.currentAxis(), 3);
         return r;
       },
       -1, false, [] {}},
      {"after a refused selection no command reaches the axis selected before",
       [&] {
         board.selectChipAxis(1, 3);
         // Only board 1 exists, so this selection is refused on purpose. The stored axis is still
         // 3, and the motor command must not fall back to it.
         board.selectChipAxis(2, 1);
       },
       [&] { return board.motorOnCommand(); }, -1, false,
       [&] { EXPECT_FALSE(chip.axis(3).motorOn); }},
      {"a missing board is refused", [] {}, [&] { return board.selectChipAxis(2, 1); }, -1, false,
       [] {}},
      {"after a refused selection with no axis selected nothing fans out",
       [&] { board.selectChipAxis(2, 1); },  // addBoard leaves axis 0 selected
       [&] {
         // -1 has all bits set, so a single refusal already makes the whole OR -1. That all four
         // calls were refused is shown by the untouched ports.
         return board.motorOnCommand() | board.setProfileMode(machine::ProfileSCurve) |
                board.applyProfile() | board.setBoardOutputs(0x01);
       },
       -1, false,
       [&] {
         for (int axis = 1; axis <= 4; ++axis) EXPECT_FALSE(chip.axis(axis).motorOn) << axis;
       }},
      {"velocity 2^30 is refused", [&] { board.selectChipAxis(1, 1); },
       [&] { return board.loadVelocityProfile(int64_t(1) << 30, 100); }, -1, false, [] {}},
      {"acceleration 2^29 is refused", [&] { board.selectChipAxis(1, 1); },
       [&] { return board.loadVelocityProfile(100, int64_t(1) << 29); }, -1, false, [] {}},
      {"S-curve acceleration beyond one word is refused, not truncated",
       [&] { board.selectChipAxis(1, 1); },
       [&] { return board.loadScurve(1000, 100, 0x10005, 100); }, -1, false, [] {}},
      {"negative jerk is refused", [&] { board.selectChipAxis(1, 1); },
       [&] { return board.loadScurve(1000, 100, 100, -1); }, -1, false, [] {}},
      {"trapezoid acceleration below -2^29 skips only the acceleration",
       [&] { board.selectChipAxis(1, 1); },
       [&] { return board.loadTrapezoid(1000, 100, -(int64_t(1) << 29) - 1); }, -1, true,
       [&] {
         // Position and velocity went, the acceleration did not.
         EXPECT_EQ(chip.lastTransaction().code, 17);
       }},
      {"negative trapezoid velocity is refused", [&] { board.selectChipAxis(1, 1); },
       [&] { return board.loadTrapezoid(1000, -100, 100); }, -1, false, [] {}},
      {"position beyond 2^30 is refused", [&] { board.selectChipAxis(1, 1); },
       [&] { return board.loadTrapezoid(int64_t(1) << 30, 100, 100); }, -1, false, [] {}},
      {"error limit beyond 0x7FFF is refused, not truncated", [&] { board.selectChipAxis(1, 1); },
       [&] { return board.loadErrorLimit(0x18000, true); }, -1, false, [] {}},
      {"error limit and its flag are stored", [&] { board.selectChipAxis(1, 2); },
       [&] { return board.loadErrorLimit(1000, true); }, 0, true,
       [&] {
         EXPECT_EQ(chip.axis(2).errorLimit, 1000);
         EXPECT_TRUE(chip.axis(2).motorOffOnError);
       }},
      {"stop without the board's stop feature sends nothing", [&] { board.selectChipAxis(1, 1); },
       [&] { return board.stopCommand(); }, -1, false, [] {}},
      {"filter fans out over the axes of the mask", [] {},
       [&] { return board.setFilter(11, 12, 13, 14, 15); }, 0, true,
       [&] {
         for (int axis = 1; axis <= 4; ++axis) {
           sim::MotionBoard::AxisView v = chip.axis(axis);
           EXPECT_EQ(v.kp, 11);
           EXPECT_EQ(v.ki, 12);
           EXPECT_EQ(v.kd, 13);
           EXPECT_EQ(v.kvff, 14);
           EXPECT_EQ(v.il, 15);
         }
         // The fan-out steps through axes 1 to 4 and must put the selection back to all axes when
         // it is done.
         EXPECT_EQ(board.currentAxis(), 0);
       }},
      {"a failed status read is not a complete move",
       [&] {
         board.selectChipAxis(1, 1);
         chip.setNeverReady(true);
       },
       [&] {
         machine::BoardValue<bool> done = board.motionComplete();
         EXPECT_FALSE(done.value);
         return done.code;
       },
       -1, true, [] {}},
      {"a failed position read gives no position",
       [&] {
         board.selectChipAxis(1, 1);
         // A position other than 0 is placed first, so the 0 expected below can only be the
         // default of a failed read.
         chip.placeAxis(1, 1234);
         chip.setBadChecksums(-1);
       },
       [&] {
         machine::BoardValue<int32_t> p = board.readActualPosition();
         EXPECT_EQ(p.value, 0);
         return p.code;
       },
       -2, true, [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The chip is put back to normal before start(), because adding the board runs transactions
    // that a fault left by the previous case would break. Since start() runs for each case,
    // initBoards has to empty the table, or the tenth case would find it full.
    chip.setConfigWord(0);
    chip.setNeverReady(false);
    chip.setBusyPolls(0);
    chip.setBadChecksums(0);
    start();
    c.setUp();
    // Counted after setUp, so that the port traffic of the selection is not charged to the call
    // under test.
    const uint64_t before = sim.bus().accessCount();
    EXPECT_EQ(c.act(), c.result);
    if (!c.touchesPorts) {
      EXPECT_EQ(sim.bus().accessCount(), before);
    }
    chip.setNeverReady(false);
    chip.setBadChecksums(0);
    c.check();
  }
  EXPECT_EQ(chip.interleavedCommands(), 0u);
}

TEST_F(MotionBoardTest, BoardTableHoldsNineBoards) {
  EXPECT_EQ(board.selectChipAxis(0, 1), -1);  // no board yet
  EXPECT_EQ(board.command(cmd::Update, true), -1);
  // The table accepts the same base address again; only the number of entries is limited.
  for (int i = 0; i < 9; ++i) ASSERT_EQ(board.addBoard(0x310, 0), 0);
  const uint64_t before = sim.bus().accessCount();
  // Mode 1 differs from the other nine, so the mode 0 read from entry 9 below proves that the
  // refused board did not overwrite the last entry.
  EXPECT_EQ(board.addBoard(0x310, 1), -2);
  EXPECT_EQ(sim.bus().accessCount(), before);
  EXPECT_EQ(board.boardCount(), 9);
  EXPECT_EQ(board.board(9).mode, 0);
}

// Velocity and acceleration are fixed-point numbers with 16 fraction bits: 4 * 65536 is 4 counts
// per sample, and 655 is 655/65536, about 0.01 counts per sample squared.
TEST_F(MotionBoardTest, TrapezoidArrivesInItsTime) {
  start();
  powerOn();
  motorOn(1);
  // 4 counts per sample, 0.01 counts per sample squared: 400 samples to speed (800 counts),
  // 8400 counts at speed (2100 samples), 400 to stop: 2900 samples of 0.4 ms.
  ASSERT_EQ(board.loadTrapezoid(10000, 4 * 65536, 655), 0);
  ASSERT_EQ(board.applyProfile(), 0);
  // Half of the 1160 ms. The profile is symmetric, so half of the time has covered half of the
  // way, 5000 counts.
  clock.sleep(580);
  EXPECT_NEAR(chip.axis(1).actual, 5000, 50);
  EXPECT_FALSE(board.motionComplete().value);
  uint32_t rest = waitComplete();
  EXPECT_NEAR(580 + rest, 1160, 12);  // within 1 %
  EXPECT_EQ(board.readActualPosition().value, 10000);
  EXPECT_EQ(board.isStopped().value, true);
}

TEST_F(MotionBoardTest, SCurveIsSmoothAndArrives) {
  start();
  powerOn();
  motorOn(2);
  // Jerk 0.00125 per sample cubed: 100 samples to full acceleration.
  ASSERT_EQ(board.loadScurve(-20000, 8 * 65536, 0x2000, 5368709), 0);
  // The jerk has 32 fraction bits: 5368709 / 2^32 is 0.00125. Full acceleration is 0x2000 / 65536
  // = 0.125, reached after 0.125 / 0.00125 = 100 samples.
  ASSERT_EQ(board.applyProfile(), 0);
  EXPECT_EQ(chip.axis(2).chipMode, 2);
  double last = 0, lastVelocity = 0, maxStep = 0;
  for (int ms = 0; ms < 5000 && chip.axis(2).moving; ++ms) {
    clock.sleep(1);
    double v = chip.axis(2).velocity;
    // The largest change of velocity within 1 ms is kept and compared at the end with 2.5 * 0.125
    // = 0.3125 counts per sample.
    maxStep = std::max(maxStep, std::fabs(v - lastVelocity));
    EXPECT_LE(chip.axis(2).position, last + 1e-9);  // never backwards
    EXPECT_LE(std::fabs(v), 8.0 + 1e-9);
    last = chip.axis(2).position;
    lastVelocity = v;
  }
  EXPECT_EQ(board.readActualPosition().value, -20000);
  EXPECT_TRUE(board.motionComplete().value);
  // Acceleration limited to 0x2000/65536 per sample: 2.5 samples per ms.
  EXPECT_LE(maxStep, 2.5 * 0x2000 / 65536.0 + 1e-6);
}

TEST_F(MotionBoardTest, VelocityProfileRunsUntilStopped) {
  start();
  powerOn();
  motorOn(3);
  ASSERT_EQ(board.loadVelocityProfile(2 * 65536, -655), 0);  // negative: moves down
  ASSERT_EQ(board.applyProfile(), 0);
  clock.sleep(1000);
  // 1000 ms are 2500 samples: 200 to reach speed (200 counts) and 2300 at 2 counts, about 4800
  // counts down.
  EXPECT_LT(board.readActualPosition().value, -4000);
  EXPECT_FALSE(board.isStopped().value);
  // Braking from 2 counts per sample at 0.01 takes 200 samples, or 80 ms, so the 100 ms below are
  // enough.
  ASSERT_EQ(board.loadVelocityProfile(0, 655), 0);
  ASSERT_EQ(board.applyProfile(), 0);
  clock.sleep(100);
  EXPECT_TRUE(board.isStopped().value);
}

TEST_F(MotionBoardTest, HomeCaptureOnTheIndexInsideTheSwitch) {
  // Index pulses lie at 500 + n * 2000, the switch between 3000 and 6000.
  chip.setMechanics(1, {.homeLow = 3000, .homeHigh = 6000, .indexPitch = 2000, .indexPhase = 500});
  start();
  powerOn();
  motorOn(1);
  EXPECT_FALSE(board.homeSwitchActive().value);
  // The home input and the capture are armed before the axis moves, so that the first pulse inside
  // the switch is not missed.
  ASSERT_EQ(board.armHomeInput(1), 0);
  ASSERT_EQ(board.rearmCapture(), 0);
  ASSERT_EQ(board.loadVelocityProfile(4 * 65536, 6554), 0);
  ASSERT_EQ(board.applyProfile(), 0);
  // Index pulses at 500 and 2500 pass outside the switch; 4500 is the first inside.
  for (int ms = 0; ms < 5000 && !board.homeEvent().value; ++ms) clock.sleep(1);
  EXPECT_TRUE(board.homeSwitchActive().value);
  // The axis covers about 10 counts per ms and has run on by the time the poll sees the event. The
  // exact 4500 shows that the position was latched at the pulse.
  EXPECT_EQ(board.readCapture().value, 4500);
  EXPECT_FALSE(board.homeEvent().value);  // reset when reported
  ASSERT_EQ(board.loadVelocityProfile(0, 65536), 0);
  ASSERT_EQ(board.applyProfile(), 0);
  clock.sleep(10);
  EXPECT_TRUE(board.isStopped().value);
}

TEST_F(MotionBoardTest, HoldPositionMakesTheActualPositionTheTarget) {
  start();
  powerOn();
  motorOn(1);
  ASSERT_EQ(board.loadTrapezoid(100000, 4 * 65536, 655), 0);
  ASSERT_EQ(board.applyProfile(), 0);
  // After 750 samples the axis is at about 2200 of 100000 counts and at full speed, so the old
  // target is still far away.
  clock.sleep(300);
  ASSERT_EQ(board.motorOffCommand(), 0);
  const int32_t stopped = board.readActualPosition().value;
  EXPECT_GT(stopped, 0);
  // Without the new target, switching the motor on would let the axis run on towards 100000. The
  // hold also leaves the motor on, as the next check shows.
  ASSERT_EQ(board.holdPosition(), 0);
  EXPECT_TRUE(board.motorIsOn().value);
  clock.sleep(300);
  EXPECT_EQ(board.readActualPosition().value, stopped);
}

TEST_F(MotionBoardTest, StalledAxisRaisesTheErrorAndSwitchesOff) {
  start();
  powerOn();
  motorOn(4);
  ASSERT_EQ(board.loadErrorLimit(500, true), 0);
  chip.setStalled(4, true);
  ASSERT_EQ(board.loadTrapezoid(10000, 4 * 65536, 655), 0);
  ASSERT_EQ(board.applyProfile(), 0);
  // The commanded position is 500 counts ahead after about 316 samples, or 126 ms, so the limit is
  // passed well within this second.
  clock.sleep(1000);
  EXPECT_EQ(board.readActualPosition().value, 0);
  machine::BoardValue<uint16_t> status = board.readStatus();
  EXPECT_TRUE(status.value & machine::motion_status::Error);
  EXPECT_FALSE(status.value & machine::motion_status::MotorOn);
}

TEST_F(MotionBoardTest, TheMachineAroundTheBoard) {
  // A door scheduled to open at the second move opens when that move starts.
  sim.ioCard().changeAtMove(sim::IoCard::Signal::Door, 2, false);
  start();
  powerOn();
  motorOn(1);
  ASSERT_EQ(board.loadTrapezoid(1000, 4 * 65536, 655), 0);
  ASSERT_EQ(board.applyProfile(), 0);
  waitComplete();
  EXPECT_TRUE(sim.ioCard().doorClosed());
  ASSERT_EQ(board.loadTrapezoid(0, 4 * 65536, 655), 0);
  ASSERT_EQ(board.applyProfile(), 0);
  // No time has passed since the profile was applied, so the door must open at the start of the
  // move and not during it.
  EXPECT_FALSE(sim.ioCard().doorClosed());
  waitComplete();
  // Without amplifier power (emergency stop pressed) the axis does not follow.
  sim.ioCard().setEStopReleased(false);
  ASSERT_EQ(board.loadTrapezoid(1000, 4 * 65536, 655), 0);
  ASSERT_EQ(board.applyProfile(), 0);
  // With power this move would take about 253 ms, so a position still at 0 means that the axis did
  // not follow.
  clock.sleep(1000);
  EXPECT_EQ(board.readActualPosition().value, 0);
}

TEST_F(MotionBoardTest, BoardOutputsAndHomeInputRegisters) {
  start();
  board.selectChipAxis(1, 1);
  ASSERT_EQ(board.setBoardOutputs(3), 0);
  // Mask 3 sets bits 0 and 1, and clearing mask 1 removes bit 0 only, which leaves 2.
  ASSERT_EQ(board.clearBoardOutputs(1), 0);
  EXPECT_EQ(chip.boardOutputs(), 2);
  ASSERT_EQ(board.writeOutputLatch(0x00F0), 0);
  EXPECT_EQ(chip.outputLatch(), 0x0F);
  board.selectChipAxis(1, 4);
  ASSERT_EQ(board.armHomeInput(1), 0);
  EXPECT_TRUE(chip.axis(4).homeArmed);
  ASSERT_EQ(board.armHomeInput(0), 0);
  EXPECT_FALSE(chip.axis(4).homeArmed);
}

}  // namespace
