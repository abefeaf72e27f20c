#include "sim/motion_board.h"

#include <gtest/gtest.h>

#include "sim/machine.h"

#include <vector>

namespace {

// Drives the board byte by byte as a host would, to test the protocol itself.
struct SimMotionBoard : ::testing::Test {
  platform::hw::VirtualClock clock;
  sim::MotionBoard board{clock};

  // Sends `code` with `send` (in sending order), reads `replyWords`; returns the checksum.
  uint16_t transaction(uint8_t code, std::vector<uint16_t> send, int replyWords,
                       std::vector<uint16_t>* reply = nullptr) {
    board.writeByte(1, code);
    for (uint16_t w : send) {
      board.writeByte(0, uint8_t(w >> 8));
      board.writeByte(0, uint8_t(w & 0xFF));
    }
    for (int i = 0; i < replyWords; ++i) {
      uint16_t hi = board.readByte(0), lo = board.readByte(0);
      if (reply) reply->push_back(uint16_t(hi << 8 | lo));
    }
    uint16_t hi = board.readByte(0), lo = board.readByte(0);
    return uint16_t(hi << 8 | lo);
  }
};

TEST_F(SimMotionBoard, ChecksumCoversCodeAndEveryWord) {
  EXPECT_EQ(transaction(16, {0x1234, 0x5678}, 0), uint16_t(16 + 0x1234 + 0x5678));
  EXPECT_EQ(board.lastTransaction().received, (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78}));
  std::vector<uint16_t> reply;
  EXPECT_EQ(transaction(108, {}, 1, &reply), uint16_t(108 + reply[0]));
  EXPECT_EQ(board.transactions(), 2u);
  EXPECT_EQ(board.interleavedCommands(), 0u);
  EXPECT_EQ(board.protocolErrors(), 0u);
}

TEST_F(SimMotionBoard, FlagsACommandInsideAnotherTransaction) {
  board.writeByte(1, 55);  // actual position: four bytes and a checksum due
  board.readByte(0);
  board.writeByte(1, 49);
  EXPECT_EQ(board.interleavedCommands(), 1u);
  board.readByte(0);  // the status reply goes on normally
  board.readByte(0);
  board.readByte(0);
  board.readByte(0);
  EXPECT_EQ(board.interleavedCommands(), 1u);
  board.readByte(0);  // nothing due
  board.writeByte(0, 1);
  EXPECT_EQ(board.protocolErrors(), 2u);
}

TEST_F(SimMotionBoard, ReadyFaults) {
  EXPECT_EQ(board.readByte(2) & 1, 1);
  board.setBusyPolls(3);
  board.writeByte(1, 26);
  EXPECT_EQ(board.readByte(2) & 1, 0);
  EXPECT_EQ(board.readByte(2) & 1, 0);
  EXPECT_EQ(board.readByte(2) & 1, 0);
  EXPECT_EQ(board.readByte(2) & 1, 1);
  board.setNeverReady(true);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(board.readByte(2) & 1, 0);
}

TEST_F(SimMotionBoard, BadChecksumFaultCorruptsTheGivenReplies) {
  board.setBadChecksums(1);
  EXPECT_NE(transaction(26, {}, 0), 26);
  EXPECT_EQ(transaction(26, {}, 0), 26);
}

TEST_F(SimMotionBoard, AuxiliaryRegistersReportTheHomeSwitch) {
  board.setMechanics(2, {.homeLow = -10, .homeHigh = 10, .indexPitch = 0, .indexPhase = 0});
  board.writeByte(4, 6);  // bank 0, register 6: axis 2's switch
  EXPECT_EQ(board.readByte(5) & 1, 1);
  board.placeAxis(2, 50);
  EXPECT_EQ(board.readByte(5) & 1, 0);
  board.writeByte(5, 5);  // arm the home input
  EXPECT_TRUE(board.axis(2).homeArmed);
  EXPECT_FALSE(board.axis(1).homeArmed);
}

// --- mechanics ---

struct SimMechanics : SimMotionBoard {
  void write32(uint8_t code, int32_t v) {
    transaction(code, {uint16_t(uint32_t(v) >> 16), uint16_t(uint32_t(v) & 0xFFFF)}, 0);
  }
  void write16(uint8_t code, uint16_t v) { transaction(code, {v}, 0); }
  // Axis 1, motor on, a trapezoid to `target` at `v` counts per sample and `a` per sample
  // squared.
  void trapezoid(int32_t target, double v, double a) {
    transaction(1, {}, 1);
    transaction(67, {}, 0);
    transaction(9, {}, 0);
    write32(16, target);
    write32(17, int32_t(v * 65536));
    write32(18, int32_t(a * 65536));
    transaction(26, {}, 0);
  }
};

