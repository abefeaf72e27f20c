// Tray set-up on the simulated machine: pockets, quick set-up, the four-point teach of trays
// laid turned on the machine, and the batch edits.

#include "setup/feeders/tray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/dbase/engine_services.h"
#include "setup/feeders/feeder_rig_test.h"

namespace setup {
namespace {

using platform::hw::Answer;

// "N", "Z", "X" and the empty state all read as cell "0", yet the way back from "0" yields "Z"
// alone, so the two functions are tested separately rather than as a round trip.
TEST(TrayCells, StatesOfThePocketsAndOfTheCells) {
  struct Case {
    const char* stat;
    const char* cell;
  } cases[] = {{"0", "2"}, {"B", "1"}, {"N", "0"}, {"Z", "0"}, {"X", "0"}, {"", "0"}};
  for (const Case& c : cases) EXPECT_EQ(pocketCellText(c.stat), c.cell) << c.stat;
  EXPECT_EQ(pocketStatOfCell("2"), "0");
  EXPECT_EQ(pocketStatOfCell("1"), "B");
  EXPECT_EQ(pocketStatOfCell("0"), "Z");
}

// The square 1 x 1 tray takes the wide layout, because tall needs strictly more rows than columns.
// Zero rows must come back invalid.
TEST(TrayCells, GridLayoutBySizeOfTheTray) {
  const TrayGridLayout one = trayGridLayout(1, 1);
  EXPECT_TRUE(one.valid);
  EXPECT_EQ(one.rowCount, 2);
  EXPECT_EQ(one.colCount, 2);
  EXPECT_EQ(one.left, 230);  // not tall
  const TrayGridLayout tall = trayGridLayout(6, 2);
  EXPECT_EQ(tall.left, 344);
  EXPECT_EQ(tall.top, 10);
  EXPECT_EQ(tall.rowHeight, 79);  // (494 - 13 - 9) / 6 rounded
  EXPECT_FALSE(trayGridLayout(0, 3).valid);
}

class TrayTest : public testing::FeederRig {
 protected:
  // currentNode is shared with TraySetup, which builds its keys from it; changing it in a test
  // switches to another node's tray.
  TrayTest() {
    currentNode = 40;
    feeders.open();
  }
  platform::dataset::Table& t() { return feeders.Table1; }
  // Leaves the pocket it finds as the current record. pocket(), pocketStat() and the tests that
  // edit t() directly depend on that.
  bool hasPocket(int32_t index) {
    t().checkBrowseMode();
    t().setIndexName("IDFEED");
    return t().findKey(double(feederKey(currentNode, index)));
  }
  double pocket(int32_t index, const char* field) {
    EXPECT_TRUE(hasPocket(index)) << index;
    return t().fieldByName(field).asFloat();
  }
  std::string pocketStat(int32_t index) {
    EXPECT_TRUE(hasPocket(index)) << index;
    return t().fieldByName("STAT").asString();
  }
  // The quick set-up dialog answered with OK after typing the geometry.
  bool quick(int rows, int cols, double rowSpace = 0.5, double colSpace = 0.6) {
    // The lambda plays the dialog: it types into the row that quickSetup() has put in edit state,
    // and its true stands for OK.
    return tray.quickSetup([&](platform::dataset::Table& row) {
      row.fieldByName("ROWS").setAsInteger(rows);
      row.fieldByName("COLS").setAsInteger(cols);
      row.fieldByName("ROW_SPACE").setAsFloat(rowSpace);
      row.fieldByName("COL_SPACE").setAsFloat(colSpace);
      return true;
    });
  }
  // Plays the operator: one click to start, then the camera goes to whichever corner teachMark()
  // asks for before the next click. The loop ends when the fourth point returns the step to 0 and
  // the starting caption comes back.
  void teach(const sim::TrayGeometry& g) {
    std::string caption;
    tray.teachClick(1, "Click to Start Tray Teach Procedure", caption);
    EXPECT_EQ(caption, "Get #1, click when done");
    while (tray.teachStep() != 0) {
      const TraySetup::TeachMark m = tray.teachMark();
      ASSERT_GE(m.col, 1);
      // Marks count pockets from 1, the simulated tray from 0.
      const sim::Point corner = g.corner(m.col - 1, m.row - 1, m.right, m.top);
      centreCameraOn(corner.x, corner.y);
      tray.teachClick(1, caption, caption);
    }
    EXPECT_EQ(caption, "Click to Start Tray Teach Procedure");
  }

