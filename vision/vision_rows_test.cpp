/*
 * Checks how vision rows travel between a table on disk, curVision and the grabber. Each test
 * writes a small fiducial table into the rig's folder and starts the library, which opens the
 * table, takes row G1 into curVision and goes live; the table functions are then called on the
 * form's own table. The table must be written before the start, since without it the start fails.
 * Where going live matters, the grabber is frozen first, so that a live one proves the call did
 * it.
 */
#include "vision/vision_rows.h"

#include <gtest/gtest.h>

#include "platform/dataset/table.h"
#include "platform/imaging/image_processor.h"
#include "vision/vision_test_rig.h"

namespace vision {
namespace {

using testing::Rig;
using testing::Row;

// The numbers are threshold, polarity, AREA, ERROR, XC, YC, XL and YL. They differ between the two
// rows, so a value from the wrong row shows.
const Row kG1{"G1", "Global 1", "G1.REF", 150, 1, 300, 400, 330, 250, 120, 90};
const Row kSF{"SF", "System Fiducial", "../up.ref", 100, 0, 50, 60, 300, 200, 80, 70};

TEST(StartLibrary, RowG1BecomesCurVisionAndTheGrabberGoesLive) {
  Rig rig;
  testing::writeFiducialTable(rig.system / "FIDTYPES.DBF", {kSF, kG1});
  rig.bus.outWord(sim::FrameGrabber::kBase, 0);  // frozen
  ASSERT_TRUE(startLibrary());
  const Tvision& v = getVpInterface()->curVision;
  EXPECT_EQ(v.found, 1);
  EXPECT_EQ(v.objRef, "G1");
  EXPECT_EQ(v.threshold, 150);
  EXPECT_EQ(v.polarity, 1);
  EXPECT_EQ(v.xc, 330);
  EXPECT_EQ(v.yl, 90);
  EXPECT_EQ(v.videoMode, 0);
  EXPECT_EQ(std::filesystem::path(v.refFile), rig.system / "G1.REF");
  EXPECT_TRUE(rig.grabber.live());
  // Camera 0 is selected exactly once during the start.
  EXPECT_EQ(rig.selected, std::vector<int>{0});
  ASSERT_NE(vpForm(), nullptr);
  EXPECT_EQ(vpForm()->fiducialTable().tag(), 2);
  EXPECT_EQ(vpForm()->dataSource1().table(), &vpForm()->fiducialTable());
  EXPECT_NE(FvpChart(), nullptr);
  stopLibrary();
  EXPECT_EQ(vpForm(), nullptr);
  // Stopping also empties curVision, so no row of a closed table stays behind.
  EXPECT_EQ(getVpInterface()->curVision.objRef, "");
}

TEST(StartLibrary, WithoutG1OrWithoutTheTableStartsEmpty) {
  {
    // The block ends this rig before the next one is made, as both work on the same interface
    // record.
    Rig rig;
    testing::writeFiducialTable(rig.system / "FIDTYPES.DBF", {kSF});
    // A leftover value: the start assigns a whole new record, so a missing G1 gives zeros and not
    // the old threshold.
    getVpInterface()->curVision.threshold = 99;
    ASSERT_TRUE(startLibrary());
    const Tvision& v = getVpInterface()->curVision;
    EXPECT_EQ(v.found, 0);
    EXPECT_EQ(v.threshold, 0);
    EXPECT_EQ(v.xl, 0);
    EXPECT_TRUE(platform::imaging::imageProcessor().live());
  }
  {
    Rig rig;  // no FIDTYPES.DBF in the folder
    rig.bus.outWord(sim::FrameGrabber::kBase, 0);
    EXPECT_FALSE(startLibrary());
    EXPECT_NE(startError().find("FIDTYPES.DBF"), std::string::npos);
    EXPECT_EQ(rig.messages.size(), 1u);
    // Video goes live even when the start fails for want of the table.
    EXPECT_TRUE(rig.grabber.live());
    EXPECT_EQ(getVpInterface()->curVision.found, 0);
  }
}

TEST(DbGetCurWindow, FoundRefusedAndMissingRows) {
  Rig rig;
  testing::writeFiducialTable(rig.system / "FIDTYPES.DBF", {kSF, kG1});
  ASSERT_TRUE(startLibrary());
  platform::dataset::Table& table = vpForm()->fiducialTable();

  Tvision v;
  dbGetCurWindow("SF", &table, v);
  EXPECT_EQ(v.found, 1);
  // The name is kept as the row has it, even though no path is made from it.
  EXPECT_EQ(v.fileName, "../up.ref");
  EXPECT_EQ(v.refFile, "");  // refused: it would leave the alias folder
  EXPECT_EQ(v.dbPath, rig.system.path().string());
  EXPECT_EQ(v.minArea, 50);
  EXPECT_EQ(v.errorLimit, 60);
  EXPECT_EQ(v.key, "SF");
  EXPECT_EQ(v.dataSet, &table);

  Tvision other;
  other.threshold = 42;
  dbGetCurWindow("NOPE", &table, other);
  EXPECT_EQ(other.found, 0);
  // A search that fails clears found and leaves the other fields alone.
  EXPECT_EQ(other.threshold, 42);
  dbGetCurWindow("G1", nullptr, other);
  EXPECT_EQ(other.found, 0);
}

TEST(DbSaveCur, WindowPairsArePosted) {
  Rig rig;
  testing::writeFiducialTable(rig.system / "FIDTYPES.DBF", {kG1});
  ASSERT_TRUE(startLibrary());
  platform::dataset::Table& table = vpForm()->fiducialTable();
  Tvision& cur = getVpInterface()->curVision;
  cur.xc = 11;
  cur.xl = 12;
  cur.yc = 13;
  cur.yl = 14;
  dbSaveXcur(&table);
  EXPECT_EQ(table.fieldByName("XC").asInteger(), 11);
  // Only XC and XL were posted, so the row keeps 250 although curVision already has 13. curVision
  // must keep 13 and 14 through this post: a reload from the row would bring back 250 and 90, and
  // dbSaveYcur would save those.
  EXPECT_EQ(table.fieldByName("YC").asInteger(), 250);
  dbSaveYcur(&table);
  EXPECT_EQ(table.fieldByName("YL").asInteger(), 14);
  EXPECT_EQ(table.state(), platform::dataset::TableState::Browse);
  EXPECT_FALSE(dbSaveCurWindow(nullptr));

  // A second cursor reads the file itself, which shows that the posts reached the disk and not
  // just the table's row buffer.
  platform::dbase::Cursor check(rig.system / "FIDTYPES.DBF");
  check.open();
  EXPECT_EQ(check.getInt("XL"), 12);
  EXPECT_EQ(check.getInt("YC"), 13);
}

TEST(LiveVideo, SelectsTheCameraWhenInstalledAndAlwaysGoesLive) {
  Rig rig;
  testing::writeFiducialTable(rig.system / "FIDTYPES.DBF", {kG1});
  ASSERT_TRUE(startLibrary());
  // Set to the other mode, so that the 0 below must come from LiveVideo.
  getVpInterface()->curVision.videoMode = 1;
  rig.bus.outWord(sim::FrameGrabber::kBase, 0);
  LiveVideo(1);
  EXPECT_EQ(rig.selected.back(), 1);
  EXPECT_EQ(getVpInterface()->curVision.videoMode, 0);
  EXPECT_TRUE(rig.grabber.live());

  // With no selector installed the selection is skipped, and the rest of LiveVideo still runs.
  getVpInterface()->cameraSelect = {};
  rig.bus.outWord(sim::FrameGrabber::kBase, 0);
  LiveVideo(0);
  EXPECT_TRUE(rig.grabber.live());
}

TEST(DbLiveVideo, RowValuesWhenFoundElseTheOldOnes) {
  Rig rig;
  testing::writeFiducialTable(rig.system / "FIDTYPES.DBF", {kSF, kG1});
  ASSERT_TRUE(startLibrary());
  platform::dataset::Table& table = vpForm()->fiducialTable();
  dbLiveVideo(0, "SF", &table);
  // A reference, so the checks after the second call see curVision as it then is.
  const Tvision& cur = getVpInterface()->curVision;
  EXPECT_EQ(cur.threshold, 100);
  EXPECT_EQ(cur.xc, 300);
  EXPECT_EQ(cur.yl, 70);

  rig.bus.outWord(sim::FrameGrabber::kBase, 0);
  // A missing key leaves the threshold and window of SF in place, but the camera is still switched
  // and video goes live.
  dbLiveVideo(1, "NOPE", &table);
  EXPECT_EQ(cur.threshold, 100);
  EXPECT_EQ(cur.videoMode, 0);
  EXPECT_TRUE(rig.grabber.live());
  EXPECT_EQ(rig.selected.back(), 1);
}

TEST(SetupForm, MovingToAnotherRowTakesItIntoCurVision) {
  Rig rig;
  testing::writeFiducialTable(rig.system / "FIDTYPES.DBF", {kSF, kG1});
  ASSERT_TRUE(startLibrary());
  platform::dataset::Table& table = vpForm()->fiducialTable();
  // The search alone moves the table to SF. The form's data source is bound to this table and
  // passes the new row to curVision, replacing G1's threshold of 150 with 100 without a call to
  // dbGetCurWindow here.
  ASSERT_TRUE(table.findKey(std::string("SF")));
  const Tvision& cur = getVpInterface()->curVision;
  EXPECT_EQ(cur.objRef, "SF");
  EXPECT_EQ(cur.threshold, 100);
  EXPECT_EQ(cur.xc, 300);
}

}  // namespace
}  // namespace vision
