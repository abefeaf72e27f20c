// The calibration window, the nozzle location editor, the pocket location and the nozzles'
// laser calibration offscreen on the simulated machine.

#include "setup/windows/calibration_windows.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include "machine/run/vision_link.h"
#include "platform/widgets/db_grid.h"
#include "platform/widgets/error_report.h"
#include "setup/camera_calibration/calibration_test_machine.h"

namespace setup {
namespace {

using namespace setup::testing;
using platform::hw::Answer;

// The Qt application of this test program is set up by the calibration data window's tests.

struct Errors {
  // The reporter holds a pointer to this object, so the object must stay where it was built and
  // outlive the windows that report through it.
  Errors() {
    platform::widgets::setErrorReporter([this](const std::string& m) { messages.push_back(m); });
  }
  // Handing back an empty reporter drops the captured pointer; left in place, a later error would
  // write into a destroyed vector.
  ~Errors() { platform::widgets::setErrorReporter({}); }
  std::vector<std::string> messages;
};

// Reads the captions from the model's horizontal headers in column order, so a comparison with a
// list checks wording, order and number of columns at once.
QStringList titles(const platform::widgets::DbGrid& grid) {
  QStringList out;
  const QAbstractItemModel* m = grid.model();
  for (int c = 0; c < m->columnCount(); ++c) out << m->headerData(c, Qt::Horizontal).toString();
  return out;
}

// Builds the simulated machine first and then an opened NozzleEditor on it, because the editor
// takes the context and cycle that build() makes. The windows under test are locals of each test
// body and so are gone before TearDown resets the editor.
class NozzleWindows : public AutoCalibration {
 protected:
  void SetUp() override {
    build();
    editor = std::make_unique<NozzleEditor>(*context, *cycle, pp);
    editor->open();
  }
  void TearDown() override { editor.reset(); }
  std::unique_ptr<NozzleEditor> editor;
  Errors errors;
};

// Walks the editor window through its manual buttons, one get and put of a nozzle, the two window
// callbacks and a double click. The counters stand in for the windows that the callbacks would
// open.
TEST_F(NozzleWindows, TheEditorTestsANozzleAndShowsItsManualButtonsOnlyWhenAsked) {
  int autoLocate = 0, laserCal = 0;
  Tfrm_noz_editor w(
      *editor, {}, {}, [&] { ++autoLocate; }, [&] { ++laserCal; });
  w.show();
  EXPECT_EQ(w.windowTitle(), "Nozzle Location Editor");
  EXPECT_EQ(titles(*w.DBGrid1),
            (QStringList{"Nozzle Number", "X Loc", "Y Loc", "Z Loc", "LAZER_HGT", "LAZER_CTR"}));
  EXPECT_EQ(w.DBGrid1->model()->rowCount(), 10);
  // isVisible() is true just for a widget whose window is shown too, so these checks depend on the
  // show() above.
  EXPECT_FALSE(w.button("Copy Z to All")->isVisible());
  w.chk_manual->setChecked(true);
  EXPECT_TRUE(w.button("Copy Z to All")->isVisible());
  EXPECT_TRUE(w.button("Get X,Y Coordinate")->isVisible());

  // The window has no selection of its own here: moving the cursor of the editor's table to 05
  // decides which nozzle the button fetches.
  ASSERT_TRUE(editor->Table1.findKey(platform::dataset::KeyValue(std::string("05"))));
  QTest::mouseClick(w.BitBtn3, Qt::LeftButton);
  EXPECT_EQ(w.BitBtn3->text(), "Put Nozzle 05");
  EXPECT_EQ(model->nozzleOnHead(), "05");
  // The same button puts the nozzle back when one is on the head, and its caption follows each
  // time.
  QTest::mouseClick(w.BitBtn3, Qt::LeftButton);
  EXPECT_EQ(w.BitBtn3->text(), "Get Nozzle");

  QTest::mouseClick(w.button("Auto Locate"), Qt::LeftButton);
  QTest::mouseClick(w.button("Laser Calibration"), Qt::LeftButton);
  EXPECT_EQ(autoLocate, 1);
  EXPECT_EQ(laserCal, 1);
  // A double click on a row moves the camera over its pocket.
  w.centerOnHead->setChecked(true);
  ASSERT_TRUE(editor->Table1.findKey(platform::dataset::KeyValue(std::string("02"))));
  // The signal is emitted by hand with row 0, yet the move goes to pocket 2, since the table's
  // cursor was put on 02 just before.
  emit w.DBGrid1->cellDoubleClicked(0, "ID");
  std::array<double, 2> at{};
  motion().readXY(at);
  EXPECT_NEAR(at[0], pocket(2).x, 0.001);
  EXPECT_NEAR(at[1], pocket(2).y, 0.001);
  w.close();
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.unexpected());
  // The streamed text is evaluated just when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(errors.messages.empty()) << errors.messages.front();
}

// Follows one automatic location from the grid's texts to the stored rows, using pocket 7 as the
// sample in both places.
TEST_F(NozzleWindows, AutoLocateFillsTheGridAndDoneSavesAndEmptiesIt) {
  Tfrm_nozzle w(*editor, *context, {});
  w.show();
  EXPECT_EQ(w.windowTitle(), "Nozzle Location Defination");
  // The pin follows from the head position less the camera offset of 1.5 and 0.5: -1.5 - 1.5 = -3
  // and 4.5 - 0.5 = 4.
  motion().Move_XY(2000, -1.5, 4.5, 1.0);  // the camera over the pin: the pin at (-3, 4)
  QTest::mouseClick(w.button("Auto Locate"), Qt::LeftButton);
  EXPECT_EQ(w.StringGrid1->item(0, 0)->text(), "1");
  EXPECT_EQ(w.StringGrid1->item(9, 0)->text(), "10");
  // Grid rows count from 0, so row 6 is nozzle 7; columns 1 and 2 hold its X and Y with four
  // decimals.
  EXPECT_EQ(w.StringGrid1->item(6, 1)->text(), "0.3125");
  EXPECT_EQ(w.StringGrid1->item(6, 2)->text(), "3.8750");
  // The answer has to be queued before the click, because mouseClick returns after the handler has
  // already asked its question.
  op.expect("Do you want to save the new nozzle location?", Answer::Yes);
  QTest::mouseClick(w.button("Done"), Qt::LeftButton);
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(w.StringGrid1->item(0, 1)->text(), "");
  ASSERT_TRUE(editor->Table1.findKey(platform::dataset::KeyValue(std::string("07"))));
  EXPECT_NEAR(editor->Table1.fieldByName("X_LOC").asFloat(), pocket(7).x, 1e-4);
  EXPECT_NEAR(editor->Table1.fieldByName("Y_LOC").asFloat(), pocket(7).y, 1e-4);
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.unexpected());
  EXPECT_TRUE(errors.messages.empty()) << errors.messages.front();
}

