// The nozzle location editor and the calibration window's own work (tables, pages, the main
// window's centre of rotation) on the simulated machine.

#include "setup/camera_calibration/calibration_window.h"

#include <gtest/gtest.h>

#include "machine/program/main_tables.h"
#include "platform/dbase/engine_services.h"
#include "setup/camera_calibration/calibration_test_machine.h"
#include "setup/camera_calibration/nozzle_editor.h"

namespace setup {
namespace {

using namespace setup::testing;
using platform::hw::Answer;

class NozzleEditing : public AutoCalibration {
 protected:
  void buildEditor() {
    build();
    editor = std::make_unique<NozzleEditor>(*context, *cycle, pp);
    editor->activate();
  }
  void select(const std::string& id) {
    ASSERT_TRUE(editor->Table1.findKey(platform::dataset::KeyValue(id)));
  }
  double field(const char* name) { return editor->Table1.fieldByName(name).asFloat(); }
  std::array<double, 2> head() {
    std::array<double, 2> at{};
    motion().readXY(at);
    return at;
  }
  std::unique_ptr<NozzleEditor> editor;
};

TEST_F(NozzleEditing, TeachingStoresThePocketUnderTheHeadOrTheCamera) {
  buildEditor();
  motion().Move_XY(2000, 1.25, -0.75, 1.0);
  select("04");
  editor->centerOnCamera = true;  // the camera is over the pocket: minus "CAMOFF" (1.5, 0.5)
  editor->getXYCoordinate();
  EXPECT_NEAR(field("X_LOC"), 1.25 - 1.5, 1e-4);
  EXPECT_NEAR(field("Y_LOC"), -0.75 - 0.5, 1e-4);
  editor->centerOnCamera = false;
  editor->getXYCoordinate();
  EXPECT_NEAR(field("X_LOC"), 1.25, 1e-4);
  EXPECT_NEAR(field("Y_LOC"), -0.75, 1e-4);
  motion().moveZTo(-0.2);
  editor->getZCoordinate();
  EXPECT_NEAR(field("Z_LOC"), -0.2, 1e-3);

  // Back over it: head up first, then the pocket (plus "CAMOFF" with "Camera").
  editor->centerOnCamera = true;
  motion().Move_XY(2000, 0, 0, 1.0);
  motion().moveZTo(-0.4);
  sim.motionBoard().clearTravelLog();
  editor->moveToNozzle();
  EXPECT_NEAR(head()[0], 1.25 + 1.5, 1e-3);
  EXPECT_NEAR(head()[1], -0.75 + 0.5, 1e-3);
  for (const auto& t : sim.motionBoard().travelLog()) EXPECT_GE(t.z, -1e-3);
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.unexpected());
}

TEST_F(NozzleEditing, CopyZToAllOnlyWhenAskedAndBackOnTheRow) {
  buildEditor();
  select("03");
  editor->Table1.edit();
  editor->Table1.fieldByName("Z_LOC").setAsFloat(-1.111);
  editor->Table1.post();
  op.expect("Do you want to copy the current Z location to all?", Answer::No);
  editor->copyZToAll();
  select("07");
  EXPECT_NE(field("Z_LOC"), -1.111);
  select("03");
  op.expect("Do you want to copy the current Z location to all?", Answer::Yes);
  editor->copyZToAll();
  EXPECT_EQ(editor->Table1.fieldByName("ID").asString(), "03");
  int rows = 0;
  for (editor->Table1.first(); !editor->Table1.eof(); editor->Table1.next(), ++rows)
    EXPECT_NEAR(field("Z_LOC"), -1.111, 1e-9);
  EXPECT_EQ(rows, 10);
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.unexpected());
}

TEST_F(NozzleEditing, LengthsShowAndTakeMillimetres) {
  buildEditor();
  select("01");
  platform::dataset::Field& x = editor->Table1.fieldByName("X_LOC");
  editor->Table1.edit();
  x.setAsFloat(1);
  editor->Table1.post();
  machine::inchUnits = false;
  EXPECT_EQ(x.displayText(), "25.4");
  editor->Table1.edit();
  x.setText("50.8");
  editor->Table1.post();
  machine::inchUnits = true;
  EXPECT_NEAR(x.asFloat(), 2.0, 1e-9);
  EXPECT_EQ(x.displayText(), "2");
}

