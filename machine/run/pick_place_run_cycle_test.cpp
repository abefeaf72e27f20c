// The demonstration job run through the run engine with the real pick-and-place cycle on the
// simulated machine: the part-on-nozzle model's release log says where every part came down.

#include "machine/run/pick_place_run_cycle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>

#include "machine/motion/motion_errors.h"
#include "machine/run/run_dialogs.h"
#include "machine/run/run_program.h"
#include "machine/run/run_rig_test.h"
#include "platform/dbase/engine_services.h"
#include "sim/io_card.h"
#include "sim/laser_sensor_device.h"
#include "sim/pick_model.h"

namespace machine {
namespace {

using testing::RunRig;

TEST(PickPlaceRunCycle, TheRunPutsEveryPartOfTheDemonstrationJobWhereItBelongs) {
  RunRig rig;
  MotionLayer& motion = rig.ctx->motion();
  // The S-curve moves need the jerk that the start-up upgrade of MOTION.DBF supplies.
  for (int axis : {kAxisX, kAxisY}) motion.axisTable()[axis].jerk = 9000;
  LaserSensor& laser = rig.ctx->laserSensor();
  laser.setSettings({.laserScale = 0.055118});
  laser.setTAxisScale(motion.axisTable()[kAxisT].scale);
  ASSERT_EQ(laser.initLaserSensor(rig.ctx->laserDevice()), 0);
  ASSERT_EQ(rig.ctx->feederNetwork().openFeederPort(rig.ctx->feederDevice()), 0);

  sim::BoardFixture board({{0.042, -0.031}, 0.35, {5.2, 5.1}});
  rig.markDemoBoard(board);
  board.placeOn(rig.sim.scene());
  rig.buildAndReset(false, true);

  OwnRunTables own;
  PickPlaceRunCycle cycle(*rig.ctx, own.tables());
  RunEngine engine(*rig.ctx,
                   RunEngineTables{rig.main.Table4, rig.main.Table8, rig.align,
                                   rig.settings.Table1, rig.main.Table5, rig.main.Table1,
                                   rig.glue, rig.feeders},
                   cycle, rig.ops);
  const RunResults r = engine.runAssembly(rig.main.Table4);
  EXPECT_EQ(r[1], 24);
  EXPECT_TRUE(boardDone);

  std::map<std::string, std::array<double, 3>> rows;
  platform::dataset::Table place{"TestRun", "PlaceCheck"};
  place.setDatabaseName("work");
  place.setTableName("PLACE.DBF");
  place.open();
  for (place.first(); !place.eof(); place.next()) {
    rows[place.fieldByName("REF").asString()] = {place.fieldByName("X").asFloat(),
                                                 place.fieldByName("Y").asFloat(),
                                                 place.fieldByName("THETA").asFloat()};
  }
  const auto releases = rig.sim.pickModel().releases();
  ASSERT_EQ(releases.size(), 24u);
  size_t i = 0;
  for (int panel : {1, 2}) {
    for (const char* ref :
         {"R1", "R2", "R3", "R4", "C1", "C2", "C3", "C4", "Q1", "Q2", "U1", "U2"}) {
      const sim::Release& got = releases[i++];
      const auto& row = rows.at(ref);
      const Point taught = RunRig::taught(panel, row[0], row[1]);
      const sim::Point truth = board.where({taught.x, taught.y});
      EXPECT_FALSE(got.lost) << panel << " " << ref;
      EXPECT_NEAR(got.partCentre.x, truth.x, 0.001) << panel << " " << ref;
      EXPECT_NEAR(got.partCentre.y, truth.y, 0.001) << panel << " " << ref;
      EXPECT_NEAR(std::remainder(got.partAngle - board.angle(row[2]), 360.0), 0.0, 0.05)
          << panel << " " << ref;
    }
  }
  EXPECT_TRUE(rig.op.satisfied()) << ::testing::PrintToString(rig.op.transcript());
}

// The run window's logic with the pick-and-place cycle on the rig: one board by hand, the laser
// started up and the feeder line open, as the program's start-up leaves them.
struct CycleRunRig : RunRig {
  CycleRunRig() {
    MotionLayer& motion = ctx->motion();
    for (int axis : {kAxisX, kAxisY}) motion.axisTable()[axis].jerk = 9000;
    LaserSensor& laser = ctx->laserSensor();
    laser.setSettings({.laserScale = 0.055118});
    laser.setTAxisScale(motion.axisTable()[kAxisT].scale);
    EXPECT_EQ(laser.initLaserSensor(ctx->laserDevice()), 0);
    EXPECT_EQ(ctx->feederNetwork().openFeederPort(ctx->feederDevice()), 0);
    markDemoBoard(board);
    board.placeOn(sim.scene());
    window = std::make_unique<RunProgram>(*ctx, engine, pickCycle, ops, tables(), main.Table7);
    window->build();
    // The monitor watches door and emergency stop at every pass of the pump.
    machineHomed = true;
    op.onPump([this] {
      ctx->safetyMonitor().pass();
      if (pump) pump();
    });
  }
  ~CycleRunRig() { machineHomed = false; }
  RunEngineTables tables() {
    return {main.Table4, main.Table8, align, settings.Table1, main.Table5, main.Table1, glue,
            feeders};
  }
  // Where every row of the place table truly belongs on the board, both panels.
  std::vector<sim::Point> truths() {
    std::vector<sim::Point> out;
    auto place = platform::dbase::openDbaseTable("work", "PLACE.DBF", "", "");
    for (int panel : {1, 2}) {
      for (place->first(); !place->eof(); place->next()) {
        const Point t = taught(panel, place->getDouble("X"), place->getDouble("Y"));
        out.push_back(board.where({t.x, t.y}));
      }
    }
    return out;
  }
  // How many parts came down within 0.001 in of each true placement.
  std::vector<int> partsOnEachPlacement() {
    const auto all = truths();
    std::vector<int> count(all.size(), 0);
    for (const sim::Release& r : sim.pickModel().releases()) {
      if (r.lost) continue;
      for (size_t i = 0; i < all.size(); ++i) {
        if (std::hypot(r.partCentre.x - all[i].x, r.partCentre.y - all[i].y) < 0.001) ++count[i];
      }
    }
    return count;
  }

