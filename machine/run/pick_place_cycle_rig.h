// The pick-and-place cycle on the simulated machine of a new installation, with the virtual
// clock and a scripted operator: the part-on-nozzle model says where every part came down. The
// rig the cycle tests share.

#pragma once


#include "machine/run/pick_place.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <tuple>

#include "machine/data/fresh_installation_test.h"
#include "machine/data/program_profile.h"
#include "machine/motion/motion.h"
#include "machine/program/machine_context.h"
#include "machine/program/simulated_parts.h"
#include "machine/run/pick_means.h"
#include "machine/run/retry_options.h"
#include "machine/run/run_dialogs.h"
#include "machine/vision_link/vision_link_init.h"
#include "platform/dbase/engine_services.h"
#include "platform/hw/scripted_operator.h"
#include "sim/laser_sensor_device.h"
#include "sim/machine.h"
#include "sim/pick_model.h"
#include "sim/scene.h"
#include "sim/serial_device.h"

namespace machine::testing {


// The demonstration job's feeder module (node 1) and the nozzle changer of a new installation.
inline constexpr double kSlotPitch = 0.7;
// Slots count from 1 and lie along X at a constant Y of -4.0: slot 1 is at 1.0, slot 4 at 1.0 +
// 0.7 * 3 = 3.1 and slot 5 at 3.8. The tests choose placements by their distance from these
// points.
inline sim::Point slotPick(int slot) {
  return {1.0 + kSlotPitch * (slot - 1), -4.0};
}
inline constexpr double kFeederZ = -1.0;

// The cycle, the simulated machine and the tables share state through the members at the end of
// the class. The cycle works on this fixture's own pp by reference, so a test steers it by writing
// pp before a call and reads the outcome from pp afterwards.
class Cycle : public ::testing::Test {
 protected:
  // Failures in here are reported with EXPECT, because the ASSERT macros return from the function
  // and cannot be used in a constructor. A test body therefore still runs after a failed start-up.
  explicit Cycle(bool laserOption = true, bool componentCamera = false) {
    completeSimulatedMachine(sim);
    MachineConfig online;
    online.machineOptions.hasLaser = laserOption;
    // The option is stated in the negative: noFinePitch is 0 when the component camera is fitted
    // and 1 when it is not.
    online.machineOptions.noFinePitch = componentCamera ? 0 : 1;
    context = std::make_unique<MachineContext>(inst.installation(), online,
                                               MachineContext::Seams{&op, &clock, nullptr, &sim});
    IoCard& card = context->ioCard();
    card.initIoCard();
    card.setPower(true);
    for (int axis = 1; axis <= 4; ++axis) sim.motionBoard().placeAxis(axis, 0);
    motion().initMotion();
    for (int axis = 1; axis <= 4; ++axis) motion().motorOnHolding(axis);
    // Homing's stand-in: the machine counts from the working origin.
    machineHomed = true;
    // The S-curve moves need the jerk that the start-up upgrade of MOTION.DBF supplies.
    for (int axis : {kAxisX, kAxisY}) motion().axisTable()[axis].jerk = 9000;
    // Z grows upwards: -0.45 is above both the feeder lanes at -1.0 and the nozzle pockets at
    // -1.3.
    motion().moveZTo(-0.45);

    LaserSensor& laser = context->laserSensor();
    laser.setSettings({.laserScale = 0.055118});
    // The laser gets the T scale from the motion layer's own axis table, so that both turn the
    // nozzle by the same scale.
    laser.setTAxisScale(motion().axisTable()[kAxisT].scale);
    EXPECT_EQ(laser.initLaserSensor(context->laserDevice()), 0);
    EXPECT_EQ(context->feederNetwork().openFeederPort(context->feederDevice()), 0);
    sim.feederLine()->addNode(0);

    model = &sim.pickModel();
    model->reset();
    // Two columns of five pockets: "01" is at (-2.375, 4.0), "05" at Y 1.5, and "06" starts the
    // second column at (-1.1875, 4.0). Pocket i is entry i - 1 of pocketContents().
    for (int i = 1; i <= 10; ++i) {
      char id[4];
      std::snprintf(id, sizeof id, "%02d", i);
      model->addNozzlePocket(
          {.nozzle = id,
           .position = {-3.0 + (i <= 5 ? 0.625 : 1.8125), 4.0 - 0.625 * ((i - 1) % 5)},
           .z = -1.3});
    }
    // Every part lies 0.012, -0.008 off its pick point and turned by 2 degrees. That is far
    // outside the 0.001 and 0.05 degrees expectPlacedAt allows, so a cycle that skipped the
    // correction would fail. Entry 0 of lanes stays unused, so that the index is the slot number.
    for (int slot = 1; slot <= 4; ++slot) {
      lanes[slot] = model->addLane({.pick = slotPick(slot),
                                    .z = kFeederZ,
                                    .parts = 20,
                                    .misplace = {0.012, -0.008},
                                    .angle = 2.0,
                                    .length = 0.08,
                                    .width = 0.05,
                                    .nozzles = {slot == 4 ? "02" : "01"},
                                    .shapes = {}});
    }

    // The order matters: a blank record first, then the run defaults, then this rig's own
    // positions, which the defaults would otherwise overwrite.
    pp = Tpp{};
    setRunDefaults(pp);
    pp.brdBase = -1.2;
    pp.brdThick = 0.062;
    // A release with the head at 10.0, -2.0 is how the tests recognise a part thrown away.
    pp.trashX = 10.0;
    pp.trashY = -2.0;
    pp.camX = 8.0;
    pp.camY = -3.0;
    cycle = std::make_unique<PickPlaceCycle>(*context, own.tables(), pp);
    cycle->boardThickness = 0.062;
    // The pick means and the two retry records live outside the fixture, so they are cleared here;
    // otherwise one test's learned offsets would shift the picks of the next.
    clearPickMeans();
    laserRetry = {};
    visionRetry = {};
  }
  // The cycle was built on a reference to the context, so it goes first. machineHomed is global
  // and is put back for whichever test follows.
  ~Cycle() override {
    machineHomed = false;
    cycle.reset();
    context.reset();
  }

