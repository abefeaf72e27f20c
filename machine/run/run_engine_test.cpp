#include "machine/run/run_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "machine/run/run_dialogs.h"
#include "machine/run/run_rig_test.h"
#include "machine/data/program_profile.h"
#include "machine/data/settings.h"
#include "platform/dbase/engine_services.h"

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

namespace machine {
namespace {

using platform::hw::Answer;
using testing::RunRig;

// The demonstration board lying 0.02 in off, without the global fiducial 2 of panel 2.
sim::BoardFixture boardWithoutPanel2Fiducial2() {
  sim::BoardFixture board({{0.02, 0.01}, 0.0, {5.2, 5.1}});
  board.addGlobalFiducial({5.2, 5.1});
  board.addGlobalFiducial({7.4, 7.9});
  board.addGlobalFiducial({7.8, 5.1});
  return board;
}

TEST(RunEngineFiducials, AMarkNotFoundFollowsTheErrorMode) {
  // Abort: nothing placed, the run aborted.
  {
    RunRig rig;
    boardWithoutPanel2Fiducial2().placeOn(rig.sim.scene());
    rig.buildAndReset();
    ppData.fiducialErrorMode = 0;
    try {
      rig.run().runAssembly(rig.main.Table4);
      ADD_FAILURE() << "no abort";
    } catch (const abortAssemblyError& e) {
      EXPECT_STREQ(e.what(), kFiducialNotFound);
    }
    EXPECT_TRUE(ppData.abortRun);
    EXPECT_TRUE(rig.cycle->placements().empty());
  }
  // Skip the board: panel 2 is left for this board only, panel 1 placed.
  {
    RunRig rig;
    const auto board = boardWithoutPanel2Fiducial2();
    board.placeOn(rig.sim.scene());
    rig.buildAndReset();
    ppData.fiducialErrorMode = 1;
    rig.run().runAssembly(rig.main.Table4);
    expectPlacementsOnTheBoard(rig, board, demoOrder({1}));
    EXPECT_TRUE(boardDone);
    resetAssemblyTable(rig.main.Table4, true, true);
    EXPECT_EQ(countFinishedImages(rig.main.Table4), 0);  // the next board places it again
  }
  // Find it manually: the operator jogs the camera onto the mark and confirms.
  {
    RunRig rig;
    auto board = boardWithoutPanel2Fiducial2();
    board.placeOn(rig.sim.scene());
    rig.buildAndReset();
    ppData.fiducialErrorMode = 2;
    const sim::Point mark = board.where({10.0, 7.9});
    platform::hw::ScriptedOperator::Step step;
    step.text = kManualFiducialCaption;
    step.answer = Answer::Ok;
    step.sideEffect = [&] { rig.ctx->motion().Move_XY(6000, mark.x + 1.5, mark.y + 0.5, 1.0); };
    rig.op.expect(step);
    rig.run().runAssembly(rig.main.Table4);
    board.addGlobalFiducial({10.0, 7.9});
    expectPlacementsOnTheBoard(rig, board, demoOrder({1, 2}));
    EXPECT_TRUE(rig.op.satisfied()) << ::testing::PrintToString(rig.op.transcript());
  }
  // Cancelled manual alignment aborts.
  {
    RunRig rig;
    boardWithoutPanel2Fiducial2().placeOn(rig.sim.scene());
    rig.buildAndReset();
    ppData.fiducialErrorMode = 2;
    rig.op.expect(kManualFiducialCaption, Answer::Cancel);
    EXPECT_THROW(
        {
          try {
            rig.run().runAssembly(rig.main.Table4);
          } catch (const abortAssemblyError& e) {
            EXPECT_STREQ(e.what(), kManualFiducialAborted);
            throw;
          }
        },
        abortAssemblyError);
  }
}

TEST(RunEngineFiducials, AnOpenDoorDuringTheSearchIsNoMissingMark) {
  RunRig rig;
  boardWithoutPanel2Fiducial2().placeOn(rig.sim.scene());
  rig.buildAndReset();
  ppData.fiducialErrorMode = 1;  // a skip would hide the door
  rig.sim.ioCard().setDoorClosed(false);
  EXPECT_THROW(rig.run().runAssembly(rig.main.Table4), DoorError);
  EXPECT_TRUE(rig.cycle->placements().empty());
}

TEST(RunEngine, RefusesAnUntranslatedBoardBeforeAnythingMoves) {
  RunRig rig;
  rig.buildAndReset();
  rig.align.Table1.edit();
  rig.align.Table1.fieldByName("TRANSLATED").setAsBoolean(false);
  rig.align.Table1.post();
  const uint64_t moves = rig.sim.ioCard().moves();
  try {
    rig.run().runAssembly(rig.main.Table4);
    ADD_FAILURE() << "no abort";
  } catch (const abortAssemblyError& e) {
    EXPECT_STREQ(e.what(), kTableNotTranslated);
  }
  EXPECT_EQ(rig.sim.ioCard().moves(), moves);
}

TEST(RunEngine, APanelWithoutTransformLeavesItsRowsUnplaced) {
  RunRig rig;
  sim::BoardFixture board;
  rig.markDemoBoard(board);
  board.placeOn(rig.sim.scene());
  rig.buildAndReset();
  // Panel 2 is deleted after the build: its rows must not take panel 1's transform.
  ASSERT_TRUE(rig.align.Table2.findKey(platform::dataset::KeyValue(2.0)));
  rig.align.Table2.deleteRecord();
  rig.main.Table8.refresh();
  rig.op.expectPrefix(kNotPlacedCaption);
  rig.run().runAssembly(rig.main.Table4);
  expectPlacementsOnTheBoard(rig, board, demoOrder({1}));
  EXPECT_FALSE(boardDone);
  EXPECT_EQ(rig.run().notPlacedList().rows.size(), 12u);
  EXPECT_EQ(rig.run().notPlacedList().rows[0][2], "  2");
  EXPECT_EQ(rig.run().notPlacedList().rows[0][7], "Assembly not run");
  EXPECT_TRUE(rig.op.satisfied()) << ::testing::PrintToString(rig.op.transcript());
}

TEST(RunEngine, SerialAndParallelOrder) {
  RunRig rig;
  sim::BoardFixture board;
  rig.markDemoBoard(board);
  board.placeOn(rig.sim.scene());
  rig.buildAndReset();
  optimizeAssemblyTable(rig.main.Table4, rig.main.Table5, rig.main.Table1);
  assemblyMode = 1;
  rig.run().runAssembly(rig.main.Table4);
  const auto& done = rig.cycle->placements();
  ASSERT_EQ(done.size(), 24u);
  // Parallel: a part's placements on both panels follow each other.
  std::vector<std::string> parts;
  for (const auto& p : done) {
    if (parts.empty() || parts.back() != p.part) parts.push_back(p.part);
  }
  EXPECT_EQ(parts.size(), 4u) << ::testing::PrintToString(parts);
  // Serial (the rig's default, checked in the first test): panel after panel.
}

TEST(RunEngine, OfflineRunsWithoutFiducialsOrMotion) {
  RunRig rig(false);
  rig.buildAndReset();
  const RunResults r = rig.run().runAssembly(rig.main.Table4);
  EXPECT_EQ(r[1], 24);
  EXPECT_TRUE(std::isfinite(r[0]));
  EXPECT_EQ(rig.sim.ioCard().moves(), 0u);
  // The taught positions: the board lies as taught.
  ASSERT_EQ(rig.cycle->placements().size(), 24u);
  EXPECT_NEAR(rig.cycle->placements()[0].x, 5.2 + 0.4, 1e-9);
  EXPECT_TRUE(boardDone);
}

// A cycle that fails as told.
class FailingCycle final : public StandInCycle {
 public:
  using StandInCycle::StandInCycle;
  std::function<void()> failure;  // run before the placement, then cleared
  bool holding = false;            // a part on the nozzle
  int putBacks = 0;
  int placePart(platform::dataset::Table& record) override {
    if (auto f = std::exchange(failure, nullptr)) f();
    return StandInCycle::placePart(record);
  }
  bool partOnNozzle() override { return holding; }
  bool placeHere = true;  // the installation has a place for the part on the nozzle
  bool fitPutBack() override { return placeHere; }
  int putBackPart() override {
    ++putBacks;
    holding = false;
    return StandInCycle::putBackPart();
  }
};

// A cycle that refuses every third part, as a failed inspection skipped by the operator does:
// the row comes back unplaced, and the run's "Placed:" figure does not count it.
class RefusingCycle final : public StandInCycle {
 public:
  using StandInCycle::StandInCycle;
  int handed = 0;
  int placePart(platform::dataset::Table& record) override {
    if (++handed % 3 == 0) return 0;
    return StandInCycle::placePart(record);
  }
};

// A part left on the nozzle goes where its pick recorded, the box naming it. Where the cycle
// finds no place of this installation for it, the box asks for it to be taken off by hand and
// nothing moves it; the run then does not start. (Which points are this installation's is the
// pick-and-place cycle's to say: a record that names none goes to the trash there.)
TEST(RunEngine, AHeldPartGoesWhereItsPickRecorded) {
  struct Case {
    PutBackPlace place;
    const char* part;
    bool placeHere;
    const char* told;
  };
  const Case cases[] = {
      {PutBackPlace::Holder, "", true,
       "The calibration target is still held on the nozzle: it is put back in its holder now."},
      {PutBackPlace::Trash, "R1206", true,
       "Part R1206 is still held on the nozzle: it is put in the trash now."},
      {PutBackPlace::TrayPocket, "QFP44", false,
       "Part QFP44 is still held on the nozzle, and this installation has no place it can go "
       "back to: take it off the nozzle by hand."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.told);
    RunRig rig;
    FailingCycle failing(*rig.ctx);
    rig.cycle = &failing;
    rig.ctx->ioCard().setVacuum1(true);
    failing.holding = true;
    failing.placeHere = c.placeHere;
    ppData.putBackPlace = c.place;
    ppData.putBackWhat = c.part;
    ppData.putBackX = 77;
    ppData.putBackY = 78;
    rig.op.expect(c.told);
    EXPECT_EQ(rig.run().putBackHeldPart(), c.placeHere);
    EXPECT_EQ(failing.putBacks, c.placeHere ? 1 : 0);
    EXPECT_EQ(failing.holding, !c.placeHere);
    EXPECT_EQ(ppData.putBackX, 77);
    EXPECT_EQ(ppData.putBackY, 78);
    EXPECT_TRUE(rig.op.satisfied()) << ::testing::PrintToString(rig.op.transcript());
  }
}

TEST(RunEngine, PlacedCountsOnlyTheRowsWhosePartCameDown) {
  RunRig rig(false);
  RefusingCycle refusing(*rig.ctx);
  rig.cycle = &refusing;
  rig.buildAndReset();
  rig.op.expectPrefix(kNotPlacedCaption);
  const RunResults r = rig.run().runAssembly(rig.main.Table4);
  EXPECT_EQ(refusing.handed, 24);
  EXPECT_EQ(r[1], 16);
  EXPECT_EQ(refusing.placements().size(), 16u);
}

TEST(RunEngine, FeederErrorAnswers) {
  struct Case {
    FeederErrorAnswer answer;
    size_t placed;
    bool aborted;
  };
  // "Fix Feeder and Continue" (the record again), skip it, abort.
  for (const Case c : {Case{FeederErrorAnswer::FixFeeder, 24, false},
                       Case{FeederErrorAnswer::Skip, 23, false},
                       Case{FeederErrorAnswer::Abort, 0, true}}) {
    RunRig rig(false);
    FailingCycle failing(*rig.ctx);
    rig.cycle = &failing;
    failing.failure = [] { throw GetPartError("No parts in feeder"); };
    rig.buildAndReset();
    rig.op.expectDialog(kPikErrorDialog, int(c.answer));
    if (c.answer == FeederErrorAnswer::Skip) rig.op.expectPrefix(kNotPlacedCaption);
    if (c.aborted) {
      try {
        rig.run().runAssembly(rig.main.Table4);
        ADD_FAILURE();
      } catch (const abortAssemblyError& e) {
        EXPECT_EQ(std::string(e.what()), std::string(kFeederFailure) + "No parts in feeder");
      }
      EXPECT_TRUE(ppData.abortRun);
      EXPECT_FALSE(boardDone);
    } else {
      rig.run().runAssembly(rig.main.Table4);
    }
    EXPECT_EQ(failing.placements().size(), c.placed);
    EXPECT_TRUE(rig.op.satisfied()) << ::testing::PrintToString(rig.op.transcript());
  }
}

TEST(RunEngine, DoorOpenedDuringAPlacement) {
  for (const Answer answer : {Answer::Yes, Answer::No}) {
    RunRig rig;
    sim::BoardFixture board;
    rig.markDemoBoard(board);
    board.placeOn(rig.sim.scene());
    FailingCycle failing(*rig.ctx);
    rig.cycle = &failing;
    rig.buildAndReset();
    // A part is held when the door opens at the start of the first placement's move.
    failing.failure = [&] {
      rig.ctx->ioCard().setVacuum1(true);
      failing.holding = true;
      rig.sim.ioCard().setDoorClosed(false);
    };
    platform::hw::ScriptedOperator::Step step;
    step.text = kDoorOpenQuestion;
    step.answer = answer;
    step.sideEffect = [&] { rig.sim.ioCard().setDoorClosed(true); };
    rig.op.expect(step);
    if (answer == Answer::Yes) {
      rig.op.expectPrefix(kNotPlacedCaption);
      rig.run().runAssembly(rig.main.Table4);
      EXPECT_EQ(failing.placements().size(), 23u);  // the record of the open door is left
      EXPECT_FALSE(boardDone);
    } else {
      try {
        rig.run().runAssembly(rig.main.Table4);
        ADD_FAILURE();
      } catch (const abortAssemblyError& e) {
        EXPECT_STREQ(e.what(), kDoorOpenAborted);
      }
    }
    // Either way the part was put back before anything else: the nozzle lets go.
    EXPECT_EQ(failing.putBacks, 1);
    EXPECT_EQ(rig.sim.ioCard().outputB() & (1u << 5), 0u);
    EXPECT_NEAR(rig.head(3), 0.0, 0.001);
    EXPECT_TRUE(rig.op.satisfied()) << ::testing::PrintToString(rig.op.transcript());
  }
}

// The single placement of the place table's test: the run's handling with its own door
// question, and an abort that leaves the run's state alone.
TEST(RunEngine, SinglePlacementOfAPlaceRow) {
  struct Case {
    const char* failure;  // "feeder" or "door"
    int answer;           // the feeder dialog's result, or 1 = Yes / 0 = No to the door question
    int32_t counted;
    const char* raised;  // nullptr: none
  };
  const std::string feederAbort = std::string(kFeederFailure) + "No parts in feeder";
  for (const Case c : {Case{"none", 0, 1, nullptr},
                       Case{"feeder", int(FeederErrorAnswer::Skip), 0, nullptr},
                       Case{"feeder", int(FeederErrorAnswer::Abort), 0, feederAbort.c_str()},
                       Case{"door", 1, 0, nullptr}, Case{"door", 0, 0, kDoorOpenAborted}}) {
    SCOPED_TRACE(std::string(c.failure) + " " + std::to_string(c.answer));
    RunRig rig;
    FailingCycle failing(*rig.ctx);
    rig.cycle = &failing;
    auto& place = rig.main.Table7;
    place.first();
    rig.align.Table2.last();
    rig.align.CoordArray();
    if (std::string(c.failure) == "feeder") {
      failing.failure = [] { throw GetPartError("No parts in feeder"); };
      rig.op.expectDialog(kPikErrorDialog, c.answer);
    } else if (std::string(c.failure) == "door") {
      failing.failure = [&] {
        rig.ctx->ioCard().setVacuum1(true);
        failing.holding = true;
        rig.sim.ioCard().setDoorClosed(false);
      };
      platform::hw::ScriptedOperator::Step step;
      step.text = kDoorOpenSingleQuestion;
      step.answer = c.answer ? Answer::Yes : Answer::No;
      step.sideEffect = [&] { rig.sim.ioCard().setDoorClosed(true); };
      rig.op.expect(step);
    }
    ppData.abortRun = false;
    boardDone = true;
    int32_t counter = 0;
    try {
      EXPECT_TRUE(rig.run().PlaceItSingle(place, counter));
      EXPECT_EQ(c.raised, nullptr);
    } catch (const abortAssemblyError& e) {
      ASSERT_NE(c.raised, nullptr);
      EXPECT_STREQ(e.what(), c.raised);
    }
    EXPECT_EQ(counter, c.counted);
    EXPECT_FALSE(ppData.abortRun);
    EXPECT_TRUE(boardDone);
    if (c.counted == 1) {
      // The place row on the alignment window's current panel (the last one).
      const auto& f = testing::kDemoPanelFiducials[1];
      ASSERT_EQ(failing.placements().size(), 1u);
      EXPECT_EQ(ppData.panelKey, rig.align.Table2.fieldByName("KEY").asInteger());
      EXPECT_NEAR(failing.placements()[0].x, f.X1 + place.fieldByName("X").asFloat(), 1e-9);
      EXPECT_NEAR(failing.placements()[0].y, f.Y1 + place.fieldByName("Y").asFloat(), 1e-9);
    }
    // A part held when the door opened went back either way.
    EXPECT_EQ(failing.putBacks, std::string(c.failure) == "door" ? 1 : 0);
    EXPECT_TRUE(rig.op.satisfied()) << ::testing::PrintToString(rig.op.transcript());
  }
}

}  // namespace
}  // namespace machine

