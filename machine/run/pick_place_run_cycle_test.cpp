// The demonstration job run through the run engine with the real pick-and-place cycle on the
// simulated machine: the part-on-nozzle model's release log says where every part came down.

#include "machine/run/pick_place_run_cycle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "machine/run/run_rig_test.h"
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

}  // namespace
}  // namespace machine