// Checks that the laser window has no row of its own: it shows and changes the row on which the
// editor's table stands.
TEST_F(NozzleWindows, TheLaserCalibrationWorksOnTheEditorsRow) {
  int closed = 0;
  Tfrm_lsr_cal w(*editor, *context, *cycle, {}, [&] { ++closed; });
  w.show();
  EXPECT_EQ(w.windowTitle(), "Laser Calibration");
  EXPECT_EQ(titles(*w.DBGrid1), (QStringList{"Nozzle Nbr.", "Scan Height", "Center"}));
  EXPECT_FALSE(w.button("Find Scan Height")->isVisible());
  EXPECT_FALSE(w.btn_get_nozzle->isVisible());
  w.chk_manual->setChecked(true);
  EXPECT_TRUE(w.button("Save Noz. Hgt.")->isVisible());
  EXPECT_TRUE(w.btn_get_nozzle->isVisible());
  ASSERT_TRUE(editor->Table1.findKey(platform::dataset::KeyValue(std::string("06"))));
  // This height is what the save must store, so it is set before the click and looked for in
  // LAZER_HGT afterwards.
  motion().moveZTo(-0.25);
  op.expect("Do you want to update the scan height to current z position", Answer::Yes);
  QTest::mouseClick(w.button("Save Noz. Hgt."), Qt::LeftButton);
  EXPECT_NEAR(editor->Table1.fieldByName("LAZER_HGT").asFloat(), -0.25, 0.001);
  // Saving must leave the cursor on the same nozzle, or the next step would act on another row.
  EXPECT_EQ(editor->Table1.fieldByName("ID").asString(), "06");
  EXPECT_EQ(w.txt_center->text(), "0.000");
  QTest::mouseClick(w.button("Done"), Qt::LeftButton);
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.unexpected());
  EXPECT_TRUE(errors.messages.empty()) << errors.messages.front();
}

