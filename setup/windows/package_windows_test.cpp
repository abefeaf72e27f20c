// The package editor's window with Qt's own mouse events on the glue-dot markers: 8-pixel
// steps, the stop at the image's edge, the snap, what a release stores, three markers of which
// only one is released, a right-click that removes the marker it lands on, and the package
// look-up with its type-ahead.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "machine/data/fresh_installation_test.h"
#include "machine/data/program_profile.h"
#include "platform/dataset/field.h"
#include "platform/dbase/alias.h"
#include "platform/dbase/engine_services.h"
#include "platform/dbase/python_reader_test.h"
#include "platform/hw/scripted_operator.h"
#include "platform/widgets/error_report.h"
#include "platform/widgets/db_grid.h"
#include "platform/widgets/db_navigator.h"
#include "setup/windows/package_windows.h"
#include "setup/windows/place_windows.h"

namespace setup {
namespace {

struct ErrorsFail {
  ErrorsFail() {
    platform::widgets::setErrorReporter(
        [](const std::string& message) { ADD_FAILURE() << "error box: " << message; });
  }
  ~ErrorsFail() { platform::widgets::setErrorReporter({}); }
};

class PackageWindow : public ::testing::Test {
 protected:
  PackageWindow() {
    tables.openCreationTables();
    EXPECT_TRUE(tables.Table1.findKey(std::string("SOIC8")));
    form.show();
    QApplication::processEvents();
    form.PageControl1->setCurrentIndex(1);
    QApplication::processEvents();
  }
  // The glue rows of SOIC8 as (ID, X, Y).
  std::vector<std::tuple<int, double, double>> storedDots() {
    std::vector<std::tuple<int, double, double>> out;
    auto glue = platform::dbase::openDbaseTable("system", "glue.dbf", "PKG_TYPE", "");
    for (glue->findNearest(std::string("SOIC8")); !glue->eof() && glue->getString("PKG_TYPE") == "SOIC8";
         glue->next())
      out.push_back({int(glue->getInt("ID")), glue->getDouble("X"), glue->getDouble("Y")});
    return out;
  }
  GlueDotShape* add() {
    const int number = form.logic().glue.dots.nextDot;
    QTest::mouseClick(form.SpeedButton2, Qt::LeftButton);
    return form.marker(number);
  }
  // A left drag inside the marker: pressed at its centre, moved by (dx, dy) in one event.
  void drag(GlueDotShape* m, int dx, int dy, bool release = true) {
    const QPoint c(8, 8);
    QTest::mousePress(m, Qt::LeftButton, {}, c);
    QMouseEvent move(QEvent::MouseMove, QPointF(c + QPoint(dx, dy)),
                     QPointF(m->mapToGlobal(c + QPoint(dx, dy))), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(m, &move);
    if (release) QTest::mouseRelease(m, Qt::LeftButton, {}, c + QPoint(dx, dy));
  }
  machine::testing::FreshInstallation inst;
  machine::MainTables tables;
  platform::hw::ScriptedOperator ui;
  ErrorsFail errors;
  TForm1 form{tables, ui, true};
};

TEST_F(PackageWindow, GluePageShowsTheAddButtonAndTheGrid) {
  EXPECT_TRUE(form.SpeedButton2->isVisible());
  EXPECT_TRUE(form.PageControl1->isTabVisible(1));
  EXPECT_EQ(form.windowTitle(), "Component Editor    Units in Inches");
  const ImageBounds b = form.image1Bounds();
  EXPECT_EQ(b.width(), 358);
  EXPECT_EQ(b.height(), 236);
}

TEST_F(PackageWindow, MarkersStepSnapAndStore) {
  form.logic().glue.dots.dotScale = 200;  // the scale the stored offsets below are read at
  GlueDotShape* m = add();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->objectName(), "Dot1");
  const ImageBounds b = form.image1Bounds();
  const double cx = b.left + b.width() / 2.0, cy = b.top + b.height() / 2.0;
  // Put it on the grid at the centre first: press snaps, release stores.
  GlueMarker& marker = *form.logic().glue.marker(1);
  marker.left = int(cx) - 8;
  marker.top = int(cy) - 8;
  m->move(marker.left, marker.top);
  drag(m, 0, 0);
  const QPoint centre = m->pos();
  // 9 to the right is one step; 8 is none.
  drag(m, 8, 0, false);
  EXPECT_EQ(m->pos(), centre);
  QTest::mouseRelease(m, Qt::LeftButton, {}, QPoint(16, 8));
  drag(m, 9, 0);
  drag(m, 0, -9);
  drag(m, 0, -9);
  EXPECT_EQ(m->pos(), centre + QPoint(8, -16));
  auto dots = storedDots();
  ASSERT_EQ(dots.size(), 1u);
  EXPECT_EQ(std::get<0>(dots[0]), 1);
  EXPECT_NEAR(std::get<1>(dots[0]), 0.04, 1e-9);
  EXPECT_NEAR(std::get<2>(dots[0]), 0.08, 1e-9);

