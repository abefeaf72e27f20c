/*
 * Drives the I/O card driver against a simulated card and compares the simulated output latches
 * with what the driver wrote and reads back. Operator boxes are answered from a script, so the
 * emergency stop wait runs without a person. Each test starts with the card's mode set and its
 * outputs at 0. The last test uses two real threads to check the lock around the read-modify-write
 * of a port.
 */
#include "machine/devices/io_card.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/hw/scripted_operator.h"
#include "sim/machine.h"

namespace {

using platform::hw::Answer;

struct IoCardTest : ::testing::Test {
  platform::hw::VirtualClock clock;
  sim::Machine sim{clock};
  platform::hw::ScriptedOperator op;
  // The card keeps a reference to this context, so a test goes offline by changing `ctx.offline`
  // afterwards. It is declared before `card` and therefore outlives it.
  machine::DevicesContext ctx{&clock, &sim.bus(), &op, false};
  machine::IoCard card{ctx};
  sim::IoCard& simCard = sim.ioCard();

  void SetUp() override { card.initIoCard(); }
};

TEST_F(IoCardTest, EachOutputDrivesItsBit) {
  struct Case {
    const char* name;
    void (machine::IoCard::*set)(bool);
    int (machine::IoCard::*get)();
    int port;
    uint8_t mask;
  };
  const Case cases[] = {
      {"blow 1", &machine::IoCard::setBlow1, &machine::IoCard::blow1IsOn, 0, 0x40},
      {"blow 2", &machine::IoCard::setBlow2, &machine::IoCard::blow2IsOn, 0, 0x80},
      {"red/green", &machine::IoCard::setRedGreenLight, &machine::IoCard::redGreenLightIsOn, 1,
       0x02},
      {"yellow", &machine::IoCard::setYellowLight, &machine::IoCard::yellowLightIsOn, 1, 0x04},
      {"glue pressure", &machine::IoCard::setGluePressure, &machine::IoCard::gluePressureIsOn, 1,
       0x08},
      {"glue vacuum", &machine::IoCard::setGlueVacuum, &machine::IoCard::glueVacuumIsOn, 1, 0x10},
      {"vacuum 1", &machine::IoCard::setVacuum1, &machine::IoCard::vacuum1IsOn, 1, 0x20},
      {"vacuum 2", &machine::IoCard::setVacuum2, &machine::IoCard::vacuum2IsOn, 1, 0x40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears both ports, because the checks below compare whole port bytes with the one mask.
    card.initIoCard();
    (card.*c.set)(true);
    EXPECT_EQ(c.port == 0 ? simCard.outputA() : simCard.outputB(), c.mask);
    EXPECT_EQ(simCard.outputA() | simCard.outputB(), c.mask);  // nothing else moved
    EXPECT_EQ((card.*c.get)(), 1);
    (card.*c.set)(false);
    EXPECT_EQ(simCard.outputA() | simCard.outputB(), 0);
    EXPECT_EQ((card.*c.get)(), 0);
  }
}

TEST_F(IoCardTest, PowerPatternAndCameraSelect) {
  card.setPower(true);
  EXPECT_EQ(simCard.outputA() & 0x0F, 0x05);
  EXPECT_TRUE(card.powerIsOn());
  EXPECT_EQ(card.motorPowerOn(), 1);
  card.setBlow1(true);
  card.setBlow2(true);
  // powerIsOn looks at the low four bits only, so the blow outputs in the high half do not disturb
  // it.
  EXPECT_TRUE(card.powerIsOn());
  EXPECT_EQ(card.blow2IsOn(), 1);
  // 0x05 for the power pattern, 0x40 for blow 1 and 0x80 for blow 2.
  EXPECT_EQ(simCard.outputA(), 0xC5);

  sim.bus().outByte(0x300, 0x0F);  // every power bit set is not "on"
  EXPECT_FALSE(card.powerIsOn());
  // Bits 1 and 3, set by the raw write above, must go as well: setPower writes all four bits in
  // both directions.
  card.setPower(false);
  EXPECT_EQ(simCard.outputA() & 0x0F, 0);

  // The bit is the comparison `channel != 1`, so 2 and -1 give 1 just as 0 does.
  const std::pair<int, int> camera[] = {{0, 1}, {1, 0}, {2, 1}, {-1, 1}};
  for (auto [channel, bit] : camera) {
    card.setCamera(channel);
    EXPECT_EQ(card.cameraSelectBit(), bit) << channel;
  }
}

TEST_F(IoCardTest, InputsReadTheMachine) {
  simCard.setDoorClosed(false);
  simCard.setEStopReleased(true);
  EXPECT_EQ(card.doorClosed(), 0);
  EXPECT_EQ(card.eStopReleased(), 1);
  EXPECT_EQ(card.vacuumSensorOff(), 1);
  // The sensor input is inverted: with a part on the nozzle and vacuum 1 on it reads 0.
  simCard.setPartOnNozzle(true);
  card.setVacuum1(true);
  EXPECT_EQ(card.vacuumSensorOff(), 0);
  EXPECT_THROW(card.readIoBit(3, 0), std::out_of_range);
  // The range is checked before the offline flag, so a wrong bit throws in both modes.
  EXPECT_THROW(card.writeIoBit(0, 8, true), std::out_of_range);
}

TEST_F(IoCardTest, OfflineWritesNothingButStillReads) {
  // Switched on while still online, so that a later write of the mode or of the power pattern
  // would show.
  card.setPower(true);
  ctx.offline = true;
  const uint64_t writes = simCard.writes();
  card.initIoCard();
  card.setPower(false);
  card.setCamera(1);
  card.setBlow1(true);
  card.setBlow2(true);
  card.setRedGreenLight(true);
  card.setYellowLight(true);
  card.setGluePressure(true);
  card.setGlueVacuum(true);
  card.setVacuum1(true);
  card.setVacuum2(true);
  card.writeIoBit(1, 7, true);
  simCard.setEStopReleased(false);
  EXPECT_EQ(card.waitEStopRelease(), 0);  // no box, no card access
  EXPECT_EQ(simCard.writes(), writes);
  EXPECT_TRUE(card.powerIsOn());
  // The input changed after going offline, so this value comes from the card and not from an
  // earlier read.
  EXPECT_EQ(card.eStopReleased(), 0);
  EXPECT_TRUE(op.satisfied());
}

TEST_F(IoCardTest, EmergencyStopWait) {
  const std::string box =
      "Emergency Stop Switch is pressed, Release the switch, then press reset button.";
  simCard.setEStopReleased(false);
  // OK with the switch still pressed asks again; released, the power comes on.
  op.expect(box, Answer::Ok);
  // The side effect releases the switch as part of this answer, so the next look at the input ends
  // the loop.
  op.expect(
      {.text = box, .answer = Answer::Ok, .sideEffect = [&] { simCard.setEStopReleased(true); }});
  EXPECT_EQ(card.waitEStopRelease(), 0);
  EXPECT_TRUE(card.powerIsOn());
  EXPECT_TRUE(op.satisfied());

  simCard.setEStopReleased(false);
  op.expect(box, Answer::Cancel);
  // Vacuum 1 is off here, so the mode is set first and clears the outputs; the refusal then writes
  // the power pattern off and returns 1.
  EXPECT_EQ(card.waitEStopRelease(), 1);
  EXPECT_FALSE(card.powerIsOn());
  EXPECT_TRUE(op.satisfied());

  simCard.setEStopReleased(true);
  EXPECT_EQ(card.waitEStopRelease(), 0);  // released: no box at all
  EXPECT_TRUE(card.powerIsOn());

  // A part held through the stop stays held: the vacuum is not cleared with the card's mode.
  card.setVacuum1(true);
  // Power goes off by hand, so that finding it on below is the work of waitEStopRelease.
  card.setPower(false);
  EXPECT_EQ(card.waitEStopRelease(), 0);
  EXPECT_EQ(card.vacuum1IsOn(), 1);
  EXPECT_TRUE(card.powerIsOn());
}

// Two threads change different bits of one port: a bit that one thread set must never be
// lost to the other's read-modify-write.
TEST_F(IoCardTest, OutputChangesAreIndivisibleBetweenThreads) {
  std::atomic<int> lost{0};
  // Each thread reads back only the bit it owns. Any value other than 1 right after setting it can
  // come only from the other thread writing back an old copy of the port.
  auto worker = [&](void (machine::IoCard::*set)(bool), int (machine::IoCard::*get)()) {
    for (int i = 0; i < 5000; ++i) {
      (card.*set)(true);
      if ((card.*get)() != 1) ++lost;
      (card.*set)(false);
    }
  };
  // Both signals are on port B, bit 2 here and bit 1 in the other thread, so every change rewrites
  // the other's bit.
  std::thread a(worker, &machine::IoCard::setYellowLight, &machine::IoCard::yellowLightIsOn);
  std::thread b(worker, &machine::IoCard::setRedGreenLight, &machine::IoCard::redGreenLightIsOn);
  a.join();
  b.join();
  EXPECT_EQ(lost.load(), 0);
}

}  // namespace