  MotionLayer& motion() { return context->motion(); }
  platform::dbase::Cursor& feeders() { return *own.tables().feeders; }
  platform::dbase::Cursor& retry() { return *own.tables().retry; }
  sim::LaserSensorDevice& laserDevice() { return *sim.laserSensor(); }

  // A placement of the job's place table.
  void place(const std::string& part, double x, double y, double angle) {
    pp.partNumber = part;
    pp.placeX = x;
    pp.placeY = y;
    pp.placeAngle = angle;
    // What the last placement reported is cleared, so that a test reads the result of its own
    // placement. The place row is left where it is, and its PLACED flag keeps its value from one
    // call to the next.
    pp.usedFeederStatus.clear();
    pp.usedFeederId = 0;
  }
  // A skipped placement also returns 0, so a test has to look at placed() as well to know that the
  // part went down.
  int placePart() { return cycle->placePart(*placeRow); }
  bool placed() { return placeRow->getBool("PLACED"); }

  // The row of the feeder table for node 1's slot.
  void editSlot(int slot, const std::function<void(platform::dbase::Cursor&)>& change) {
    platform::dbase::Cursor& f = feeders();
    f.setIndex("IDFEED");
    // The key is built from node and slot: slot 3 of node 1 is 10103. A failed ASSERT leaves this
    // helper only, not the test that called it.
    ASSERT_TRUE(f.findKey(double(10000 + 100 + slot)));
    f.edit();
    change(f);
    f.post();
  }
  std::string slotStat(int slot) {
    platform::dbase::Cursor& f = feeders();
    f.setIndex("IDFEED");
    // EXPECT and not ASSERT, since a function that returns a value cannot use the latter.
    EXPECT_TRUE(f.findKey(double(10000 + 100 + slot)));
    return f.getString("STAT");
  }
  void setRetry(const std::string& type,
                const std::function<void(platform::dbase::Cursor&)>& change) {
    ASSERT_TRUE(retry().findKey(type));
    retry().edit();
    change(retry());
    retry().post();
  }
  void addFeederRow(int id, int node, int slot, const std::string& part, sim::Point at, double z) {
    platform::dbase::Cursor& f = feeders();
    f.append();
    f.setDouble("ID", id);
    f.setDouble("NODE", node);
    f.setDouble("SLOT", slot);
    f.setString("SKU_NBR", part);
    f.setDouble("PP_X", at.x);
    f.setDouble("PP_Y", at.y);
    f.setDouble("PP_Z", z);
    f.setDouble("PITCH", 1);
    // With a count of 1 the first pick uses the row up. A test that needs more parts raises it
    // afterwards, as addSecondResistorSlot does.
    f.setDouble("COUNT", 1);
    f.setDouble("STATE", 0);
    f.setString("STAT", "0");
    f.post();
  }

