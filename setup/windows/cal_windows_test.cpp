// The calibration data window on a new installation's cameraParm.DBF, with the reset of each
// camera's rows, and the plot window drawing a dot grid raw and lens-corrected.

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QPushButton>
#include <QScatterSeries>
#include <QTest>
#include <map>

#include "machine/data/fresh_installation_test.h"
#include "machine/data/settings.h"
#include "platform/widgets/db_grid.h"
#include "platform/widgets/error_report.h"
#include "platform/widgets/qt_test_app.h"
#include "setup/windows/cal_plot_window.h"
#include "setup/windows/cal_table_window.h"

namespace setup {

namespace camera = machine::camera;

namespace {

// Initialised before main() runs the tests, so the environment is registered in time. GoogleTest
// takes ownership of it.
const auto* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new platform::widgets::testing::QtEnvironment);

// For its lifetime, an error that guarded would report in a box becomes a test failure. The
// destructor removes the reporter, so that later tests don't inherit it.
struct ErrorsFail {
  ErrorsFail() {
    platform::widgets::setErrorReporter(
        [](const std::string& message) { ADD_FAILURE() << "error box: " << message; });
  }
  ~ErrorsFail() { platform::widgets::setErrorReporter({}); }
};

// B of every row the grid shows, by the "Axis" column.
std::map<std::string, double> gridRows(const platform::widgets::DbGrid& grid) {
  std::map<std::string, double> rows;
  const QAbstractItemModel* m = grid.model();
  for (int r = 0; r < m->rowCount(); ++r) {
    // Column 2 is "Bx". Padding is trimmed so that rows can be looked up by plain name. Equal
    // names would fall together in the map, so a size of 8 also shows that the names differ.
    rows[m->index(r, 0).data().toString().trimmed().toStdString()] =
        m->index(r, 2).data().toString().toDouble();
  }
  return rows;
}

void setB(platform::dataset::Table& t, const std::string& id, double b) {
  // A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_TRUE(t.locate("ID", std::string(id)));
  t.edit();
  t.fieldByName("B").setAsFloat(b);
  t.post();
}

TEST(CalTableWindow, ShowsTheRowsAndResetsEachCameraToItsDefaults) {
  ErrorsFail errors;
  machine::testing::FreshInstallation inst;
  machine::Tsysdata fid, comp;
  machine::readSysdata("CAMPIX", fid);
  machine::readSysdata("CAM2PIX", comp);
  // Both scales are used as divisors further down, so a zero must stop the test here.
  ASSERT_GT(fid.X, 0);
  ASSERT_GT(comp.X, 0);

  machine::CameraCalibration cal;
  TFCalTable window(cal);
  EXPECT_EQ(window.windowTitle(), "Calibration Data");
  window.show();
  platform::dataset::Table& table = window.data().Table1;
  ASSERT_TRUE(table.active());
  EXPECT_EQ(table.tag(), 2);
  const QAbstractItemModel* model = window.DBGrid1->model();
  QStringList titles;
  for (int c = 0; c < model->columnCount(); ++c) {
    titles << model->headerData(c, Qt::Horizontal).toString();
  }
  EXPECT_EQ(titles, (QStringList{"Axis", "A", "Bx", "Cx^2", "Dx^3"}));
  std::map<std::string, double> rows = gridRows(*window.DBGrid1);
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_NEAR(rows["iCOMPX"], comp.X, 1e-6);
  EXPECT_NEAR(rows["iFIDUCIALX"], -fid.X, 1e-6);

  // Changed rows; the component reset restores only the component camera's.
  setB(table, "iCOMPX", 123);
  setB(table, "iFIDUCIALX", 456);
  // The filter leaves one row in view. The reset has to remove it, or the other component rows
  // would be out of its reach.
  table.setFilter("ID = 'iCOMPX'");
  table.setFiltered(true);
  QTest::mouseClick(window.clearComponent, Qt::LeftButton);
  EXPECT_FALSE(table.filtered());
  rows = gridRows(*window.DBGrid1);
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_NEAR(rows["iCOMPX"], comp.X, 1e-6);
  // COMPONENTX holds the inverse of iCOMPX, inches per pixel against pixels per inch.
  EXPECT_NEAR(rows["COMPONENTX"], 1 / comp.X, 1e-6);
  // The changed fiducial value survives, which shows that the reset kept to its own camera.
  EXPECT_DOUBLE_EQ(rows["iFIDUCIALX"], 456);
  EXPECT_DOUBLE_EQ(cal.compCamCal.pixPerInchX, comp.X);

  QTest::mouseClick(window.clearFiducial, Qt::LeftButton);
  rows = gridRows(*window.DBGrid1);
  EXPECT_NEAR(rows["iFIDUCIALX"], -fid.X, 1e-6);
  EXPECT_NEAR(rows["FIDUCIALX"], -1 / fid.X, 1e-6);
  EXPECT_DOUBLE_EQ(cal.fidCamCal.pixPerInchX, fid.X);

  // Closing hides the window, and hideEvent closes the table.
  window.close();
  EXPECT_FALSE(table.active());
}

TEST(CalTableData, ADeactivationKeepsTheTableOpenForThatCloseOnly) {
  machine::testing::FreshInstallation inst;
  machine::CameraCalibration cal;
  CalTableData data(cal);
  data.activate();
  data.deactivate();  // another window over it, working on the table
  data.close();
  EXPECT_TRUE(data.Table1.active());

  // The new activation drops the earlier request to stay open, so this close takes effect.
  data.activate();  // shown again, closed without a deactivation
  data.close();
  EXPECT_FALSE(data.Table1.active());
}

TEST(CalTableData, AResetWithoutAScaleChangesNeitherTheCameraNorItsRows) {
  machine::testing::FreshInstallation inst;
  machine::CameraCalibration cal;
  // Two different values, so that a mix-up of X and Y would show as well.
  cal.fidCamCal.pixPerInchX = 510;
  cal.fidCamCal.pixPerInchY = 490;
  {
    // The cursor lives in a block of its own, so it is released before the calibration data is
    // opened.
    auto settings = platform::dbase::Cursor::openTable({"SYSTEM", "SYSSET.DBF"}, {"ID", "", {}});
    machine::saveXY("CAMPIX", {0, 0}, *settings);  // a scale of 0
  }
  CalTableData data(cal);
  data.activate();
  // A value the defaults would not give, so any rewriting of the row would be noticed.
  setB(data.Table1, "iFIDUCIALX", -456);
  EXPECT_THROW(data.clearFiducialValues(), camera::CalibrationError);
  EXPECT_EQ(cal.fidCamCal.pixPerInchX, 510);
  EXPECT_EQ(cal.fidCamCal.pixPerInchY, 490);
  // Located again, as the failed reset may have left the table on another row.
  ASSERT_TRUE(data.Table1.locate("ID", std::string("iFIDUCIALX")));
  EXPECT_DOUBLE_EQ(data.Table1.fieldByName("B").asFloat(), -456);
  data.close();
}

TEST(CalPlotWindow, DrawsTheDotGridRawAndCorrected) {
  // A 3 x 3 grid, slightly sheared, so that the correction moves the dots.
  camera::DotGrid grid;
  camera::DotGridInfo info{3, 3, 0, 0};
  for (int v = 0; v < 3; ++v) {
    // Each row is shifted 3 pixels to the right of the one above: dot (1, 0) lies at 320, 140, dot
    // (0, 1) at 223, 240 and dot (2, 2) at 426, 340.
    for (int u = 0; u < 3; ++u) grid.at(u, v) = {220.0 + 100 * u + 3 * v, 140.0 + 100 * v};
  }
  camera::LensCorrection lens;
  camera::TcamCal comp;
  ASSERT_TRUE(lens.load(grid, info, comp));

  TFCalPlot window(lens);
  EXPECT_EQ(window.windowTitle(), "FCalPlot");
  window.show();
  QList<QPointF> points = window.Series1->points();
  ASSERT_EQ(points.size(), 9);
  EXPECT_EQ(window.Series1->color(), QColor(Qt::red));
  // Rows outer, columns inner.
  EXPECT_EQ(points[1], QPointF(320, 140));
  EXPECT_EQ(points[3], QPointF(223, 240));
  // Labels read column first, then row, both counted from 0.
  EXPECT_EQ(window.pointLabels()[1], "1 , 0");
  EXPECT_EQ(window.pointLabels()[3], "0 , 1");

  QTest::mouseClick(window.BitBtn2, Qt::LeftButton);
  points = window.Series1->points();
  ASSERT_EQ(points.size(), 9);
  for (int i = 0; i < 9; ++i) {
    // Turns the running index back into column and row: i = 5 is column 2, row 1.
    const camera::Point c = lens.correctPixel(grid.at(i % 3, i / 3));
    EXPECT_NEAR(points[i].x(), c.x, 1e-9);
    EXPECT_NEAR(points[i].y(), c.y, 1e-9);
  }
  EXPECT_NE(points[8], QPointF(426, 340));  // the shear is taken out

  QTest::mouseClick(window.BitBtn1, Qt::LeftButton);
  // The raw positions come back exactly, so plotting the corrected dots did not alter the loaded
  // grid.
  EXPECT_EQ(window.Series1->points()[3], QPointF(223, 240));

  // Nothing loaded: nothing drawn.
  camera::LensCorrection none;
  TFCalPlot empty(none);
  empty.show();
  EXPECT_EQ(empty.Series1->count(), 0);
}

}  // namespace
}  // namespace setup
