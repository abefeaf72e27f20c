// Test picks on the simulated machine fitted out from a new installation's job: the demo
// module (node 1) and the op-amp tray (node 33).

#include "setup/feeders/test_pick.h"

#include <gtest/gtest.h>

#include <cmath>

#include "machine/data/put_back_record.h"
#include "machine/program/simulated_parts.h"
#include "machine/run/pick_means.h"
#include "setup/feeders/feeder_rig_test.h"

namespace setup {
namespace {

// Works on a run state of its own instead of the global `ppData`. The trash point at X 10.0 lies
// well away from the slots' pick points used here, so a part dropped there cannot be mistaken for
// one put back.
class TestPickTest : public testing::FeederRig {
 protected:
  TestPickTest() {
    machine::setRunDefaults(pp);
    pp.trashX = 10.0;
    pp.trashY = -2.0;
    pp.trashZ = -0.5;
    pp.brdBase = -1.2;
    pp.brdThick = 0.062;
    model = &sim.pickModel();
    feeders.open();
  }
  double axis(int a) {
    double v = 0;
    motion().readAxis(a, v);
    return v;
  }
  // Changes one number of a package through the table cursor that the cycle and the checks use
  // too, so it leaves that cursor on the edited row.
  void editPackage(const std::string& type, const char* field, double value) {
    platform::dbase::Cursor& c = *own.tables().packages;
    ASSERT_TRUE(c.findKey(type));
    c.edit();
    c.setDouble(field, value);
    c.post();
  }

