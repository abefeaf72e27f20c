#include "machine/run/run_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "machine/run/run_rig_test.h"
#include "machine/data/settings.h"

namespace machine {
namespace {

using platform::hw::Answer;
using testing::RunRig;


// The place rows of the demonstration job in board coordinates, by reference.
std::map<std::string, std::array<double, 3>> demoPlaceRows(platform::dataset::Table& place) {
  std::map<std::string, std::array<double, 3>> rows;
  if (!place.active()) place.open();
  for (place.first(); !place.eof(); place.next()) {
    rows[place.fieldByName("REF").asString()] = {place.fieldByName("X").asFloat(),
                                                 place.fieldByName("Y").asFloat(),
                                                 place.fieldByName("THETA").asFloat()};
  }
  return rows;
}

// Every placement the cycle was handed, against where the part must go on the real board.
void expectPlacementsOnTheBoard(RunRig& rig, const sim::BoardFixture& board,
                                const std::vector<std::pair<int, std::string>>& expected) {
  const auto& done = rig.cycle->placements();
  ASSERT_EQ(done.size(), expected.size());
  std::map<std::string, std::array<double, 3>> rows;
  {
    platform::dataset::Table place{"TestRun", "PlaceCheck"};
    place.setDatabaseName("work");
    place.setTableName("PLACE.DBF");
    rows = demoPlaceRows(place);
  }
  for (size_t i = 0; i < done.size(); ++i) {
    const auto& [panel, ref] = expected[i];
    const auto& r = rows.at(ref);
    const Point taught = RunRig::taught(panel, r[0], r[1]);
    const sim::Point truth = board.where({taught.x, taught.y});
    EXPECT_NEAR(done[i].x, truth.x, 0.001) << panel << " " << ref;
    EXPECT_NEAR(done[i].y, truth.y, 0.001) << panel << " " << ref;
    EXPECT_NEAR(done[i].angle, board.angle(r[2]), 0.05) << panel << " " << ref;
  }
}

std::vector<std::pair<int, std::string>> demoOrder(std::vector<int> panels) {
  std::vector<std::pair<int, std::string>> out;
  for (int p : panels) {
    for (const char* ref : {"R1", "R2", "R3", "R4", "C1", "C2", "C3", "C4", "Q1", "Q2", "U1", "U2"})
      out.push_back({p, ref});
  }
  return out;
}

TEST(RunEngine, FindsTheFiducialsOfAShiftedTurnedBoardAndPlacesOnIt) {
  RunRig rig;
  sim::BoardFixture board({{0.042, -0.031}, 0.35, {5.2, 5.1}});
  rig.markDemoBoard(board);
  board.placeOn(rig.sim.scene());
  rig.buildAndReset();
  recordTiming = true;
  clearStepLog();
  const RunResults r = rig.run().runAssembly(rig.main.Table4);
  recordTiming = false;

  expectPlacementsOnTheBoard(rig, board, demoOrder({1, 2}));
  // The panels' fiducials were written back where they really are.
  rig.main.Table8.first();
  const sim::Point g1 = board.where({5.2, 5.1});
  EXPECT_NEAR(rig.main.Table8.fieldByName("X1_GLOBAL").asFloat(), g1.x, 0.0005);
  EXPECT_NEAR(rig.main.Table8.fieldByName("Y1_GLOBAL").asFloat(), g1.y, 0.0005);
  EXPECT_EQ(r[1], 24);
  EXPECT_GT(r[2], 0);
  EXPECT_NEAR(r[0], 24 / r[2] * 3600, 1e-6);
  EXPECT_TRUE(boardDone);
  EXPECT_EQ(countFinishedImages(rig.main.Table4), 2);
  EXPECT_TRUE(rig.op.satisfied()) << ::testing::PrintToString(rig.op.transcript());
  // The step log of the run.
  std::vector<std::string> names;
  for (const auto& e : stepLog.entries()) names.push_back(e.name);
  for (const char* step : {"Before getGlobalFiducials", "After getGlobalFiducials",
                           "Before getSystemValues", "Before scanAssembly", "Before PlaceIt",
                           "After PlaceIt", "Before getCenter", "After scanAssembly"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), step), names.end()) << step;
  }
  clearStepLog();
}

}  // namespace
}  // namespace machine