TEST_F(NozzleEditing, TheNozzleTestTakesAndReturnsTheRowsNozzle) {
  buildEditor();
  EXPECT_EQ(editor->testCaption, "Get Nozzle");
  select("05");
  editor->nozzleTest();
  EXPECT_EQ(model->nozzleOnHead(), "05");
  EXPECT_EQ(pp.nozzleOnHead, "05");
  EXPECT_EQ(editor->testCaption, "Put Nozzle 05");
  editor->activate();
  EXPECT_EQ(editor->testCaption, "Put Nozzle");
  editor->nozzleTest();
  motion().moveZTo(0);  // the simulated changer keeps the nozzle once the head moves off
  EXPECT_EQ(model->nozzleOnHead(), "");
  EXPECT_EQ(model->pocketContents()[4], "05");
  EXPECT_EQ(editor->testCaption, "Get Nozzle");

  // "Abort" forgets a nozzle the operator takes off by hand.
  editor->nozzleTest();
  op.expect("Please remove the nozzle manually, then OK to continue.");
  editor->abortTest();
  EXPECT_EQ(pp.nozzleOnHead, "");
  EXPECT_EQ(editor->testCaption, "Get Nozzle");
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.unexpected());
}

class CalibrationWindowing : public AutoCalibration {
 protected:
  void buildWindow() {
    build();
    window = std::make_unique<CalibrationWindowData>(*context, *cycle, pp);
  }
  std::unique_ptr<CalibrationWindowData> window;
};

TEST_F(CalibrationWindowing, OpensOnThePickPointAndFollowsPagesAndChoices) {
  buildWindow();
  // No dot plate row yet: the page of the pixel calibration makes it.
  ASSERT_TRUE(tables.feeders().findKey(4.0));
  tables.feeders().deleteRecord();
  window->activate(1);
  ASSERT_TRUE(window->tablesOpen());
  EXPECT_EQ(window->Table1.fieldByName("ID").asInteger(), 2);
  EXPECT_EQ(window->Table2.fieldByName("PKG_TYPE").asString(), "CALTARGET");
  window->chooseCalibration(1);
  EXPECT_EQ(window->Table1.fieldByName("ID").asInteger(), 3);
  window->chooseCalibration(7);
  EXPECT_EQ(window->calibrationChoice, 1);
  EXPECT_EQ(window->Table1.fieldByName("ID").asInteger(), 3);
  window->pageChanged(2);
  EXPECT_EQ(window->Table1.fieldByName("ID").asInteger(), 2);
  window->pageChanged(3);
  EXPECT_EQ(window->Table6.fieldByName("ID").asString(), "SYSFIDUCIAL");
  window->pageChanged(5);
  EXPECT_TRUE(window->Table7.findKey(4.0));
  EXPECT_EQ(window->Table7.recordCount(), 1u);

  // Another window over it keeps the tables; the close after that one too, the next closes.
  window->deactivate(false);
  window->close();
  EXPECT_TRUE(window->Table1.active());
  window->activate(1);
  window->close();
  EXPECT_FALSE(window->Table1.active());
  EXPECT_FALSE(window->tablesOpen());

  getCalInterFace().manualNozzle = true;
  window->activate(1);
  op.expect("Don't forget to manually remove nozzles");
  window->close();
  getCalInterFace().manualNozzle = false;
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.unexpected());
}

TEST_F(CalibrationWindowing, CentreOfRotationFromTheMainWindowAlwaysTidiesTheHead) {
  buildWindow();
  pp.requiredNozzle = "02";
  // The nozzle tip's window looks at a corner of the image, where no tip shows: the
  // measurement fails, and still the head comes up, the nozzle goes back and the head parks.
  {
    auto fid = platform::dbase::openDbaseTable("SYSTEM", "FIDTYPES.DBF", "OBJ_REF", "");
    ASSERT_TRUE(fid->findKey(std::string("CALCR")));
    fid->edit();
    fid->setDouble("XC", 30);
    fid->setDouble("YC", 30);
    fid->setDouble("XL", 40);
    fid->setDouble("YL", 40);
    fid->post();
  }
  EXPECT_THROW(window->findNozzleCentreOfRotation(), machine::abortAssemblyError);
  EXPECT_EQ(pp.requiredNozzle, "02");
  EXPECT_EQ(model->nozzleOnHead(), "");
  EXPECT_NEAR(z(), 0.0, 0.001);
  machine::Tsysdata park = setting("PARKHEAD");
  std::array<double, 2> at{};
  motion().readXY(at);
  EXPECT_NEAR(at[0], park.X, 0.001);
  EXPECT_NEAR(at[1], park.Y, 0.001);
  EXPECT_FALSE(window->tablesOpen());
}

}  // namespace
}  // namespace setup