  void editPackage(const std::string& type,
                   const std::function<void(platform::dbase::Cursor&)>& change) {
    platform::dbase::Cursor& c = *own.tables().packages;
    ASSERT_TRUE(c.findKey(type));
    c.edit();
    change(c);
    c.post();
  }
  double pickMeanX(int node, int slot) {
    return getPickMean(pickMeans[size_t(pickMeanIndex(node, slot))][0]);
  }
  double pickMeanY(int node, int slot) {
    return getPickMean(pickMeans[size_t(pickMeanIndex(node, slot))][1]);
  }
  // A second slot of the module for the first demonstration part.
  int addSecondResistorSlot() {
    // The slot has to exist twice: as a row for the cycle to choose and as a lane for the model to
    // hand out parts. The lane number returned is what a release is compared with.
    addFeederRow(10105, 1, 5, "R10K", slotPick(5), kFeederZ);
    editSlot(5, [](platform::dbase::Cursor& f) { f.setDouble("COUNT", 50); });
    return model->addLane({.pick = slotPick(5),
                           .z = kFeederZ,
                           .parts = 20,
                           .misplace = {-0.005, 0.004},
                           .angle = -1.0,
                           .length = 0.08,
                           .width = 0.05,
                           .nozzles = {"01"},
                           .shapes = {}});
  }

  // The last release against where the part should be.
  void expectPlacedAt(double x, double y, double angle) {
    auto releases = model->releases();
    // Stops here when nothing was released, since back() on an empty list is undefined.
    ASSERT_FALSE(releases.empty());
    const sim::Release& r = releases.back();
    EXPECT_FALSE(r.lost);
    EXPECT_NEAR(r.partCentre.x, x, 0.001);
    EXPECT_NEAR(r.partCentre.y, y, 0.001);
    // The difference is folded into -180 to 180, so a part at 359.98 against a wanted 0 counts as
    // -0.02 and not as nearly a full turn.
    double turn = std::remainder(r.partAngle - angle, 360.0);
    EXPECT_NEAR(turn, 0.0, 0.05);
  }

  // Members are built in this order and destroyed in reverse: the installation comes before
  // everything that opens its tables, and each clock before what runs on it.
  testing::FreshInstallation inst;
  platform::hw::VirtualClock base{0, 50};
  sim::DeviceClock clock{base};
  sim::Machine sim{clock};
  platform::hw::ScriptedOperator op;
  std::unique_ptr<MachineContext> context;
  sim::PickModel* model = nullptr;
  std::array<int, 5> lanes{};
  OwnRunTables own;
  Tpp pp;
  std::unique_ptr<PickPlaceCycle> cycle;
  std::unique_ptr<platform::dbase::Cursor> placeRow = [] {
    auto c = platform::dbase::openDbaseTable("WORK", "PLACE.DBF", "", "");
    return c;
  }();
};


}  // namespace machine::testing