TEST_F(SimMechanics, AProfileIntoAHardStopStallsThere) {
  sim::AxisMechanics m;
  m.lowStop = -1000;
  m.highStop = 1000;
  board.setMechanics(1, m);
  transaction(1, {}, 1);
  write16(41, 500);        // error limit
  transaction(69, {}, 0);  // motor off when it is exceeded
  trapezoid(5000, 10, 1);
  clock.sleep(2000);
  EXPECT_DOUBLE_EQ(board.axis(1).position, 1000);
  EXPECT_TRUE(board.axis(1).status & (1u << 4));
  EXPECT_FALSE(board.axis(1).motorOn);
}

TEST_F(SimMechanics, SettlingErrorUntilTheIntegralGainIsHighEnough) {
  sim::AxisMechanics m;
  m.settleError = 30;
  m.settleKi = 150;
  board.setMechanics(1, m);
  trapezoid(2000, 10, 1);
  clock.sleep(1000);
  EXPECT_DOUBLE_EQ(board.axis(1).position, 2030);
  write16(38, 149);
  clock.sleep(100);
  EXPECT_DOUBLE_EQ(board.axis(1).position, 2030);
  write16(38, 150);
  clock.sleep(100);
  EXPECT_DOUBLE_EQ(board.axis(1).position, 2000);
}

TEST_F(SimMechanics, VelocityZeroBringsAPositionProfileToRest) {
  trapezoid(1000000, 20, 0.1);
  clock.sleep(200);
  const double atStop = board.axis(1).position;
  write32(17, 0);
  transaction(26, {}, 0);
  clock.sleep(1000);
  const double rest = board.axis(1).position;
  EXPECT_GT(rest, atStop + 100);  // decelerated, not frozen
  EXPECT_FALSE(board.axis(1).moving);
  EXPECT_TRUE(board.axis(1).status & 1u);
  clock.sleep(1000);
  EXPECT_DOUBLE_EQ(board.axis(1).position, rest);
}

TEST_F(SimMechanics, StopCommandDeceleratesAnSCurveWithItsOwnAcceleration) {
  transaction(1, {}, 1);
  transaction(67, {}, 0);
  transaction(11, {}, 0);
  write32(16, 10000000);
  write32(17, 20 * 65536);
  write16(21, 655);   // 0.01 counts per sample squared
  write32(19, 4295);  // 1e-6 per sample cubed
  transaction(26, {}, 0);
  clock.sleep(2000);
  transaction(78, {}, 0);
  transaction(26, {}, 0);
  clock.sleep(5000);
  EXPECT_FALSE(board.axis(1).moving);
  const double rest = board.axis(1).position;
  clock.sleep(1000);
  EXPECT_DOUBLE_EQ(board.axis(1).position, rest);
}

// The board keeps a loaded profile until another replaces it: after a stop an update starts the
// old one again, towards its old target. Only a profile loaded to go nowhere (its target where the
// axis stands, velocity 0) keeps an update from moving the axis.
TEST_F(SimMechanics, AnUpdateAfterAStopStartsTheLoadedProfileAgain) {
  auto stopAndRest = [&] {
    transaction(78, {}, 0);
    transaction(26, {}, 0);
    clock.sleep(2000);
    EXPECT_FALSE(board.axis(1).moving);
    return board.axis(1).position;
  };
  trapezoid(1000000, 20, 0.1);
  clock.sleep(200);
  const double stopped = stopAndRest();
  EXPECT_LT(stopped, 100000);
  transaction(26, {}, 0);  // a filter load's update, say
  clock.sleep(200);
  EXPECT_GT(board.axis(1).position, stopped + 1000);
  const double again = stopAndRest();
  std::vector<uint16_t> at;
  transaction(55, {}, 2, &at);
  write32(16, int32_t(uint32_t(at[0]) << 16 | at[1]));
  write32(17, 0);
  transaction(26, {}, 0);
  transaction(1, {}, 1);
  write16(91, 0x0F);  // an update of all axes
  clock.sleep(2000);
  EXPECT_DOUBLE_EQ(board.axis(1).position, again);
}