class CalibrationWindowTest : public AutoCalibration {
 protected:
  void SetUp() override {
    build();
    data = std::make_unique<CalibrationWindowData>(*context, *cycle, pp);
  }
  // The set-up handler installed by the test captures a local string by reference, so it is
  // cleared here before another test could call it.
  void TearDown() override {
    machine::setSetupWindowShow({});
    data.reset();
  }
  std::unique_ptr<CalibrationWindowData> data;
  Errors errors;
};

// Goes through the pages in one sitting, as changing the page also moves the tables to the row
// that page works on; the order of the steps therefore matters.
TEST_F(CalibrationWindowTest, PagesTablesAndButtons) {
  int calTable = 0;
  TfCalibration w(*data, [&] { ++calTable; }, {});
  w.show();
  EXPECT_EQ(w.windowTitle(), "Calibration ");
  ASSERT_TRUE(data->tablesOpen());
  EXPECT_EQ(w.Label2->text(), "0.0000");
  // Tags of the pages: 1 2 3 5 3 0.
  EXPECT_EQ(w.pageTag(3), 5);
  EXPECT_EQ(w.pageTag(5), 0);

  // Page 1 starts on the pick point, which is row 2 of Table1; choosing the place point below
  // moves to row 3.
  w.PageControl1->setCurrentIndex(1);
  EXPECT_EQ(data->Table1.fieldByName("ID").asInteger(), 2);
  motion().Move_XY(2000, 0.5, 0.25, 1.0);
  // "Center on:" "Camera": the target lies at the head minus "CAMOFF" (1.5, 0.5).
  QTest::mouseClick(w.button("Save X,Y"), Qt::LeftButton);
  // With the head at 0.5, 0.25 the stored target is 0.5 - 1.5 = -1.0 and 0.25 - 0.5 = -0.25.
  EXPECT_NEAR(data->Table1.fieldByName("PP_X").asFloat(), 0.5 - 1.5, 1e-4);
  EXPECT_NEAR(data->Table1.fieldByName("PP_Y").asFloat(), 0.25 - 0.5, 1e-4);
  w.placePoint->setChecked(true);
  EXPECT_EQ(data->Table1.fieldByName("ID").asInteger(), 3);

  w.PageControl1->setCurrentIndex(4);
  EXPECT_EQ(data->Table6.fieldByName("ID").asString(), "SYSFIDUCIAL");
  w.PageControl1->setCurrentIndex(3);
  EXPECT_TRUE(data->Table7.findKey(4.0));
  QTest::mouseClick(w.button("Show Calibration Data"), Qt::LeftButton);
  EXPECT_EQ(calTable, 1);
  motion().Move_XY(2000, 1.0, 2.0, 1.0);
  QTest::mouseClick(w.button("Set Target Position"), Qt::LeftButton);
  // Here the head position is taken as it is, with no camera offset: X stays 1.0.
  EXPECT_NEAR(data->dots().dotTargetPos[0], 1.0, 1e-4);
  // Nothing has been measured yet, so saving must end in this message and leave the calibrate
  // button usable.
  op.expect("There are no calibration results to save");
  QTest::mouseClick(w.button("Save Results"), Qt::LeftButton);
  EXPECT_TRUE(w.button("Calibrate Component")->isEnabled());

  // "Vision Processor" of the component camera: the library's set-up on "CALA".
  std::string shown;
  machine::setSetupWindowShow([&](const std::string& caption, int page, bool, bool, bool) {
    shown = caption + " " + std::to_string(page);
  });
  w.PageControl1->setCurrentIndex(2);
  // The search is limited to the widget of page 2, so a button of the same caption on another page
  // cannot be picked.
  QTest::mouseClick(findButton(*w.PageControl1->widget(2), "Vision Processor"), Qt::LeftButton);
  EXPECT_EQ(shown, "Vision Processor  CALA 1");
  EXPECT_EQ(getCalInterFace().vision.objRef, "CALA");

  EXPECT_FALSE(w.button("Save")->isEnabled());
  w.close();
  // Closing the window must also close the tables that showing it opened.
  EXPECT_FALSE(data->tablesOpen());
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.unexpected());
  EXPECT_TRUE(errors.messages.empty()) << errors.messages.front();
}

}  // namespace
}  // namespace setup
