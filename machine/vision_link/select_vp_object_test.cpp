/*
 * Runs selectVpObject against real fiducial tables on disk, one behind each alias, and checks both
 * where the library's table stands and what reached curVision. G1 lies in both tables with
 * different values, threshold 150 in SYSTEM and 60 in WORK, so a row taken from the wrong folder
 * shows at once.
 */
#include "machine/vision_link/select_vp_object.h"

#include <gtest/gtest.h>

#include "platform/dataset/table.h"
#include "platform/dbase/alias.h"
#include "vision/vision_test_rig.h"

namespace machine {
namespace {

using vision::testing::Row;

const Row kSystemG1{"G1", "Global 1", "G1.REF", 150, 0, 300, 400, 330, 250, 120, 90};
const Row kWorkG1{"G1", "Job mark", "JOB.REF", 60, 1, 30, 40, 200, 100, 50, 60};
const Row kWorkG2{"G2", "Job mark 2", "JOB2.REF", 70, 0, 30, 40, 210, 110, 55, 65};

// The base rig is built first, so its `system` folder is there when workPath is derived from it.
// The WORK alias outlives any one object and is therefore removed in the destructor.
struct SelectRig : vision::testing::Rig {
  std::filesystem::path workPath = system / "work";
  SelectRig() {
    std::filesystem::create_directories(workPath);
    platform::dbase::setAlias("WORK", workPath);
    vision::testing::writeFiducialTable(system / "FIDTYPES.DBF", {kSystemG1});
    // G2 is written ahead of G1, so a lookup that merely stayed on the first physical row would
    // give threshold 70, not 60.
    vision::testing::writeFiducialTable(workPath / "FIDTYPES.DBF", {kWorkG2, kWorkG1});
  }
  ~SelectRig() { platform::dbase::removeAlias("WORK"); }
};

TEST(SelectVpObject, WithoutTheLibraryNothingIsSelected) {
  EXPECT_FALSE(selectVpObject("WORK", "G1"));
}

TEST(SelectVpObject, PositionsTheLibrarysTableOnTheKeyAndTakesItsRow) {
  SelectRig rig;
  ASSERT_TRUE(vision::startLibrary());
  ASSERT_TRUE(selectVpObject("WORK", "G1"));
  vision::TvpFormData& form = *vision::vpForm();
  platform::dataset::Table& t = form.fiducialTable();
  EXPECT_EQ(form.dataSource1().table(), &t);
  EXPECT_EQ(t.databaseName(), "WORK");
  EXPECT_EQ(t.fieldByName("OBJ_TYPE").asString(), "Job mark");
  const vision::Tvision& v = vision::getVpInterface()->curVision;
  EXPECT_EQ(v.objRef, "G1");
  EXPECT_EQ(v.threshold, 60);
  EXPECT_EQ(std::filesystem::path(v.refFile), rig.workPath / "JOB.REF");

  // A key the table lacks is appended; an empty one goes to the first row.
  ASSERT_TRUE(selectVpObject("WORK", "G9"));
  EXPECT_EQ(t.fieldByName("OBJ_REF").asString(), "G9");
  // The two rows written by the rig and the appended G9.
  EXPECT_EQ(t.recordCount(), 3u);
  ASSERT_TRUE(selectVpObject("SYSTEM", ""));
  EXPECT_EQ(t.databaseName(), "SYSTEM");
  EXPECT_EQ(t.fieldByName("OBJ_REF").asString(), "G1");
  // 150 can only come from the SYSTEM row, so curVision followed the change of table as well.
  EXPECT_EQ(vision::getVpInterface()->curVision.threshold, 150);
}

}  // namespace
}  // namespace machine
