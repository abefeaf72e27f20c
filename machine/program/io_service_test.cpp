/*
 * Drives IoService through an IoCard driver wired to a simulated machine, so a test presses a
 * button with toggle and then checks the output bytes the simulated card received and the text the
 * read-outs give. Each test builds its own context, card and service on the fixture's clock, bus
 * and operator. The online tests call initIoCard before they rely on the outputs; the offline test
 * leaves it out and counts writes instead.
 */
#include "machine/program/io_service.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/hw/clock.h"
#include "platform/hw/scripted_operator.h"
#include "sim/io_card.h"
#include "sim/machine.h"

namespace machine {
namespace {

using Output = IoService::Output;

struct IoServiceTest : ::testing::Test {
  platform::hw::VirtualClock clock;
  // Takes the clock above by reference, so the clock must stay declared before it; simCard in turn
  // refers into this machine.
  sim::Machine simMachine{clock};
  sim::IoCard& simCard = simMachine.ioCard();
  platform::hw::ScriptedOperator op;

  // A label the service does not give reads as an empty string through the map's operator[], so a
  // misspelt label fails the comparison instead of throwing.
  std::map<std::string, std::string> readOuts(IoService& s) {
    std::map<std::string, std::string> m;
    for (const auto& r : s.readOuts()) m[r.label] = r.value;
    return m;
  }
};

TEST_F(IoServiceTest, EachButtonInvertsItsBitAndTheReadOutFollows) {
  DevicesContext ctx{&clock, &simMachine.bus(), &op, false};
  IoCard card(ctx);
  card.initIoCard();
  IoService s(card, 1);
  struct Case {
    Output output;
    const char* label;
    int port;  // 0 A, 1 B
    // Power drives two bits, 0x05 being bits 0 and 2, so the check compares the masked byte with
    // the whole mask: one bit alone would not pass.
    uint8_t mask;
  };
  const Case cases[] = {
      {Output::Power, "Power Control:", 0, 0x05},  {Output::Vacuum1, "Vacuum 1:", 1, 0x20},
      {Output::Vacuum2, "Vaccum 2:", 1, 0x40},     {Output::Blow1, "Blow 1:", 0, 0x40},
      {Output::Blow2, "Blow 2:", 0, 0x80},         {Output::RedGreenLight, "Red/Green Light:", 1, 0x02},
      {Output::YellowLight, "Yellow Light:", 1, 0x04}, {Output::GlueVacuum, "Glue Vacuum:", 1, 0x10},
      {Output::GluePressure, "Glue Pressure:", 1, 0x08},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    card.initIoCard();
    EXPECT_EQ(readOuts(s)[c.label], "OFF");
    s.toggle(c.output);
    EXPECT_EQ((c.port == 0 ? simCard.outputA() : simCard.outputB()) & c.mask, c.mask);
    EXPECT_EQ(readOuts(s)[c.label], "ON ");
    s.toggle(c.output);
    // Looks at both whole ports and not only at the mask, so a stray bit left set by the button
    // fails too.
    EXPECT_EQ(simCard.outputA() | simCard.outputB(), 0);
    EXPECT_EQ(readOuts(s)[c.label], "OFF");
  }
}

TEST_F(IoServiceTest, CameraButtonSwitchesBetweenTheTwoChannels) {
  DevicesContext ctx{&clock, &simMachine.bus(), &op, false};
  IoCard card(ctx);
  card.initIoCard();
  card.setCamera(0);
  IoService s(card, 1);
  EXPECT_EQ(readOuts(s)["Camera:"], "Fiducial");
  s.toggle(Output::Camera);
  EXPECT_EQ(readOuts(s)["Camera:"], "Component ");
  s.toggle(Output::Camera);
  EXPECT_EQ(readOuts(s)["Camera:"], "Fiducial");

  // Without a fine-pitch camera both branches select channel 0: the fiducial camera.
  IoService single(card, 0);
  single.toggle(Output::Camera);
  EXPECT_EQ(readOuts(single)["Camera:"], "Fiducial");
}

TEST_F(IoServiceTest, InputsFollowDoorEmergencyStopMotorPowerAndVacuum) {
  DevicesContext ctx{&clock, &simMachine.bus(), &op, false};
  IoCard card(ctx);
  card.initIoCard();
  IoService s(card, 1);
  auto m = readOuts(s);
  EXPECT_EQ(m["Doorr:"], "CLOSE ");
  EXPECT_EQ(m["Emergency Stop:"], "OFF ");
  EXPECT_EQ(m["Motor Power:"], "OFF");
  EXPECT_EQ(m["Vacuum Sensor:"], "OFF ");

  card.setPower(true);
  simCard.setPartOnNozzle(true);
  card.setVacuum1(true);
  m = readOuts(s);
  EXPECT_EQ(m["Motor Power:"], "ON ");
  EXPECT_EQ(m["Vacuum Sensor:"], "ON");

  // The power output is not switched off here; Motor Power has to fall to OFF through the door and
  // the emergency stop.
  simCard.setDoorClosed(false);
  simCard.setEStopReleased(false);
  m = readOuts(s);
  EXPECT_EQ(m["Doorr:"], "OPEN");
  EXPECT_EQ(m["Emergency Stop:"], "ON");
  EXPECT_EQ(m["Motor Power:"], "OFF");
}

TEST_F(IoServiceTest, OfflineNothingIsWrittenAndInputsAreStillRead) {
  DevicesContext ctx{&clock, &simMachine.bus(), &op, true};
  IoCard card(ctx);
  IoService s(card, 1);
  const uint64_t before = simCard.writes();
  for (Output o : {Output::Power, Output::Vacuum1, Output::Blow2, Output::Camera}) s.toggle(o);
  EXPECT_EQ(simCard.writes(), before);
  simCard.setDoorClosed(false);
  EXPECT_EQ(readOuts(s)["Doorr:"], "OPEN");
  EXPECT_EQ(s.readOuts().size(), 14u);
}

}  // namespace
}  // namespace machine