// A board that stops answering still runs its axes on their profiles; cutting the amplifiers'
// power stops them where they are at that moment, even when nothing has asked the board where
// its axes stand in between.
TEST(SimMachine, ASilentBoardsAxesRunOnUntilThePowerIsCut) {
  platform::hw::VirtualClock clock;
  sim::Machine machine{clock};
  sim::IoCard& card = machine.ioCard();
  sim::MotionBoard& board = machine.motionBoard();
  card.writeByte(3, 0x89);
  card.writeByte(0, 0x05);  // power on
  ASSERT_TRUE(card.motorPower());
  auto send = [&](uint8_t code, std::vector<uint16_t> words) {
    board.writeByte(1, code);
    for (uint16_t w : words) {
      board.writeByte(0, uint8_t(w >> 8));
      board.writeByte(0, uint8_t(w & 0xFF));
    }
    board.readByte(0);
    board.readByte(0);
  };
  send(67, {});  // axis 1 is selected from the start
  send(9, {});
  send(16, {0x000F, 0x4240});  // 1000000 counts
  send(17, {20, 0});
  send(18, {0, 0x1999});  // 0.1 counts per sample squared
  send(26, {});
  clock.sleep(100);
  const double before = board.axis(1).position;
  board.setNeverReady(true);
  clock.sleep(500);  // nothing asks the board
  card.writeByte(0, 0x00);  // power off
  const double cut = board.axis(1).position;
  EXPECT_GT(cut, before + 4000);  // it ran on for the half second
  clock.sleep(1000);
  EXPECT_DOUBLE_EQ(board.axis(1).position, cut);
}

TEST_F(SimMechanics, TravelLogNotesEachXYMoveWithTheHeightOfZ) {
  board.placeAxis(3, -40);
  trapezoid(5000, 10, 1);
  clock.sleep(2000);
  trapezoid(5000, 10, 1);  // already there: no move
  const auto log = board.travelLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].axis, 1);
  EXPECT_DOUBLE_EQ(log[0].from, 0);
  EXPECT_DOUBLE_EQ(log[0].to, 5000);
  EXPECT_DOUBLE_EQ(log[0].z, -40);
  board.clearTravelLog();
  EXPECT_TRUE(board.travelLog().empty());
}

TEST_F(SimMechanics, MoveLogNotesEveryStartOnlyWhenAsked) {
  trapezoid(3000, 10, 1);
  clock.sleep(2000);
  EXPECT_TRUE(board.moveLog().empty());
  board.recordMoveStarts(true);
  const uint32_t started = clock.ticks();
  trapezoid(5000, 10, 1);
  clock.sleep(2000);
  trapezoid(5000, 10, 1);  // already there: no move
  // A velocity profile, then a stop: the stop starts nothing.
  transaction(10, {}, 0);
  write32(17, 2 * 65536);
  write32(18, int32_t(-0.5 * 65536));
  transaction(26, {}, 0);
  clock.sleep(100);
  transaction(78, {}, 0);
  transaction(26, {}, 0);
  clock.sleep(1000);
  const auto log = board.moveLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].axis, 1);
  EXPECT_EQ(log[0].kind, sim::MotionBoard::MoveStart::Kind::Trapezoid);
  EXPECT_DOUBLE_EQ(log[0].from, 3000);
  EXPECT_DOUBLE_EQ(log[0].to, 5000);
  EXPECT_EQ(log[0].ticks, started);
  EXPECT_EQ(log[1].kind, sim::MotionBoard::MoveStart::Kind::Velocity);
  EXPECT_DOUBLE_EQ(log[1].from, 5000);
  EXPECT_EQ(log[1].ticks, started + 2000);
  board.clearMoveLog();
  EXPECT_TRUE(board.moveLog().empty());
}

TEST_F(SimMechanics, StandardGeometry) {
  sim::useStandardGeometry(board);
  EXPECT_DOUBLE_EQ(board.axis(1).units, 5.0);
  EXPECT_DOUBLE_EQ(board.axis(3).units, -0.5);
  EXPECT_DOUBLE_EQ(board.axis(4).units, 30.0);
  const sim::AxisMechanics x = sim::standardMechanics(1);
  EXPECT_DOUBLE_EQ(x.countsPerUnit, 8000);
  EXPECT_DOUBLE_EQ(x.indexPhase, 12.5 * 8000);
  EXPECT_LT(x.homeLow, x.indexPhase);
  EXPECT_LT(x.indexPhase, x.homeHigh);
  // Past the index the switch stays on up to the end stop.
  EXPECT_DOUBLE_EQ(x.homeHigh, x.highStop);
  EXPECT_LT(sim::standardMechanics(4).lowStop, -1e100);
}

}  // namespace