  // Dragged right until the image's edge stops it: at most 7 pixels beyond.
  for (int i = 0; i < 40; ++i) drag(m, 9, 0, false);
  QTest::mouseRelease(m, Qt::LeftButton, {}, QPoint(17, 8));
  EXPECT_GE(m->x() + 16, b.right);
  EXPECT_LE(m->x() + 16, b.right + 7 + 8);  // the release snaps onto the grid
}

TEST_F(PackageWindow, OnlyTheReleasedMarkerIsStoredAndRightClickRemoves) {
  GlueDotShape* first = add();
  GlueDotShape* second = add();
  GlueDotShape* third = add();
  ASSERT_TRUE(first && second && third);
  drag(second, -9, -9);
  auto dots = storedDots();
  ASSERT_EQ(dots.size(), 1u);
  EXPECT_EQ(std::get<0>(dots[0]), 2);
  // A redraw shows only what is stored; the next dot is 3.
  tables.Table1.refresh();
  form.logic().packageChanged();
  QApplication::processEvents();
  EXPECT_EQ(form.logic().glue.markers.size(), 1u);
  EXPECT_EQ(form.logic().glue.dots.nextDot, 3);
  GlueDotShape* kept = form.marker(2);
  ASSERT_NE(kept, nullptr);
  QTest::mouseClick(kept, Qt::RightButton, {}, QPoint(8, 8));
  EXPECT_EQ(form.marker(2), nullptr);
  EXPECT_TRUE(storedDots().empty());
  QApplication::processEvents();  // the marker is freed once its event is over
}

TEST_F(PackageWindow, WithoutGlueThePageIsHiddenAndStays) {
  TForm1 plain{tables, ui, false};
  plain.show();
  QApplication::processEvents();
  EXPECT_FALSE(plain.PageControl1->isTabVisible(1));
  plain.PageControl1->setCurrentIndex(1);
  EXPECT_EQ(plain.PageControl1->currentIndex(), 0);
  plain.hide();
}

TEST_F(PackageWindow, TheGlueDelayBoxFollowsTheProgram) {
  const auto delayLabels = [](const TForm1& w) {
    int n = 0;
    for (const QLabel* l : w.findChildren<QLabel*>()) n += l->text().startsWith("Z Up Delay");
    return n;
  };
  ASSERT_NE(form.DBEdit4, nullptr);
  EXPECT_EQ(delayLabels(form), 1);
  EXPECT_TRUE(form.logic().Tbl_sysset.active());
  form.hide();
  const machine::ScopedProgramProfile older(
      machine::ProgramProfile::forProgram(machine::Program::tessarund));
  TForm1 old{tables, ui, true};
  old.show();
  QApplication::processEvents();
  EXPECT_EQ(old.DBEdit4, nullptr);
  EXPECT_EQ(delayLabels(old), 0);
  EXPECT_FALSE(old.logic().Tbl_sysset.active());
  EXPECT_TRUE(old.PageControl1->isTabVisible(1));  // the glue dots themselves stay
  old.hide();
}

TEST_F(PackageWindow, LookUpTypedAheadMakesThePackageCurrent) {
  bool seen = false;
  QTimer::singleShot(0, [&] {
    auto* look = qobject_cast<TLukUp1*>(QApplication::activeModalWidget());
    ASSERT_NE(look, nullptr);
    seen = true;
    EXPECT_EQ(look->grid()->columns().size(), 1u);
    EXPECT_EQ(look->width(), look->grid()->width() + 30);
    EXPECT_FALSE(look->pickButton()->isVisibleTo(look));
    QTest::keyClicks(look, "sot");
    EXPECT_EQ(look->searchBox()->text(), "sot");
    look->accept();
  });
  QTest::mouseClick(form.SpeedButton1, Qt::LeftButton);
  EXPECT_TRUE(seen);
  EXPECT_EQ(tables.Table1.fieldByName("PKG_TYPE").asString(), "SOT23");
  EXPECT_EQ(form.txt_package_type->text(), "SOT23");
}

// The lead grid takes rows from its navigator: each new row is the package's next side, so a
// one- or two-row package can be entered, and a surplus row goes after the question.
TEST_F(PackageWindow, TheLeadGridAddsAndDeletesRows) {
  form.PageControl1->setCurrentIndex(0);
  ASSERT_TRUE(tables.Table1.findKey(std::string("0805")));
  ASSERT_EQ(tables.Table2.recordCount(), 0u);
  Tfrm_lead lead;
  lead.attach(form.logic());
  lead.logic()->open();
  lead.show();
  lead.activateWindow();
  QApplication::processEvents();
  ASSERT_EQ(lead.leadNavigator->dataSource(), &tables.DataSource2);
  for (int side = 1; side <= 2; ++side) {
    lead.leadNavigator->press(platform::widgets::NavButton::Insert);
    EXPECT_EQ(tables.Table2.fieldByName("ROW").asInteger(), side);
    EXPECT_EQ(tables.Table2.fieldByName("ROW").displayText(), side == 1 ? "Top" : "Right");
    tables.Table2.fieldByName("LEAD_PITCH").setText("50");
    lead.leadNavigator->press(platform::widgets::NavButton::Post);
  }
  EXPECT_EQ(tables.Table2.recordCount(), 2u);
  bool asked = false;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    asked = true;
    EXPECT_EQ(box->text(), "Delete record?");
    box->button(QMessageBox::Yes)->click();
  });
  lead.leadNavigator->press(platform::widgets::NavButton::Delete);
  EXPECT_TRUE(asked);
  EXPECT_EQ(tables.Table2.recordCount(), 1u);
  lead.close();

