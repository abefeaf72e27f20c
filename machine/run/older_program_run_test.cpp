// The demonstration job run by the older machine program on the simulated machine, through the
// run window's logic, the run engine and the real pick-and-place cycle: the placements follow
// the assembly table's sort key, a "C2" part is inspected by the laser, and no reject mark is
// looked for. The part-on-nozzle model's release log says where every part came down.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "machine/data/program_profile.h"
#include "machine/run/pick_place_run_cycle.h"
#include "machine/run/run_program.h"
#include "machine/run/run_rig_test.h"
#include "platform/dbase/engine_services.h"
#include "sim/pick_model.h"

namespace machine {
namespace {

using testing::RunRig;

// The cycle, noting how each part it was handed was inspected.
class InspectionLog : public PickPlaceRunCycle {
 public:
  using PickPlaceRunCycle::PickPlaceRunCycle;
  int placePart(platform::dataset::Table& record) override {
    const int r = PickPlaceRunCycle::placePart(record);
    modes.push_back({ppData.partNumber, ppData.inspectionMode});
    return r;
  }
  std::vector<std::pair<std::string, uint32_t>> modes;
};

void editSystemRow(const char* table, const char* index, const std::string& key,
                   const std::function<void(platform::dbase::Cursor&)>& change) {
  auto c = platform::dbase::openDbaseTable("SYSTEM", table, index, "");
  ASSERT_TRUE(c->findKey(key)) << key;
  c->edit();
  change(*c);
  c->post();
}

TEST(OlderProgramRun, TheDemonstrationJobInSortKeyOrderWithoutRejectMarks) {
  ScopedProgramProfile older(ProgramProfile::forProgram(Program::tessarund));
  RunRig rig;
  MotionLayer& motion = rig.ctx->motion();
  for (int axis : {kAxisX, kAxisY}) motion.axisTable()[axis].jerk = 9000;
  LaserSensor& laser = rig.ctx->laserSensor();
  laser.setSettings({.laserScale = 0.055118});
  laser.setTAxisScale(motion.axisTable()[kAxisT].scale);
  ASSERT_EQ(laser.initLaserSensor(rig.ctx->laserDevice()), 0);
  ASSERT_EQ(rig.ctx->feederNetwork().openFeederPort(rig.ctx->feederDevice()), 0);

  // The transistor's package is inspected by its body outline where that mode exists.
  editSystemRow("CMPLIB.DBF", "CMPTYPE", "SOT23",
                [](platform::dbase::Cursor& c) { c.setString("IMAGE_MODE", "C2"); });
  // A reject-mark row on every image, and no mark on the board: the machine program would pass
  // both images over. This program knows no marks; to it the row is a part, here one that is
  // switched off.
  {
    auto parts = platform::dbase::openDbaseTable("SYSTEM", "SKULIB.DBF", "PARTNBR", "");
    parts->append();
    parts->setString("SKU_NBR", kRejectMark);
    parts->setString("PKG_TYPE", "0805");
    parts->setBool("PLACE", true);
    parts->post();
    auto place = platform::dbase::openDbaseTable("WORK", "PLACE.DBF", "", "");
    place->append();
    place->setString("SKU_NBR", kRejectMark);
    place->setDouble("X", 1.8);
    place->setDouble("Y", 0.2);
    place->setBool("PLACE", false);
    place->setBool("GLUE", true);
    place->post();
  }
  sim::BoardFixture board({{0.042, -0.031}, 0.35, {5.2, 5.1}});
  rig.markDemoBoard(board);
  board.placeOn(rig.sim.scene());

  OwnRunTables own;
  InspectionLog cycle(*rig.ctx, own.tables());
  const RunEngineTables tables{rig.main.Table4, rig.main.Table8, rig.align, rig.settings.Table1,
                              rig.main.Table5,  rig.main.Table1, rig.glue,  rig.feeders};
  RunEngine engine(*rig.ctx, tables, cycle, rig.ops);
  RunProgram run(*rig.ctx, engine, cycle, rig.ops, tables, rig.main.Table7);
  // This program offers no assembly mode: the run keeps the sort key's order.
  assemblyMode = 0;
  run.build();
  run.BitBtn1Click();  // "Optimize": the sort key of every row
  rig.op.expectPrefix(kNotPlacedCaption);  // the two mark rows
  run.runOneBoard();
  EXPECT_FALSE(boardDone);

  // The assembly rows in key order, and where each part must go on the real board.
  std::vector<std::pair<std::string, sim::Point>> expected;
  {
    platform::dataset::Table& a = rig.main.Table4;
    a.setIndexName("PLACEKEY");
    std::map<std::string, Point> taughtRows;
    for (a.first(); !a.eof(); a.next()) {
      const std::string part = a.fieldByName("SKU_NBR").asString();
      if (part == kRejectMark) {
        EXPECT_FALSE(a.fieldByName("PLACED").asBoolean());
        EXPECT_EQ(a.fieldByName("FEEDER").asString(), "Part# Turn");
        continue;
      }
      EXPECT_TRUE(a.fieldByName("PLACED").asBoolean());
      const Point taught = RunRig::taught(int(a.fieldByName("NBR").asInteger()),
                                          a.fieldByName("X").asFloat(),
                                          a.fieldByName("Y").asFloat());
      expected.push_back({part, board.where({taught.x, taught.y})});
    }
  }
  ASSERT_EQ(expected.size(), 24u);
  const auto releases = rig.sim.pickModel().releases();
  ASSERT_EQ(releases.size(), 24u);
  for (size_t i = 0; i < releases.size(); ++i) {
    EXPECT_FALSE(releases[i].lost) << i;
    EXPECT_NEAR(releases[i].partCentre.x, expected[i].second.x, 0.001) << i << expected[i].first;
    EXPECT_NEAR(releases[i].partCentre.y, expected[i].second.y, 0.001) << i << expected[i].first;
  }
  // Key order groups the placements by part, across both boards.
  std::vector<std::string> runs;
  for (const auto& [part, where] : expected)
    if (runs.empty() || runs.back() != part) runs.push_back(part);
  EXPECT_EQ(runs.size(), std::set<std::string>(runs.begin(), runs.end()).size());

  // Every part the cycle handled was inspected by the laser, the "C2" transistors too.
  int transistors = 0;
  for (const auto& [part, mode] : cycle.modes) {
    if (part == kRejectMark) continue;
    EXPECT_EQ(mode, 1u) << part;
    if (part == "Q2N7002") ++transistors;
  }
  EXPECT_EQ(transistors, 4);
  EXPECT_TRUE(rig.op.satisfied()) << ::testing::PrintToString(rig.op.transcript());
}

}  // namespace
}  // namespace machine
