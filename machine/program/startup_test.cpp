/*
 * Runs the start-up path against a simulated machine with the program set offline, and checks what
 * reaches the laser sensor. One test changes the T row of the axis table on disk and has the
 * motion layer load it again, by two routes. The other runs initializeMotors and then looks at the
 * simulated laser itself rather than at the driver.
 */
#include "machine/program/startup.h"

#include <gtest/gtest.h>

#include <cmath>

#include "machine/data/fresh_installation_test.h"
#include "machine/motion/motion.h"
#include "machine/program/machine_context.h"
#include "platform/dbase/engine_services.h"
#include "platform/hw/clock.h"
#include "platform/hw/scripted_operator.h"
#include "sim/laser_sensor_device.h"
#include "sim/machine.h"
#include "sim/serial_device.h"

namespace machine {
namespace {

// An offline program on a new installation, with the simulated machine's serial devices.
struct OfflineProgram : ::testing::Test {
  static MachineConfig offline() {
    MachineConfig c;
    c.offlineMode = true;
    return c;
  }
  // Writes through a table of its own, so the new scale reaches the motion layer only by a fresh
  // load. FAIL() returns from this helper alone; the calling test carries on.
  void setTScale(double scale) {
    auto t = platform::dbase::openDbaseTable("system", "Motion.DBF", "", "");
    for (; !t->eof(); t->next()) {
      if (t->getString("AXIS") == "T") {
        t->edit();
        t->setDouble("SCALE", scale);
        t->post();
        return;
      }
    }
    FAIL() << "no T row";
  }

  // Declaration order matters: ctx holds pointers to op, clock and simMachine, so they are built
  // before it and destroyed after it.
  testing::FreshInstallation inst;
  platform::hw::ScriptedOperator op;
  platform::hw::VirtualClock base{0, 50};
  sim::DeviceClock clock{base};  // the serial devices keep step with the driver's waits
  sim::Machine simMachine{clock};
  MachineContext ctx{inst.installation(), offline(), {&op, &clock, nullptr, &simMachine}};
};

TEST_F(OfflineProgram, LaserTakesTheTScaleOfEveryAxisTableLoad) {
  setTScale(123.5);
  ctx.motion().loadMotionParameters();  // "Load Motion Parameters Only"
  EXPECT_DOUBLE_EQ(ctx.laserSensor().tAxisScale(), 123.5);
  // A second, different value shows that the later load replaces 123.5 instead of keeping it.
  setTScale(77.0);
  ctx.motion().initMotion();
  ctx.motion().loadAxisTable();
  EXPECT_DOUBLE_EQ(ctx.laserSensor().tAxisScale(), 77.0);
}

TEST_F(OfflineProgram, InitializeMotorsStartsTheLaserOfflineToo) {
  SystemSettingsTables settings;
  settings.open();
  initializeMotors(ctx, settings, 100.0);
  EXPECT_TRUE(op.satisfied());
  const sim::LaserSensorDevice* laser = simMachine.laserSensor();
  ASSERT_NE(laser, nullptr);
  EXPECT_TRUE(laser->startedUp());
  EXPECT_EQ(laser->zeroCount(), 1);
  EXPECT_EQ(laser->parameter(0x10), std::optional<uint16_t>(9000));
}

}  // namespace
}  // namespace machine
