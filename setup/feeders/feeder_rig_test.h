#pragma once
// The simulated machine of a new installation, homed at the origin with the feeder line open,
// for the tests of the feeder set-up units: virtual clock and a scripted operator.

#include <gtest/gtest.h>

#include <memory>

#include "machine/data/fresh_installation_test.h"
#include "machine/motion/axis_table.h"
#include "machine/motion/motion.h"
#include "machine/program/machine_context.h"
#include "machine/program/simulated_parts.h"
#include "machine/run/pick_place_run_cycle.h"
#include "platform/hw/scripted_operator.h"
#include "setup/alignment/alignment_setup.h"
#include "setup/feeders/feeder_table.h"
#include "sim/feeder_line_device.h"
#include "sim/machine.h"
#include "sim/pick_model.h"

namespace setup::testing {

// The camera offset of a new installation: the fiducial camera sits this far from the nozzle.
inline constexpr double kCamOffX = 1.5;
inline constexpr double kCamOffY = 0.5;

class FeederRig : public ::testing::Test {
 protected:
  FeederRig() {
    machine::completeSimulatedMachine(sim);
    context = std::make_unique<machine::MachineContext>(
        inst.installation(), machine::MachineConfig{},
        machine::MachineContext::Seams{&op, &clock, nullptr, &sim});
    machine::IoCard& card = context->ioCard();
    card.initIoCard();
    card.setPower(true);
    for (int axis = 1; axis <= 4; ++axis) sim.motionBoard().placeAxis(axis, 0);
    motion().initMotion();
    for (int axis = 1; axis <= 4; ++axis) motion().motorOnHolding(axis);
    // Homing's stand-in: the machine counts from the working origin.
    machine::machineHomed = true;
    for (int axis : {machine::kAxisX, machine::kAxisY}) motion().axisTable()[axis].jerk = 9000;
    EXPECT_EQ(context->feederNetwork().openFeederPort(context->feederDevice()), 0);
    currentNode = 0;
    trayEditEnabled = false;
    slotCheckEvents = true;
  }
  ~FeederRig() override {
    machine::machineHomed = false;
    context.reset();
  }

  machine::MotionLayer& motion() { return context->motion(); }
  // Puts the fiducial camera over (x, y): the head stands the camera offset beyond it.
  void centreCameraOn(double x, double y) {
    ASSERT_EQ(motion().Move_XY(6000, x + kCamOffX, y + kCamOffY, 1), 0);
  }

  machine::testing::FreshInstallation inst;
  platform::hw::VirtualClock base{0, 50};
  sim::DeviceClock clock{base};
  sim::Machine sim{clock};
  platform::hw::ScriptedOperator op;
  std::unique_ptr<machine::MachineContext> context;
};

// The alignment window's module: its repeats table holds the trays' geometry.
struct AlignmentModule {
  explicit AlignmentModule(machine::MachineContext& context)
      : cycle(context, own.tables()), setup(tables, context, cycle) {}
  machine::AlignmentTables tables;
  machine::OwnRunTables own;
  machine::PickPlaceRunCycle cycle;
  AlignmentSetup setup;
};

}  // namespace setup::testing