  sim::BoardFixture board{{{0.02, -0.015}, 0.2, {5.2, 5.1}}};
  OwnRunTables own;
  PickPlaceRunCycle pickCycle{*ctx, own.tables()};
  RunEngine engine{*ctx, tables(), pickCycle, ops};
  std::unique_ptr<RunProgram> window;
  std::function<void()> pump;  // a test's own hook into the message pump
};

// The operator puts every feeder slot back in service, as the feeder windows do.
void refillFeeders() {
  auto feeders = platform::dbase::openDbaseTable("work", "FEEDER2.DBF", "", "");
  for (feeders->first(); !feeders->eof(); feeders->next()) {
    feeders->edit();
    feeders->setString("STAT", "0");
    feeders->post();
  }
}

// Each device fault the pick-and-place cycle meets, one after the other in one board run, each
// switched on at a point of the run drawn from a fixed seed once the one before is mended: the
// run stops at the fault's own dialog, the operator mends the fault there and goes on (a part
// lost in travel is picked again without asking), and the board ends with exactly one part on
// every placement and every table's rows intact.
TEST(PickPlaceRunCycle, FaultMatrix) {
  using platform::hw::ScriptedOperator;
  struct Fault {
    const char* name;
    std::function<void(CycleRunRig&)> inject;
    std::function<void(CycleRunRig&)> mend;
    std::string prompt;  // the dialog the run stops at; empty: none
    int result;          // the button pressed there
  };
  const Fault faults[] = {
      {"silent laser", [](CycleRunRig& r) { r.sim.laserLine()->setFaults({.silent = true}); },
       [](CycleRunRig& r) { r.sim.laserLine()->setFaults({}); },
       "Tfrm_analysis_failure\n", int(AnalysisFailureAnswer::Retry)},
      {"garbled feeder reply",
       [](CycleRunRig& r) { r.sim.feederLine()->setFaults({.garbage = true}); },
       [](CycleRunRig& r) {
         r.sim.feederLine()->setFaults({});
         refillFeeders();
       },
       "TpikErrorFrm\n", int(FeederErrorAnswer::FixFeeder)},
      {"missed picks", [](CycleRunRig& r) { r.sim.pickModel().missPicks(0, 50); },
       [](CycleRunRig& r) {
         r.sim.pickModel().missPicks(0, 0);
         refillFeeders();
       },
       "TpikErrorFrm\nMessage: Can't get part number R10K", int(FeederErrorAnswer::FixFeeder)},
      {"lost part", [](CycleRunRig& r) { r.sim.pickModel().loseAfterPick(2); }, {}, "", 0},
  };
  std::mt19937 random(16);
  CycleRunRig rig;
  std::vector<uint64_t> after;  // moves after the previous fault's mending
  for (size_t k = 0; k < std::size(faults); ++k) {
    after.push_back(std::uniform_int_distribution<uint64_t>(1, 20)(random));
  }
  SCOPED_TRACE(::testing::PrintToString(after));
  size_t next = 0;
  uint64_t at = rig.sim.ioCard().moves() + after[0];
  bool waiting = false;  // for the operator to mend the fault in force
  for (const Fault& fault : faults) {
    if (fault.prompt.empty()) continue;
    ScriptedOperator::Step mend;
    mend.text = fault.prompt;
    mend.prefix = true;
    mend.modalResult = fault.result;
    mend.sideEffect = [&rig, &fault, &at, &after, &next, &waiting] {
      fault.mend(rig);
      waiting = false;
      if (next < after.size()) at = rig.sim.ioCard().moves() + after[next];
    };
    rig.op.expect(mend);
  }
  const char* const files[] = {"ASSEMBLY.DBF", "PANEL.DBF", "PLACE.DBF", "FEEDER2.DBF"};
  std::vector<uint32_t> rowsBefore;
  for (const char* file : files) {
    rowsBefore.push_back(platform::dbase::openDbaseTable("work", file, "", "")->recordCount());
  }
  rig.pump = [&] {
    if (waiting || next >= std::size(faults) || rig.sim.ioCard().moves() < at) return;
    const Fault& fault = faults[next++];
    fault.inject(rig);
    waiting = !fault.prompt.empty();
    if (!waiting && next < after.size()) at = rig.sim.ioCard().moves() + after[next];
  };
  rig.window->AssembleClick();

  EXPECT_EQ(next, std::size(faults));
  EXPECT_TRUE(rig.op.satisfied()) << ::testing::PrintToString(rig.op.transcript());
  EXPECT_TRUE(boardDone);
  EXPECT_EQ(rig.partsOnEachPlacement(), std::vector<int>(24, 1));
  EXPECT_FALSE(rig.sim.pickModel().holdingPart());
  for (size_t i = 0; i < std::size(files); ++i) {
    auto t = platform::dbase::openDbaseTable("work", files[i], "", "");
    EXPECT_EQ(t->recordCount(), rowsBefore[i]) << files[i];
  }
}

// An emergency stop in the middle of a board: the run ends at once with the stop's own box, and
// after the recovery (switch released, a part left on the nozzle taken off, power and motors
// on, the machine homed, the feeders looked over) the next run finishes the same board without
// a question, one part on every placement.
TEST(PickPlaceRunCycle, AfterAnEmergencyStopTheNextRunCompletesTheBoard) {
  CycleRunRig rig;
  rig.op.expect(std::string(kEmergencyStopText) + "\n" + kAssemblyAborted);
  rig.sim.ioCard().changeAtMove(sim::IoCard::Signal::EStop, rig.sim.ioCard().moves() + 37,
                                false);
  rig.window->AssembleClick();
  EXPECT_FALSE(boardDone);
  EXPECT_FALSE(rig.window->running());
  EXPECT_TRUE(rig.op.satisfied()) << ::testing::PrintToString(rig.op.transcript());
  const auto placedBefore = rig.partsOnEachPlacement();
  EXPECT_LT(std::count(placedBefore.begin(), placedBefore.end(), 1), 24);

  rig.sim.ioCard().setEStopReleased(true);
  rig.sim.pickModel().takeHeldPart();
  rig.ctx->ioCard().setPower(true);
  for (int axis = 1; axis <= 4; ++axis) rig.ctx->motion().motorOnHolding(axis);
  machineHomed = true;
  refillFeeders();
  rig.window->AssembleClick();
  EXPECT_TRUE(rig.op.satisfied()) << ::testing::PrintToString(rig.op.transcript());
  EXPECT_TRUE(boardDone);
  EXPECT_EQ(rig.partsOnEachPlacement(), std::vector<int>(24, 1));
}

// The analysis-failure memo names a status byte's code once, whether the sensor's table knows
// the byte or not.
TEST(AnalysisFailureMemo, NamesTheLaserCodeOnce) {
  const struct {
    int code;
    const char* line;
  } cases[] = {
      {64, "Laser Failure Code: No Component(64)"},
      {255, "Laser Failure Code: Laser Error: Unknown Status(255)"},
      {kLaserScanNoReply, "Laser Failure Code: Laser Error: No Reply(257)"},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> memo = laserFailureMemo("R10K", 3, 2, c.code);
    EXPECT_NE(std::find(memo.begin(), memo.end(), c.line), memo.end()) << c.code;
  }
}

}  // namespace
}  // namespace machine
