/*
 * Runs the conveyor's test and status panels against a simulated feeder line, judging a button by
 * the bytes the device received and a timer tick by the panel's texts. The fixture opens the
 * network on the device's path, and both work from one simulated clock, so waits inside the driver
 * are what let the device act and answer.
 */
#include "machine/devices/conveyor_panel.h"

#include <gtest/gtest.h>

#include "platform/hw/scripted_operator.h"
#include "sim/feeder_line_device.h"

namespace {

class ConveyorPanelTest : public ::testing::Test {
 protected:
  ConveyorPanelTest() {
    clock.attach(device);
    EXPECT_EQ(net.openFeederPort(device.devicePath()), 0);
  }
  ~ConveyorPanelTest() override { clock.detach(device); }
  std::string sent() const {
    auto b = device.received();
    return std::string(b.begin(), b.end());
  }

  // Order matters: the clock is built on base, the device on the clock, and net is given clock and
  // ui, so net is declared last and destroyed first.
  platform::hw::VirtualClock base;
  sim::DeviceClock clock{base};
  sim::FeederLineDevice device{clock};
  platform::hw::ScriptedOperator ui;
  machine::FeederNetwork net{clock, ui};
};

TEST_F(ConveyorPanelTest, TestWindowButtons) {
  machine::ConveyorTestPanel panel(net, clock);
  EXPECT_EQ(panel.thicknessText, "0.065");
  EXPECT_TRUE(panel.setBoardThickness());
  EXPECT_EQ(sent(), "CB0130\r");

  device.clearReceived();
  panel.thicknessText = "0,065";
  EXPECT_FALSE(panel.setBoardThickness());
  panel.thicknessText = "nan";
  EXPECT_FALSE(panel.setBoardThickness());
  EXPECT_EQ(sent(), "");

  const uint32_t start = clock.ticks();
  panel.loadBoard();
  EXPECT_GE(clock.ticks() - start, 500u);
  EXPECT_EQ(sent(), "CGO\r");
  EXPECT_TRUE(device.loading());
  panel.abort();
  // Abort reads no reply, so the device needs a clock step to take the command.
  clock.sleep(1);
  EXPECT_FALSE(device.loading());
  panel.homeConveyer();
  EXPECT_TRUE(device.homed());
}

TEST_F(ConveyorPanelTest, StatusWindowShowsOneTextPerBit) {
  machine::ConveyorStatusPanel panel(net);
  EXPECT_EQ(panel.labels()[0], "label0");
  EXPECT_EQ(panel.labels()[15], "label15");
  EXPECT_FALSE(panel.timerEnabled());
  panel.activate();
  EXPECT_TRUE(panel.timerEnabled());

  device.setStatusOverride(0x0219);  // bits 0, 3, 4, 9
  panel.tick();
  EXPECT_EQ(panel.statusText(), "00000219");
  // Set does not mean ON throughout: bit 0 set reads ON, but bits 3 and 9 set read OFF.
  EXPECT_EQ(panel.labels()[0], "INPUT MOTOR: ON");
  EXPECT_EQ(panel.labels()[1], "OUTPUT MOTOR: OFF");
  EXPECT_EQ(panel.labels()[3], "STEPPER MOTOR: OFF");
  EXPECT_EQ(panel.labels()[4], "ELEVATER HOME: DONE");
  EXPECT_EQ(panel.labels()[9], "BOARD SENSOR: OFF");
  EXPECT_EQ(panel.labels()[10], "OUTPUT SENSOR: ON");
  EXPECT_EQ(panel.labels()[15], "HIGH SENSOR: ON");

  device.setFaults({.silent = true});
  panel.tick();
  EXPECT_EQ(panel.statusText(), "No Response");
  for (const std::string& label : panel.labels()) EXPECT_EQ(label, "");
  panel.close();
  EXPECT_FALSE(panel.timerEnabled());
}

}  // namespace