  namespace py = platform::dbase::testing;
  if (!py::pythonModulesInstalled("dbfread")) GTEST_SKIP() << "python3-dbfread not installed";
  std::string system;
  platform::dbase::getAliasPath("system", system);
  EXPECT_EQ(py::runPython("import dbfread, sys\n"
                          "for r in dbfread.DBF(sys.argv[1]):\n"
                          "  if r['PKG_TYPE'] == '0805':\n"
                          "    print(r['ROW'], r['LEAD_PITCH'])\n",
                          platform::dbase::findTableFile(system, "RLEADS.DBF")),
            "1 50.0\n");
}

// After a package is deleted the inventory grid shows no package on every row of its parts,
// not only on the current one.
TEST_F(PackageWindow, TheInventoryGridForgetsADeletedPackage) {
  tables.createInventoryTable();
  Tfrm_inventory inventory(tables, ui, inst.home());
  auto packageShown = [&](const std::string& part) {
    platform::widgets::DataSetModel* m = inventory.DBGrid1->dataModel();
    for (int row = 0; row < m->rowCount(); ++row)
      if (m->cellText(row, "SKU_NBR").toStdString() == part)
        return m->cellText(row, "PartType").toStdString();
    return std::string("no row");
  };
  inventory.show();
  QApplication::processEvents();
  EXPECT_EQ(packageShown("Q2N7002"), "SOT23");
  inventory.close();
  tables.Table5.checkBrowseMode();

  ASSERT_TRUE(tables.Table1.findKey(std::string("SOT23")));
  tables.Table1.deleteRecord();
  inventory.show();
  QApplication::processEvents();
  EXPECT_EQ(packageShown("Q2N7002"), "");
  inventory.close();
  tables.Table5.checkBrowseMode();
  tables.freeInventoryTable();
}

}  // namespace
}  // namespace setup
