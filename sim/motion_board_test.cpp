#include "sim/motion_board.h"

#include <gtest/gtest.h>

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

}  // namespace