  // Members are built in this order: the tables and the run state must stand before the cycle that
  // uses them, and the cycle and the feeder table before the checks.
  machine::OwnRunTables own;
  machine::Tpp pp;
  machine::PickPlaceCycle cycle{*context, own.tables(), pp};
  FeederSetup feeders{*context};
  FeederTestPick checks{feeders, *context, cycle, own.tables(), pp};
  sim::PickModel* model = nullptr;
};

TEST_F(TestPickTest, PicksFromTheSlotAndLeavesThePickPointAndIndexAlone) {
  currentNode = 1;
  feeders.selectedSlot = 2;
  machine::pickMeans[size_t(machine::pickMeanIndex(1, 2))][0].mean = 0.003;
  // 7.0 is not the slot's pick point and "NODE" is not the index the pick seeks with, so both
  // checks below fail if either is left as the pick set it.
  pp.pickX = 7.0;
  feeders.Table1.setIndexName("NODE");
  EXPECT_EQ(checks.testPickButton(2), 0);
  EXPECT_TRUE(model->holdingPart());
  EXPECT_EQ(pp.nozzleOnHead, "01");
  EXPECT_EQ(pp.feederNode, 1u);
  EXPECT_EQ(pp.feederSlot, 2);
  EXPECT_EQ(pp.pickX, 7.0);
  EXPECT_EQ(feeders.Table1.indexName(), "NODE");
  EXPECT_EQ(machine::pickMeans[size_t(machine::pickMeanIndex(1, 2))][0].mean, 0);

  // "Drop the Part": an electric slot's part goes to the trash point.
  EXPECT_EQ(checks.dropThePart(false), 0);
  EXPECT_FALSE(model->holdingPart());
  ASSERT_FALSE(model->releases().empty());
  EXPECT_NEAR(model->releases().back().partCentre.x, 10.0, 0.01);
  EXPECT_NEAR(axis(machine::kAxisX), 1.7, 1e-3);  // back over slot 2
}

// The part counts against the row it left, whichever row a run chose last, and where it goes
// back is recorded with its part number before the pick moves.
TEST_F(TestPickTest, ThePickCountsOnItsOwnRowAndRecordsWhereThePartGoes) {
  // A cursor separate from the window's `Table1`. It needs the key index because `count` seeks
  // rows by their ID, such as 10102 for node 1, slot 2.
  platform::dbase::Cursor& rows = *own.tables().feeders;
  rows.setIndex("IDFEED");
  auto count = [&](int id) {
    EXPECT_TRUE(rows.findKey(double(id)));
    return rows.getDouble("COUNT");
  };
  const double slot2 = count(10102), slot1 = count(10101);
  // Makes slot 1 the row chosen last. If the test pick did not choose its own row, the part would
  // be counted there.
  cycle.chooseFeederRow(10101);  // as a run that picked from slot 1 left it
  currentNode = 1;
  bool recordedFirst = false;
  // Reads the record back from disk at each event of the pick model, while the pick is still under
  // way; the flag holds the result of the latest event. For an electric slot the record must name
  // the trash point and the part.
  model->onEvent([&](sim::PickModel::Event) {
    machine::Tpp onDisk;
    recordedFirst =
        machine::readPutBackRecord(
            machine::putBackRecordFile(context->installation().systemFolder()), onDisk) &&
        onDisk.putBackPlace == machine::PutBackPlace::Trash && onDisk.putBackX == pp.trashX &&
        !onDisk.putBackWhat.empty();
  });
  ASSERT_EQ(checks.testPick(2), 0);
  EXPECT_TRUE(recordedFirst);
  EXPECT_EQ(count(10102), slot2 - 1);
  EXPECT_EQ(count(10101), slot1);
  // Dropped where it belongs: nothing is recorded as held any more.
  ASSERT_EQ(checks.dropThePart(false), 0);
  // The file is still there and readable after the drop, but its place is back to Unknown.
  machine::Tpp after;
  ASSERT_TRUE(machine::readPutBackRecord(
      machine::putBackRecordFile(context->installation().systemFolder()), after));
  EXPECT_EQ(after.putBackPlace, machine::PutBackPlace::Unknown);
}

TEST_F(TestPickTest, APocketsPartIsPutBackIntoItsPocket) {
  // What the fiducial camera sees lying at a point: a pocket's recess, a part in it.
  auto shownAt = [this](double x, double y, uint8_t brightness) {
    for (const sim::TableShape& s : sim.scene().snapshot().tableShapes)
      if (s.brightness == brightness && std::hypot(s.centre.x - x, s.centre.y - y) < 0.01)
        return true;
    return false;
  };
  EXPECT_TRUE(shownAt(4.0, -5.4, sim::kRecessBrightness));
  EXPECT_TRUE(shownAt(4.0, -5.4, sim::kPartTopBrightness));
  currentNode = 33;
  EXPECT_EQ(checks.testPick(1), 0);  // column 1, row 2
  EXPECT_EQ(pp.nozzleOnHead, "02");
  EXPECT_TRUE(model->holdingPart());
  EXPECT_TRUE(shownAt(4.0, -5.4, sim::kRecessBrightness));
  EXPECT_FALSE(shownAt(4.0, -5.4, sim::kPartTopBrightness));
  // Unlike an electric slot's part, this one must come down at the pocket's own centre, and the
  // part's top is seen there again.
  EXPECT_EQ(checks.dropThePart(), 0);
  EXPECT_NEAR(model->releases().back().partCentre.x, 4.0, 0.01);
  EXPECT_NEAR(model->releases().back().partCentre.y, -5.4, 0.01);
  EXPECT_TRUE(shownAt(4.0, -5.4, sim::kPartTopBrightness));
}

TEST_F(TestPickTest, AMissingRowIsToldAndNothingMoves) {
  // The job has no row for node 5, slot 3. The pick ends at the seek with result 1, before the
  // nozzle is fetched or the head moves.
  currentNode = 5;
  op.expect(kFeederDataNotFound);
  EXPECT_EQ(checks.testPick(3), 1);
  EXPECT_EQ(model->picks(), 0);
  EXPECT_TRUE(op.satisfied());
}

TEST_F(TestPickTest, AFailedNozzleChangeStillRestoresThePickPointAndIndex) {
  currentNode = 1;
  pp.pickX = 7.0;
  pp.pickY = 8.0;
  feeders.Table1.setIndexName("SKU");
  platform::dbase::Cursor& nozzles = *own.tables().nozzles;
  ASSERT_TRUE(nozzles.findKey(std::string("01")));
  // Without its row in the nozzle table, nozzle "01" cannot be fetched, and the change throws out
  // of `testPick`. Pick point and index are then restored while the exception is passing through.
  nozzles.deleteRecord();
  EXPECT_THROW(checks.testPick(3), machine::abortAssemblyError);
  EXPECT_EQ(pp.pickX, 7.0);
  EXPECT_EQ(pp.pickY, 8.0);
  EXPECT_EQ(feeders.Table1.indexName(), "SKU");
}

TEST_F(TestPickTest, MoveToCameraRaisesLargePackagesHalfAnInch) {
  currentNode = 1;
  ASSERT_EQ(checks.testPick(4), 0);  // the op-amp
  std::string shown;
  checks.componentSetup = [&](const std::string& pkg) { shown = pkg; };
  ASSERT_TRUE(feeders.selectSlot(4));
  // Also puts the package's nozzle into `packageNozzleText`, which is checked next.
  const std::string package = checks.associatedPackage();
  EXPECT_NE(package, kNoAssociatedPackage);
  EXPECT_EQ(packageNozzleText, "02");
  // One length on each side of the 1.6 limit: 1.0 is viewed at `camZ`, 2.0 at `camZ` + 0.5.
  for (double length : {1.0, 2.0}) {
    editPackage(package, "PKG_LENGTH", length);
    // As after a start, when no run has read the settings yet: the board base comes from them.
    pp.brdBase = 0;
    pp.brdThick = 0;
    ASSERT_TRUE(checks.moveToCamera());
    EXPECT_EQ(pp.brdBase, -1.2);
    EXPECT_EQ(shown, package);
    // X 8.0 and Y -3.0 are the component camera's position in the settings of the test
    // installation.
    EXPECT_NEAR(axis(machine::kAxisX), 8.0, 1e-3);
    EXPECT_NEAR(axis(machine::kAxisY), -3.0, 1e-3);
    EXPECT_NEAR(axis(machine::kAxisZ), pp.camZ + (length > 1.6 ? 0.5 : 0), 1e-3) << length;
  }
}

TEST_F(TestPickTest, PartsOrPackagesMissingForTheCamera) {
  currentNode = 1;
  ASSERT_TRUE(feeders.selectSlot(1));
  feeders.Table1.edit();
  feeders.Table1.fieldByName("SKU_NBR").setAsString("NOPART");
  feeders.Table1.post();
  // One message only: the missing part ends `moveToCamera` before the package is looked up, and
  // `associatedPackage` reports by its return value without telling the operator.
  op.expect("Error: No NOPART in inventory table");
  EXPECT_FALSE(checks.moveToCamera());
  EXPECT_EQ(checks.associatedPackage(), kNoAssociatedPackage);
  EXPECT_EQ(packageNozzleText, "");
  EXPECT_TRUE(op.satisfied());
}

TEST_F(TestPickTest, NozzleMenuFetchesAndPutsAwayTheSlotsNozzle) {
  currentNode = 1;
  ASSERT_TRUE(feeders.selectSlot(4));
  // Starts true, so that false at the end can only come from the callback.
  bool putAwayEnabled = true;
  checks.putAwayNozzleEnabled = [&](bool on) { putAwayEnabled = on; };
  checks.getNozzle();
  // Checked twice on purpose: `pp` is what the program believes to be on the head, `model` is what
  // the simulated machine really carries.
  EXPECT_EQ(pp.nozzleOnHead, "02");
  EXPECT_EQ(model->nozzleOnHead(), "02");
  checks.putAwayNozzle();
  EXPECT_EQ(model->nozzleOnHead(), "");
  EXPECT_FALSE(putAwayEnabled);
}

TEST_F(TestPickTest, ThePartLookUpStoresThePartAndItsPackagesNozzle) {
  currentNode = 1;
  ASSERT_TRUE(feeders.selectSlot(1));
  checks.partChosen("U358");
  EXPECT_EQ(feeders.Table1.fieldByName("SKU_NBR").asString(), "U358");
  EXPECT_EQ(feeders.Table1.fieldByName("NOZZEL_TYP").asString(), "02");
  // The row still holds nozzle "02" from the choice before. A part that is not in the table must
  // be stored all the same and must blank that nozzle.
  checks.partChosen("NOPART");
  EXPECT_EQ(feeders.Table1.fieldByName("SKU_NBR").asString(), "NOPART");
  EXPECT_EQ(feeders.Table1.fieldByName("NOZZEL_TYP").asString(), "");
}

}  // namespace
}  // namespace setup