#include "platform/imaging/reference_file.h"

namespace machine {
namespace {

using platform::hw::Answer;
using testing::RunRig;

void addPlaceRow(RunRig& rig, const char* ref, const char* part, double x, double y, double theta,
                 bool glue) {
  auto& place = rig.main.Table7;
  if (!place.active()) place.open();
  place.insert();
  place.fieldByName("REF").setAsString(ref);
  place.fieldByName("SKU_NBR").setAsString(part);
  place.fieldByName("X").setAsFloat(x);
  place.fieldByName("Y").setAsFloat(y);
  place.fieldByName("THETA").setAsFloat(theta);
  place.fieldByName("PLACE").setAsBoolean(false);
  place.fieldByName("GLUE").setAsBoolean(!glue);
  place.post();
}

TEST(RunEngineRejectMarks, AnImageWithoutItsMarkIsPassedOver) {
  RunRig rig;  // the new installation's own reference of the mark
  sim::BoardFixture board({{-0.03, 0.02}, -0.2, {5.2, 5.1}});
  rig.markDemoBoard(board);
  board.addRejectMark({5.2 + 1.8, 5.1 + 0.2}, 0.06);  // panel 1 is good; panel 2 has no mark
  board.placeOn(rig.sim.scene());
  addPlaceRow(rig, "", kRejectMark, 1.8, 0.2, 0, false);
  rig.buildAndReset();
  rig.run().runAssembly(rig.main.Table4);
  expectPlacementsOnTheBoard(rig, board, demoOrder({1}));
  EXPECT_TRUE(boardDone);
  // The rejected image is done with but not finished.
  EXPECT_EQ(countFinishedImages(rig.main.Table4), 1);
  EXPECT_TRUE(rig.op.satisfied()) << ::testing::PrintToString(rig.op.transcript());
}

// Reject marks are printed a little larger or smaller than the mark the reference was taught
// on: a mark 8 % larger on one image and 8 % smaller on the other is still the mark, and both
// images are placed whole without a word.
TEST(RunEngineRejectMarks, MarksOffTheirReferenceSizeAreFound) {
  RunRig rig;
  sim::BoardFixture board({{-0.03, 0.02}, -0.2, {5.2, 5.1}});
  rig.markDemoBoard(board);
  for (const auto& [panel, size] : {std::pair{1, 1.08}, {2, 0.92}}) {
    const Point taught = RunRig::taught(panel, 1.8, 0.2);
    board.addRejectMark({taught.x, taught.y}, 0.06 * size);
  }
  board.placeOn(rig.sim.scene());
  addPlaceRow(rig, "", kRejectMark, 1.8, 0.2, 0, false);
  rig.buildAndReset();
  rig.run().runAssembly(rig.main.Table4);
  expectPlacementsOnTheBoard(rig, board, demoOrder({1, 2}));
  EXPECT_EQ(countFinishedImages(rig.main.Table4), 2);
  EXPECT_TRUE(rig.op.satisfied()) << ::testing::PrintToString(rig.op.transcript());
}

// No image of the board shows its mark: far more often a reference that does not fit the
// board's marks than a board of bad images. The operator is asked before any image is passed
// over: Yes passes over every image, No ends the run with nothing marked, so the next run
// looks again.
TEST(RunEngineRejectMarks, NoImageShowingItsMarkIsAskedBeforeAnyIsPassedOver) {
  for (const bool passOver : {true, false}) {
    SCOPED_TRACE(passOver ? "pass over" : "abort");
    RunRig rig;
    sim::BoardFixture board({{-0.03, 0.02}, -0.2, {5.2, 5.1}});
    rig.markDemoBoard(board);
    board.placeOn(rig.sim.scene());  // neither image shows a mark
    addPlaceRow(rig, "", kRejectMark, 1.8, 0.2, 0, false);
    rig.buildAndReset();
    platform::hw::ScriptedOperator::Step ask;
    ask.text = kNoRejectMarkFound;
    ask.answer = passOver ? platform::hw::Answer::Yes : platform::hw::Answer::No;
    // Asked before any row is marked.
    ask.sideEffect = [&] {
      auto rows = platform::dbase::openDbaseTable("Work", "ASSEMBLY.DBF", "", "");
      for (; !rows->eof(); rows->next()) EXPECT_FALSE(rows->getBool("PLACED"));
    };
    rig.op.expect(ask);
    if (passOver) {
      rig.run().runAssembly(rig.main.Table4);
    } else {
      try {
        rig.run().runAssembly(rig.main.Table4);
        ADD_FAILURE() << "the run went on";
      } catch (const abortAssemblyError& e) {
        EXPECT_EQ(std::string(e.what()), kNoRejectMarkAborted);
      }
    }
    EXPECT_TRUE(rig.cycle->placements().empty());
    auto rows = platform::dbase::openDbaseTable("Work", "ASSEMBLY.DBF", "", "");
    size_t placed = 0;
    for (; !rows->eof(); rows->next()) placed += rows->getBool("PLACED");
    EXPECT_EQ(placed, passOver ? rows->recordCount() : 0u);
    EXPECT_EQ(countFinishedImages(rig.main.Table4), 0);
    EXPECT_TRUE(rig.op.satisfied()) << ::testing::PrintToString(rig.op.transcript());
  }
}

TEST(RunEngineRejectMarks, AMarkWithoutItsReferenceIsToldAndTheImagePlaced) {
  RunRig rig;
  std::filesystem::remove(rig.inst.work() / "R1");
  sim::BoardFixture board({{-0.03, 0.02}, -0.2, {5.2, 5.1}});
  rig.markDemoBoard(board);
  board.addRejectMark({5.2 + 1.8, 5.1 + 0.2}, 0.06);
  board.placeOn(rig.sim.scene());
  addPlaceRow(rig, "", kRejectMark, 1.8, 0.2, 0, false);
  rig.buildAndReset();
  // One message per mark: the reference was never taught, which says nothing of the board.
  const std::string message = "Fiducial File not found.\n" + (rig.inst.work() / "R1").string();
  rig.op.expect(message).expect(message);
  rig.run().runAssembly(rig.main.Table4);
  expectPlacementsOnTheBoard(rig, board, demoOrder({1, 2}));
  EXPECT_EQ(countFinishedImages(rig.main.Table4), 2);
  EXPECT_TRUE(rig.op.satisfied()) << ::testing::PrintToString(rig.op.transcript());
}

TEST(RunEngineRejectMarks, TheOlderProgramLooksForNone) {
  ScopedProgramProfile older(ProgramProfile::forProgram(Program::tessarund));
  RunRig rig;
  sim::BoardFixture board({{-0.03, 0.02}, -0.2, {5.2, 5.1}});
  rig.markDemoBoard(board);
  board.placeOn(rig.sim.scene());  // no mark on either panel
  addPlaceRow(rig, "", kRejectMark, 1.8, 0.2, 0, false);
  rig.buildAndReset();
  rig.run().runAssembly(rig.main.Table4);
  // Both images are placed whole; the mark's row is one placement like any other.
  const auto& done = rig.cycle->placements();
  ASSERT_EQ(done.size(), 26u);
  EXPECT_EQ(std::count_if(done.begin(), done.end(),
                          [](const auto& p) { return p.part == kRejectMark; }),
            2);
  EXPECT_TRUE(rig.op.satisfied()) << ::testing::PrintToString(rig.op.transcript());
}

TEST(RunEngineRejectMarks, AMissingPanelOrCameraOffsetStopsTheRun) {
  for (const bool missingPanel : {true, false}) {
    RunRig rig;
    sim::BoardFixture board;
    rig.markDemoBoard(board);
    board.placeOn(rig.sim.scene());
    addPlaceRow(rig, "", kRejectMark, 1.8, 0.2, 0, false);
    rig.buildAndReset();
    if (missingPanel) {
      ASSERT_TRUE(rig.align.Table2.findKey(platform::dataset::KeyValue(2.0)));
      rig.align.Table2.deleteRecord();
      rig.main.Table8.refresh();
    } else {
      ASSERT_TRUE(rig.settings.Table1.findKey(platform::dataset::KeyValue(std::string("CAMOFF"))));
      rig.settings.Table1.deleteRecord();
    }
    try {
      if (missingPanel) {
        rig.run().runAssembly(rig.main.Table4);
      } else {
        rig.run().checkRejectMarks();  // the fiducials need the offset too
      }
      ADD_FAILURE() << "the run went on";
    } catch (const abortAssemblyError& e) {
      EXPECT_EQ(std::string(e.what()),
                missingPanel ? std::string(kNoPanelNumber) + "2" : std::string(kNoCameraOffset));
    }
    EXPECT_TRUE(rig.cycle->placements().empty());
  }
}

TEST(RunEngineGlue, DotsWhereTheGlueTableSaysOnTheRealBoard) {
  TmachineOptions options;
  options.hasGlue = true;
  RunRig rig(true, options);
  sim::BoardFixture board({{0.03, 0.01}, 0.4, {5.2, 5.1}});
  rig.markDemoBoard(board);
  board.placeOn(rig.sim.scene());
  // Two dots for the 0805 package, one for SOT23.
  struct Dot {
    const char* pkg;
    double x, y;
    int time;
  };
  for (const Dot d : {Dot{"0805", 0.02, 0.0, 40}, Dot{"0805", -0.02, 0.0, 40},
                      Dot{"SOT23", 0.0, 0.01, 60}}) {
    rig.glue.insert();
    rig.glue.fieldByName("PKG_TYPE").setAsString(d.pkg);
    rig.glue.fieldByName("X").setAsFloat(d.x);
    rig.glue.fieldByName("Y").setAsFloat(d.y);
    rig.glue.fieldByName("Z").setAsFloat(0.01);
    rig.glue.fieldByName("TIME").setAsFloat(d.time);
    rig.glue.fieldByName("HEADSPEED").setAsFloat(1.0);
    rig.glue.post();
  }
  // R1 (0805, 0 deg), C3 (0805, 180 deg), Q2 (SOT23, 90 deg) want glue; a priming dot first.
  auto& place = rig.main.Table7;
  place.open();
  for (place.first(); !place.eof(); place.next()) {
    const std::string ref = place.fieldByName("REF").asString();
    if (ref == "R1" || ref == "C3" || ref == "Q2") {
      place.edit();
      place.fieldByName("GLUE").setAsBoolean(false);
      place.post();
    }
  }
  addPlaceRow(rig, "P", kGluePrime, 2.0, 0.1, 0, true);
  rig.buildAndReset();
  rig.sim.glueDispenser().clear();
  rig.run().runAssembly(rig.main.Table4);
  EXPECT_TRUE(boardDone);  // the priming rows are never placed and leave nothing unplaced

  struct Expected {
    int panel;
    double x, y, theta;
    double dx, dy;
  };
  // In the order of the glue pass: the priming dot is found in no library, so it dispenses
  // nothing; then panel by panel in table order.
  std::vector<Expected> expected;
  for (int panel : {1, 2}) {
    expected.push_back({panel, 0.40, 0.50, 0, 0.02, 0.0});
    expected.push_back({panel, 0.40, 0.50, 0, -0.02, 0.0});
    expected.push_back({panel, 0.90, 1.30, 180, 0.02, 0.0});
    expected.push_back({panel, 0.90, 1.30, 180, -0.02, 0.0});
    expected.push_back({panel, 1.50, 1.20, 90, 0.0, 0.01});
  }
  const auto dots = rig.sim.glueDispenser().dots();
  ASSERT_EQ(dots.size(), expected.size());
  constexpr double kPi = 3.14159265358979323846;
  for (size_t i = 0; i < dots.size(); ++i) {
    const auto& e = expected[i];
    const Point centre = RunRig::taught(e.panel, e.x, e.y);
    const double a = e.theta * kPi / 180;
    const sim::Point truth = board.where({centre.x + e.dx * std::cos(a) - e.dy * std::sin(a),
                                          centre.y + e.dx * std::sin(a) + e.dy * std::cos(a)});
    EXPECT_NEAR(dots[i].position.x, truth.x, 0.001) << i;
    EXPECT_NEAR(dots[i].position.y, truth.y, 0.001) << i;
    EXPECT_EQ(dots[i].durationMs, e.dx == 0 ? 60u : 40u) << i;
  }
  EXPECT_EQ(rig.cycle->placements().size(), 24u);
  EXPECT_TRUE(rig.op.satisfied()) << ::testing::PrintToString(rig.op.transcript());
}

}  // namespace
}  // namespace machine