  // The order of these members matters: tray takes references to feeders and to the alignment
  // module's table, so both must be built before it.
  FeederSetup feeders{*context};
  testing::AlignmentModule alignment{*context};
  TraySetup tray{feeders, *context, alignment.setup.Table4, alignment.setup.DataSource4};
};

// Index 0 of node 40 has the key 40 * 10000 + 0 = 400000. The height of -1.0 is copied by
// appendPocket() from the TRAY1 settings row.
TEST_F(TrayTest, ANewTrayIsOnePocketWithTheTrayHeight) {
  tray.activate();
  EXPECT_TRUE(trayEditEnabled);
  EXPECT_EQ(tray.trayKey(), "TRAY40");
  EXPECT_EQ(tray.rows(), 1);
  EXPECT_EQ(tray.cols(), 1);
  EXPECT_EQ(pocket(0, "ID"), 400000);
  EXPECT_EQ(pocket(0, "PP_Z"), -1.0);
  EXPECT_EQ(pocket(0, "COUNT"), 1);
  EXPECT_EQ(pocketStat(0), "0");
  EXPECT_EQ(tray.cells(), (std::vector<std::vector<std::string>>{{"2"}}));
}

TEST_F(TrayTest, QuickSetupShrinkingDeletesThePocketsOfTheLargerTray) {
  tray.activate();
  ASSERT_TRUE(quick(4, 5));
  for (int32_t i = 0; i < 20; ++i) EXPECT_TRUE(hasPocket(i)) << i;
  // With 4 rows, index 6 is one column right and two rows down: X = 1 * 0.6 and Y = 0 - 2 * 0.5.
  EXPECT_NEAR(pocket(6, "PP_X"), 0.6, 1e-9);  // column 2, row 3
  EXPECT_NEAR(pocket(6, "PP_Y"), -1.0, 1e-9);
  // Going from 20 pockets to 6 keeps indexes 0 to 5 and must remove 6 to 19.
  ASSERT_TRUE(quick(2, 3));
  for (int32_t i = 0; i < 6; ++i) EXPECT_TRUE(hasPocket(i)) << i;
  for (int32_t i = 6; i < 20; ++i) EXPECT_FALSE(hasPocket(i)) << i;
}

TEST_F(TrayTest, CancelledQuickSetupDropsThePendingEdit) {
  tray.activate();
  ASSERT_TRUE(quick(2, 2));
  EXPECT_FALSE(tray.quickSetup([](platform::dataset::Table& row) {
    row.fieldByName("ROWS").setAsInteger(9);
    return false;
  }));
  EXPECT_EQ(tray.repeats.state(), platform::dataset::TableState::Browse);
  // Activating again rereads the stored row and appends pockets it finds missing. Had the
  // cancelled 9 rows been kept, 9 x 2 would create index 4, so its absence shows the edit was
  // dropped.
  tray.activate();
  EXPECT_EQ(tray.rows(), 2);
  EXPECT_FALSE(hasPocket(4));
}

// The edge is the product: 100 x 100 fits, 101 x 100 = 10100 does not. -1 x -1 has a positive
// product and must fail on its sides, and 99999999999 needs the 64-bit parameters.
TEST(TrayCells, SizesThePocketKeysCanHold) {
  struct Case {
    int64_t rows, cols;
    bool keyable;
  } cases[] = {{1, 1, true},    {100, 100, true},  {10000, 1, true}, {1, 10000, true},
               {101, 100, false}, {1, 10001, false}, {0, 3, false},    {3, 0, false},
               {-1, -1, false}, {99999999999, 1, false}};
  for (const Case& c : cases)
    EXPECT_EQ(traySizeKeyable(c.rows, c.cols), c.keyable) << c.rows << " x " << c.cols;
}

// A size whose pocket keys would run into the next node's, or an empty tray, is refused with a
// message; the tray, its row and the neighbour's pockets stay as they were.
TEST_F(TrayTest, QuickSetupRefusesSizesThatCannotBeKeyed) {
  // Node 41 gets its pocket first because its key 410000 is where index 10000 of node 40 would
  // fall; a 101 x 100 tray would reach into it.
  currentNode = 41;
  tray.activate();
  tray.close();
  currentNode = 40;
  tray.activate();
  ASSERT_TRUE(quick(2, 2));
  // Taken after both trays exist, so the comparison at the end covers the whole work folder, not
  // just the fields this test knows of.
  const auto before = machine::testing::snapshot(inst.work());
  for (const auto& [rows, cols] : {std::pair{101, 100}, {0, 3}, {3, 0}, {-2, 5}}) {
    op.expect(kTraySizeRefused);
    EXPECT_FALSE(quick(rows, cols)) << rows << " x " << cols;
    EXPECT_TRUE(op.satisfied());
    EXPECT_EQ(tray.repeats.state(), platform::dataset::TableState::Browse);
  }
  EXPECT_EQ(machine::testing::snapshot(inst.work()), before);
  EXPECT_EQ(tray.rows(), 2);
  EXPECT_EQ(tray.cols(), 2);
  currentNode = 41;
  EXPECT_TRUE(hasPocket(0));
  // Finding the key is not enough: NODE shows that the record still belongs to the neighbour.
  EXPECT_EQ(t().fieldByName("NODE").asInteger(), 41);
}

// A stored size that cannot be keyed is no tray: activation starts it over as 1 x 1 on its own
// row rather than adding a second one.
TEST_F(TrayTest, AStoredSizeThatCannotBeKeyedStartsOver) {
  tray.activate();
  ASSERT_TRUE(tray.repeats.findKey(std::string("TRAY40")));
  // Written straight into the row, since quickSetup() would refuse this size. Both sides lie
  // within the limit on their own, so it is the product that activate() must reject.
  tray.repeats.edit();
  tray.repeats.fieldByName("ROWS").setAsInteger(101);
  tray.repeats.fieldByName("COLS").setAsInteger(100);
  tray.repeats.post();
  tray.close();
  tray.activate();
  EXPECT_EQ(tray.rows(), 1);
  EXPECT_EQ(tray.cols(), 1);
  auto repeats = platform::dbase::openDbaseTable("work", "REPEATS.DBF", "", "");
  int rows = 0;
  // Counts the matching keys through a separately opened table, as a second TRAY40 row would go
  // unnoticed by findKey().
  for (; !repeats->eof(); repeats->next()) rows += repeats->getString("KEY") == "TRAY40";
  EXPECT_EQ(rows, 1);
}

TEST_F(TrayTest, AMissingPocketIsAddedEmptyAndTheTrayKeepsItsGeometry) {
  tray.activate();
  ASSERT_TRUE(quick(2, 2));
  ASSERT_TRUE(hasPocket(0));
  // A taught position: starting the tray over would put X back to 0, so finding 3.25 later proves
  // the record was kept.
  t().edit();
  t().fieldByName("PP_X").setAsFloat(3.25);
  t().post();
  // In a 2-row tray index 3 is column 2, row 2, the last cell of the last column in the grid
  // compared below.
  ASSERT_TRUE(hasPocket(3));
  t().deleteRecord();
  tray.close();

  tray.activate();
  EXPECT_EQ(tray.rows(), 2);
  EXPECT_EQ(tray.cols(), 2);
  EXPECT_EQ(pocket(0, "PP_X"), 3.25);
  EXPECT_EQ(pocketStat(3), "N");
  EXPECT_EQ(pocket(3, "COUNT"), 0);
  EXPECT_EQ(tray.cells(), (std::vector<std::vector<std::string>>{{"2", "2"}, {"2", "0"}}));
}

// The tray is taught level and turned both ways, so the levelling and the turn back in
// computeTeach() must cancel out for either sign.
TEST_F(TrayTest, TeachOfTurnedTraysFindsEveryPocketCentre) {
  for (double angle : {0.0, 1.0, -3.0}) {
    SCOPED_TRACE(angle);
    const sim::TrayGeometry g{
        .first = {2.0, -6.0}, .pitch = {0.9, 0.7}, .angle = angle, .pocket = {0.5, 0.45}};
    constexpr int kCols = 3, kRows = 4;
    // The tray lies on the machine, its pockets in view of the camera being taught.
    sim.pickModel().reset();
    sim::PickLane part;
    part.z = -1.0;
    part.length = 0.3;
    part.width = 0.2;
    sim.pickModel().addTurnedTray(part, kCols, kRows, g);
    tray.activate();
    // Creates the twelve records, spaced 0.5 and 0.6 by default. The tray's real pitches are 0.7
    // and 0.9, so the values checked below can only come from the teach.
    ASSERT_TRUE(quick(kRows, kCols));
    teach(g);
    const std::vector<sim::TableShape> shown = sim.scene().snapshot().tableShapes;
    for (int c = 0; c < kCols; ++c) {
      for (int r = 0; r < kRows; ++r) {
        const sim::Point truth = g.centre(c, r);
        const double x = pocket(r + kRows * c, "PP_X"), y = pocket(r + kRows * c, "PP_Y");
        EXPECT_NEAR(x, truth.x, 0.0005) << c << "," << r;
        EXPECT_NEAR(y, truth.y, 0.0005) << c << "," << r;
        // Drawn where it lies, turned with the tray, holding its part.
        const auto drawn = std::count_if(shown.begin(), shown.end(), [&](const sim::TableShape& s) {
          return std::hypot(s.centre.x - x, s.centre.y - y) < 0.0005 && s.angle == angle;
        });
        // One shape for the pocket and one for the part in it.
        EXPECT_EQ(drawn, 2) << c << "," << r;
      }
    }
    ASSERT_TRUE(tray.repeats.findKey(std::string("TRAY40")));
    EXPECT_NEAR(tray.repeats.fieldByName("ROW_SPACE").asFloat(), 0.7, 0.0005);
    EXPECT_NEAR(tray.repeats.fieldByName("COL_SPACE").asFloat(), 0.9, 0.0005);
    tray.close();
  }
}

// On a 1 x 1 tray points #1 and #3 are the same corner, so both pitches are 0 and the result rests
// on the midpoint and the tilt alone.
TEST_F(TrayTest, TeachOfASinglePocketIsTheMidpointOfItsCorners) {
  const sim::TrayGeometry g{
      .first = {1.5, -5.0}, .pitch = {1, 1}, .angle = 2.0, .pocket = {0.6, 0.3}};
  tray.activate();
  teach(g);
  EXPECT_NEAR(pocket(0, "PP_X"), 1.5, 0.0005);
  EXPECT_NEAR(pocket(0, "PP_Y"), -5.0, 0.0005);
}

TEST_F(TrayTest, ResetTeachStartsOver) {
  tray.activate();
  std::string caption;
  tray.teachClick(1, "Teach", caption);
  // The second click stores point #1, so the reset has a teach in progress to abandon. The caption
  // it returns is the one saved by the first click, not the one passed in.
  tray.teachClick(1, caption, caption);
  EXPECT_EQ(tray.teachStep(), 2);
  EXPECT_EQ(tray.teachClick(0, caption, caption), 0);
  EXPECT_EQ(caption, "Teach");
}

// In a single-row tray column 2 is index 1. COUNT must follow the state both ways, 1 to 0 and back
// to 1.
TEST_F(TrayTest, DoubleClickTogglesGoodAndEmpty) {
  tray.activate();
  ASSERT_TRUE(quick(1, 2));
  ASSERT_TRUE(tray.selectPocket(2, 1));
  tray.toggleSelectedPocket();
  EXPECT_EQ(pocketStat(1), "N");
  EXPECT_EQ(pocket(1, "COUNT"), 0);
  ASSERT_TRUE(tray.selectPocket(2, 1));
  tray.toggleSelectedPocket();
  EXPECT_EQ(pocketStat(1), "0");
  EXPECT_EQ(pocket(1, "COUNT"), 1);
}

// The order of the cases matters: Empty brings COUNT to 0 just before ReplaceTray, so that the 1
// expected there is a visible change.
TEST_F(TrayTest, BatchEditsAskFirstAndNoChangesNothing) {
  struct Case {
    TrayBatch kind;
    const char* question;
    const char* field;
    double expected;  // the value of pocket 1 after Yes
  } cases[] = {
      {TrayBatch::CopyZ, "All pick heights will be set to \n-0.7500\nDo you wish to continue ?",
       "PP_Z", -0.75},
      {TrayBatch::CopyOrientation, "Do you wish to continue ?", "ORENTATION", 90},
      {TrayBatch::Empty, "Do you wish to continue ?", "COUNT", 0},
      {TrayBatch::ReplaceTray, "Do you wish to continue ?", "COUNT", 1},
  };
  tray.activate();
  ASSERT_TRUE(quick(1, 3));
  ASSERT_TRUE(hasPocket(0));
  // The first pocket alone is given new values; the copies must carry them to the others.
  t().edit();
  t().fieldByName("PP_Z").setAsFloat(-0.75);
  t().fieldByName("ORENTATION").setAsFloat(90);
  t().fieldByName("SKU_NBR").setAsString("LM358");
  t().post();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.question);
    const double before = pocket(1, c.field);
    op.expect(c.question, Answer::No);
    EXPECT_FALSE(tray.batchEdit(c.kind));
    EXPECT_EQ(pocket(1, c.field), before);
    op.expect(c.question, Answer::Yes);
    EXPECT_TRUE(tray.batchEdit(c.kind));
    // Index 2 is the last of the three pockets, so the walk has to have reached the end of the
    // node.
    EXPECT_EQ(pocket(2, c.field), c.expected);
  }
  // Kept out of the table above because the part number is text, while pocket() reads numbers.
  op.expect("All part numbers will be set to \nLM358\nDo you wish to continue ?", Answer::Yes);
  EXPECT_TRUE(tray.batchEdit(TrayBatch::CopyPartNumber));
  ASSERT_TRUE(hasPocket(2));
  EXPECT_EQ(t().fieldByName("SKU_NBR").asString(), "LM358");
  // Still good from the ReplaceTray case; copying the part number leaves STAT alone.
  EXPECT_EQ(pocketStat(2), "0");
  EXPECT_EQ(t().indexName(), "IDFEED");
  EXPECT_TRUE(op.satisfied());
}

TEST_F(TrayTest, RegisterXYWithoutACameraOffsetStoresNothing) {
  tray.activate();
  ASSERT_TRUE(tray.selectPocket(1, 1));
  centreCameraOn(4.0, -2.0);
  ASSERT_TRUE(tray.registerXY());
  EXPECT_NEAR(pocket(0, "PP_X"), 4.0, 1e-6);
  EXPECT_NEAR(pocket(0, "PP_Y"), -2.0, 1e-6);
  {
    // Removes the offset row that the first registration relied on, so the second differs in
    // nothing but that and the position.
    auto settings = platform::dbase::openDbaseTable("SYSTEM", "SYSSET.DBF", "ID", "");
    ASSERT_TRUE(settings->findKey(std::string("CAMOFF")));
    settings->deleteRecord();
  }
  // A different position, so that a pick point stored by mistake would show: PP_X must still be
  // 4.0, not 5.0.
  centreCameraOn(5.0, -3.0);
  op.expect(kNoCameraOffset);
  EXPECT_FALSE(tray.registerXY());
  EXPECT_NEAR(pocket(0, "PP_X"), 4.0, 1e-6);
  EXPECT_TRUE(op.satisfied());
}

}  // namespace
}  // namespace setup
