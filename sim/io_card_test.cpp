#include "sim/io_card.h"

#include <gtest/gtest.h>

namespace {

using Signal = sim::IoCard::Signal;

struct SimIoCard : ::testing::Test {
  platform::hw::VirtualClock clock;
  sim::IoCard card{clock};
  uint8_t portC() { return card.readByte(2); }
};

TEST_F(SimIoCard, BehavesLikeAn8255ConfiguredBy0x89) {
  // Out of reset every port is an input: nothing is driven, no power.
  EXPECT_EQ(card.readByte(0), 0xFF);
  EXPECT_FALSE(card.motorPower());

  card.writeByte(0, 0x25);
  card.writeByte(3, 0x89);  // the mode set clears the latches
  EXPECT_EQ(card.readByte(0), 0x00);
  EXPECT_EQ(card.readByte(1), 0x00);
  EXPECT_EQ(card.controlWord(), 0x89);

  card.writeByte(0, 0xA5);
  card.writeByte(1, 0x42);
  EXPECT_EQ(card.readByte(0), 0xA5);
  EXPECT_EQ(card.readByte(1), 0x42);
  EXPECT_TRUE(card.powerPatternOn());
  EXPECT_EQ(portC() & 0x0F, 0x0F);  // no vacuum, motor power, door closed, stop released

  card.writeByte(0, 0x0F);  // not the power pattern
  EXPECT_EQ(portC() & 0x02, 0);
}

TEST_F(SimIoCard, InputsFollowTheMachine) {
  card.writeByte(3, 0x89);
  card.writeByte(0, 0x05);
  struct Case {
    bool door, released, part, vacuumOn;
    uint8_t c;
  };
  const Case cases[] = {
      {true, true, false, false, 0x0F},  {false, true, false, false, 0x0B},
      {true, false, false, false, 0x05},  // a pressed stop also cuts motor power
      {true, true, true, false, 0x0F},    // a part without vacuum is not sensed
      {true, true, true, true, 0x0E},     // vacuum on a held part: C0 clear
      {true, true, false, true, 0x0F},
  };
  for (const Case& c : cases) {
    card.setDoorClosed(c.door);
    card.setEStopReleased(c.released);
    card.setPartOnNozzle(c.part);
    card.writeByte(1, c.vacuumOn ? 0x20 : 0x00);
    EXPECT_EQ(portC() & 0x0F, c.c) << c.door << c.released << c.part << c.vacuumOn;
  }
  card.setVacuumModel([](uint8_t, uint8_t) { return true; });
  EXPECT_EQ(portC() & 0x01, 0);
}

TEST_F(SimIoCard, ScheduledChangesHappenAtTheirTimeOrMove) {
  card.changeAtTime(Signal::Door, 100, false);
  card.changeAtMove(Signal::EStop, 2, false);
  clock.sleep(99);
  EXPECT_TRUE(card.doorClosed());
  clock.sleep(1);
  EXPECT_FALSE(card.doorClosed());
  card.noteMove();
  EXPECT_TRUE(card.eStopReleased());
  card.noteMove();
  EXPECT_FALSE(card.eStopReleased());
}

}  // namespace
