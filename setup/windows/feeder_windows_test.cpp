// The feeder windows offscreen on the simulated machine, each opened the way the program
// opens it: the map from the job hub, the set-up and tray windows from the map's panels and
// from the feeder list, and the package editor from the set-up window, the tray and the list.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QtTest/QTest>

#include "machine/data/program_profile.h"
#include "machine/program/main_tables.h"
#include "machine/run/pick_place.h"
#include "machine/vision_link/vision_link_init.h"
#include "platform/widgets/db_grid.h"
#include "platform/widgets/error_report.h"
#include "platform/dbase/alias.h"
#include "platform/dbase/python_reader_test.h"
#include "setup/feeders/feeder_rig_test.h"
#include "setup/place/place_dialogs.h"
#include "setup/windows/place_windows.h"
#include "setup/windows/feeder_windows.h"
#include "setup/windows/live_picture.h"
#include "vision/vp_interface.h"

namespace setup {
namespace {

// The application object comes from this program's one Qt test environment (cal_windows_test).

class FeederWindows : public testing::FeederRig {
 protected:
  FeederWindows() {
    platform::widgets::setErrorReporter(
        [](const std::string& message) { ADD_FAILURE() << "error box: " << message; });
    machine::inchUnits = true;
    machine::setRunDefaults(pp);
  }
  ~FeederWindows() override { platform::widgets::setErrorReporter(nullptr); }

  // The tray window's quick set-up to `rows` x `cols` pockets, half an inch apart down a column.
  void quickSetup(int rows, int cols) {
    QTimer::singleShot(0, [this, rows, cols] {
      tray.repeats.fieldByName("ROWS").setAsInteger(rows);
      tray.repeats.fieldByName("COLS").setAsInteger(cols);
      tray.repeats.fieldByName("ROW_SPACE").setAsFloat(0.5);
      form500.form18->BitBtn1->click();
    });
    form500.BitBtn1->click();
  }

  machine::OwnRunTables own;
  machine::Tpp pp;
  machine::PickPlaceCycle cycle{*context, own.tables(), pp};
  FeederSetup feeders{*context};
  FeederTestPick checks{feeders, *context, cycle, own.tables(), pp};
  testing::AlignmentModule alignment{*context};
  TraySetup tray{feeders, *context, alignment.setup.Table4, alignment.setup.DataSource4};
  FeederMap map{feeders, op};
  FeederList list{feeders};
  // No picture files: plain cells and lamps.
  FeederPictures pictures =
      FeederPictures::load("/nonexistent/led_on.bmp", "/nonexistent/led_off.bmp", "/nonexistent");
  TForm5 form5{feeders, *context, &checks, pictures};
  TForm500 form500{tray, feeders, &checks, pictures};
  int shownSetup = 0, shownTray = 0;
  TForm12 form12{map,
                 [this] {
                   ++shownSetup;
                   form5.show();
                 },
                 [this] {
                   ++shownTray;
                   form500.show();
                 },
                 {}};
  TFormsql formsql{list,
                   [this] {
                     ++shownSetup;
                     form5.show();
                   },
                   [this] {
                     ++shownTray;
                     form500.show();
                   }};
};

TEST_F(FeederWindows, MapPanelsOpenTheSetUpAndTrayWindows) {
  EXPECT_TRUE(pictures.ledOn.isNull());
  form12.show();
  ASSERT_TRUE(form12.nodePanels.at(1)->isVisible());  // the demonstration job's module
  EXPECT_FALSE(form12.nodePanels.at(2)->isVisible());
  form12.nodePanels.at(1)->click();
  EXPECT_EQ(shownSetup, 1);
  EXPECT_TRUE(form5.isVisible());
  EXPECT_EQ(form5.windowTitle(), "Electric Tape Feeder 1    Units in Inches");
  EXPECT_FALSE(form5.Panel18->isHidden());
  EXPECT_TRUE(form5.Panel1->isHidden());
  EXPECT_EQ(form5.advance_[0]->text(), "on");  // the module answers: every lane installed
  form5.slots_[1]->click();
  EXPECT_EQ(feeders.selectedSlot, 2);
  EXPECT_TRUE(trayEditEnabled);
  // The fields show the chosen slot's row.
  auto* part = form5.findChild<QLineEdit*>("DBEdit8");
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->text().toStdString(), feeders.Table1.fieldByName("SKU_NBR").asString());
  EXPECT_FALSE(part->text().isEmpty());
  form5.close();
  EXPECT_EQ(feeders.selectedSlot, 0);

  ASSERT_TRUE(form12.nodePanels.at(33)->isVisible());
  form12.nodePanels.at(33)->click();
  EXPECT_EQ(shownTray, 1);
  // The caption names the units and the pocket's component and nozzle.
  EXPECT_TRUE(form500.windowTitle().startsWith("TRAY33    Units in Inches     Component Type = "))
      << form500.windowTitle().toStdString();
  EXPECT_TRUE(form500.windowTitle().contains("    Nozzle Type = "));
  // The fixed row and column number the pockets.
  EXPECT_FALSE(form500.StringGrid1->horizontalHeader()->isHidden());
  EXPECT_FALSE(form500.StringGrid1->verticalHeader()->isHidden());
  EXPECT_EQ(form500.StringGrid1->rowCount(), 2);
  EXPECT_EQ(form500.StringGrid1->columnCount(), 2);
  EXPECT_EQ(form500.StringGrid1->item(0, 0)->text(), "2");
  form500.close();
  EXPECT_FALSE(trayEditEnabled);
}

// Every panel of the map shows its whole caption, the upright modules at the sides too.
TEST_F(FeederWindows, MapPanelsShowTheirWholeCaptions) {
  form12.show();
  int upright = 0;
  for (QPushButton* add : {form12.BitBtn2, form12.BitBtn1}) {  // every module, stick feeder
    add->click();
    for (const MapPanel& p : map.panels) {
      const QPushButton* b = form12.nodePanels.at(p.tag);
      if (!b->isVisible()) continue;
      SCOPED_TRACE(p.caption);
      EXPECT_EQ(b->text().replace('\n', ' ').toStdString(), p.caption);
      const QFontMetrics metrics(b->font());
      const QStringList lines = b->text().split('\n');
      for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), b->width() - 4);
      EXPECT_LE(metrics.height() * lines.size(), b->height());
      if (p.tag <= 12 && b->height() > b->width()) ++upright;
    }
  }
  EXPECT_EQ(upright, 6);  // the modules down both sides
}

TEST_F(FeederWindows, TheInstallationsPicturesAreLoadedAndTheSelectedPocketSwapsBlueAndWhite) {
  const machine::Installation& i = inst.installation();
  const FeederPictures p = FeederPictures::load(
      i.lampBitmap(true).string(), i.lampBitmap(false).string(), i.workFolder().string());
  for (const QPixmap* pic : {&p.ledOn, &p.ledOff, &p.good, &p.bad, &p.empty})
    EXPECT_FALSE(pic->isNull());
  const QImage plain = p.empty.toImage(), selected = p.emptySelected.toImage();
  EXPECT_EQ(plain.pixel(0, 0) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(selected.pixel(0, 0) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(selected.pixel(24, 24) & 0xFFFFFF, 0x0000FFu);
}

TEST_F(FeederWindows, DeleteModeButtonAndDensityBox) {
  form12.show();
  form12.BitBtn6->click();
  EXPECT_EQ(form12.BitBtn6->text(), "Delete Enable On");
  form12.BitBtn6->click();
  EXPECT_EQ(form12.BitBtn6->text(), "Delete Enable Off");
  op.expect(kNoTrayFormat);
  form12.chkbox_tray_format->click();
  EXPECT_EQ(form12.chkbox_tray_format->text(), "High Density");
  EXPECT_TRUE(form12.btn_add_all_qfp->isVisible());
  EXPECT_TRUE(op.satisfied());
}

TEST_F(FeederWindows, TheOlderProgramHasNoEmptyTrayNorDensityChoice) {
  EXPECT_TRUE(form500.EmptyTray1->isVisible());
  const machine::ScopedProgramProfile older(
      machine::ProgramProfile::forProgram(machine::Program::tessarund));
  TForm500 tray500{tray, feeders, &checks, pictures};
  EXPECT_FALSE(tray500.EmptyTray1->isVisible());
  FeederMap olderMap{feeders, op};
  TForm12 map12{olderMap, {}, {}, {}};
  map12.show();
  EXPECT_FALSE(map12.chkbox_tray_format->isVisible());
  EXPECT_FALSE(map12.btn_add_all_qfp->isVisible());
  EXPECT_EQ(map12.nodePanels.count(49), 0u);
  map12.close();
}

TEST_F(FeederWindows, QuickSetupDialogCancelledAndAccepted) {
  currentNode = 40;
  form500.show();
  QTimer::singleShot(0, [this] { form500.form18->BitBtn2->click(); });
  form500.BitBtn1->click();
  EXPECT_EQ(form500.StringGrid1->rowCount(), 1);
  QTimer::singleShot(0, [this] {
    // What typing into the two boxes stores in the row being edited.
    tray.repeats.fieldByName("ROWS").setAsInteger(3);
    tray.repeats.fieldByName("COLS").setAsInteger(2);
    form500.form18->BitBtn1->click();
  });
  form500.BitBtn1->click();
  EXPECT_EQ(form500.StringGrid1->rowCount(), 3);
  EXPECT_EQ(form500.StringGrid1->columnCount(), 2);
  form500.close();
}

// Each teach step marks the corner the camera goes on next with a red square.
TEST_F(FeederWindows, TeachMarksTheNextCornerOnTheGrid) {
  currentNode = 40;
  form500.show();
  quickSetup(3, 2);
  QTableWidget* grid = form500.StringGrid1;
  auto redAt = [grid](int row, int col, bool right, bool top) {
    const QRect r = grid->visualRect(grid->model()->index(row - 1, col - 1));
    const QImage image = grid->viewport()->grab().toImage();
    return image.pixelColor(right ? r.right() - 1 : r.left() + 1,
                            top ? r.top() + 1 : r.bottom() - 1) == QColor(Qt::red);
  };
  struct Mark {
    int row, col;
    bool right, top;
  };
  // Point #1 top left of pocket (1, 1), #2 its bottom right, #3 top left of the last pocket,
  // #4 top right of the last column's first.
  const Mark marks[] = {{1, 1, false, true}, {1, 1, true, false}, {3, 2, false, true},
                        {1, 2, true, true}};
  centreCameraOn(1.0, 1.0);
  for (const Mark& m : marks) {
    form500.BitBtn11->click();
    SCOPED_TRACE(form500.BitBtn11->text().toStdString());
    EXPECT_TRUE(redAt(m.row, m.col, m.right, m.top));
    EXPECT_FALSE(redAt(m.row, m.col, !m.right, !m.top));
  }
  form500.BitBtn11->click();  // #4 taken: the teach is done, no corner marked
  for (const Mark& m : marks) EXPECT_FALSE(redAt(m.row, m.col, m.right, m.top));
  form500.close();
}

// The pocket highlighted in the grid is the one "Register XY", "Register Z" and "Move To X,Y "
// act on, as "Test Pick" does, also after a quick set-up and "Replace Tray" redrew the grid.
TEST_F(FeederWindows, PocketCommandsActOnTheHighlightedPocket) {
  currentNode = 40;
  form500.show();
  quickSetup(3, 2);
  QTableWidget* grid = form500.StringGrid1;
  const QRect cell = grid->visualRect(grid->model()->index(2, 1));  // row 3, column 2
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
  quickSetup(3, 2);
  // While the question is up the fields show the highlighted pocket, not the node's first.
  auto* pickY = form500.findChild<QLineEdit*>("DBEdit2");
  ASSERT_NE(pickY, nullptr);
  EXPECT_NEAR(pickY->text().toDouble(), -1.0, 1e-9);
  op.expect({"Do you wish to continue ?", platform::hw::Answer::Yes, "", false, false,
             [&] { EXPECT_NEAR(pickY->text().toDouble(), -1.0, 1e-9); }});
  form500.BitBtn3->click();  // "Replace Tray"
  EXPECT_TRUE(op.satisfied());
  EXPECT_NEAR(pickY->text().toDouble(), -1.0, 1e-9);

  centreCameraOn(4.0, 2.0);
  ASSERT_EQ(motion().moveZTo(-0.25), 0);
  form500.BitBtn5->click();  // "Register XY"
  form500.BitBtn6->click();  // "Register Z"
  ASSERT_TRUE(feeders.Table1.findKey(platform::dataset::KeyValue(400005.0)));
  EXPECT_NEAR(feeders.Table1.fieldByName("PP_X").asFloat(), 4.0, 1e-4);
  EXPECT_NEAR(feeders.Table1.fieldByName("PP_Y").asFloat(), 2.0, 1e-4);
  EXPECT_NEAR(feeders.Table1.fieldByName("PP_Z").asFloat(), -0.25, 1e-3);

  centreCameraOn(0, 0);
  form500.BitBtn8->click();  // "Move To X,Y ", centred on the camera
  double x = 0, y = 0;
  motion().readAxis(machine::kAxisX, x);
  motion().readAxis(machine::kAxisY, y);
  EXPECT_NEAR(x, 4.0 + testing::kCamOffX, 1e-3);
  EXPECT_NEAR(y, 2.0 + testing::kCamOffY, 1e-3);
  form500.close();

  namespace py = platform::dbase::testing;
  if (!py::pythonModulesInstalled("dbfread")) GTEST_SKIP() << "python3-dbfread not installed";
  // Pocket 5 (column 2, row 3) took the head's position; the others kept the quick set-up's.
  EXPECT_EQ(py::runPython("import dbfread, sys\n"
                          "for r in dbfread.DBF(sys.argv[1]):\n"
                          "  if r['NODE'] == 40 and r['ID'] in (400000, 400005):\n"
                          "    print('%d %.3f %.3f %.3f' % (r['ID'], r['PP_X'], r['PP_Y'], r['PP_Z']))\n",
                          platform::dbase::findTableFile(inst.work(), "FEEDER2.DBF")),
            "400000 0.000 0.000 -1.000\n400005 4.000 2.000 -0.250\n");
}

TEST_F(FeederWindows, FeederListOpensTheWindowOfTheRowsFeeder) {
  list.listPartNumber = "U358";
  formsql.show();
  EXPECT_EQ(formsql.windowTitle(), "Feeder List ");
  ASSERT_GE(list.Table1.recordCount(), 5u);  // slot 4 of the module and the four pockets
  list.Table1.first();
  while (list.Table1.fieldByName("NODE").asInteger() != 1) list.Table1.next();
  formsql.feederNumberClicked();
  EXPECT_EQ(shownSetup, 1);
  EXPECT_EQ(feeders.selectedSlot, 4);
  form5.close();
  list.Table1.first();
  while (list.Table1.fieldByName("NODE").asInteger() != 33) list.Table1.next();
  formsql.feederNumberClicked();
  EXPECT_EQ(shownTray, 1);
  form500.close();
  formsql.close();
}

TEST_F(FeederWindows, PackageEditorOpenersGiveTheRowsPackage) {
  std::vector<std::string> shown;
  const auto show = [&](const std::string& package) { shown.push_back(package); };
  form5.setPackageEditor(show);
  form500.setPackageEditor([&] { shown.push_back("tray"); });
  formsql.setPackageEditor(show);
  const auto item = [](QWidget& w) {
    for (QAction* a : w.findChildren<QAction*>())
      if (a->text() == "Access Component Package Editor") return a;
    return static_cast<QAction*>(nullptr);
  };

  currentNode = 1;
  form5.show();
  form5.slots_[3]->click();  // slot 4 holds U358, an SOIC8
  ASSERT_TRUE(item(form5)->isEnabled());
  item(form5)->trigger();
  form5.close();

  currentNode = 33;
  form500.show();
  ASSERT_TRUE(trayEditEnabled);
  // The operator opens the menu: the item follows whether the tray is editable.
  auto* function = qobject_cast<QMenu*>(item(form500)->parent());
  ASSERT_NE(function, nullptr);
  emit function->aboutToShow();
  item(form500)->trigger();
  form500.close();
  emit function->aboutToShow();
  EXPECT_FALSE(item(form500)->isEnabled());
  item(form500)->trigger();

  list.listPartNumber = "U358";
  formsql.show();
  list.Table1.first();
  emit formsql.DBGrid1->ellipsisClicked(1, "NODE");  // another column's button: not the editor
  form5.close();
  emit formsql.DBGrid1->ellipsisClicked(1, "Package");
  formsql.close();
  EXPECT_EQ(shown, (std::vector<std::string>{"SOIC8", "tray", "SOIC8"}));
}

// The helpers the windows open, as the program hands them over: counted here.
class FeederWindowsWithHooks : public FeederWindows {
 protected:
  FeederWindowsWithHooks() {
    parts.setDatabaseName("system");
    parts.setTableName("SKULIB.DBF");
    parts.setIndexName("PARTNBR");
    parts.open();
    partsSource.setTable(&parts);
    hooks.parts = &parts;
    hooks.partsSource = &partsSource;
    hooks.showJogPanel = [this] { ++jog; };
    hooks.closeJogPanel = [] {};
    hooks.multiPoint = [] {
      multiPointX = 5.25;
      multiPointY = 3.5;
      return true;
    };
    hooks.liveVideo = [this] { ++video; };
    form5.hooks = form500.hooks = formsql.hooks = hooks;
  }
  // The look-up dialog, when it comes up, answered OK on `part`.
  void chooseInLookUp(const std::string& part) {
    QTimer::singleShot(0, [part] {
      auto* dialog = qobject_cast<TLukUp1*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      QTest::keyClicks(dialog->searchBox(), QString::fromStdString(part));
      dialog->accept();
    });
  }

  platform::dataset::Table parts{"Test", "Parts"};
  platform::dataset::DataSource partsSource;
  FeederWindowHooks hooks;
  int jog = 0, video = 0;
};

TEST_F(FeederWindowsWithHooks, TheSetUpWindowsHelpers) {
  currentNode = 1;
  form5.show();
  EXPECT_EQ(video, 1);  // live video when the window comes up
  form5.slots_[1]->click();
  ASSERT_TRUE(form5.btn_multipoint->isEnabled());
  form5.btn_multipoint->click();
  EXPECT_DOUBLE_EQ(feeders.Table1.fieldByName("PP_X").asFloat(), 5.25 - testing::kCamOffX);
  EXPECT_DOUBLE_EQ(feeders.Table1.fieldByName("PP_Y").asFloat(), 3.5 - testing::kCamOffY);
  chooseInLookUp("U358");
  form5.SpeedButton24->click();
  EXPECT_EQ(feeders.Table1.fieldByName("SKU_NBR").asString(), "U358");
  form5.BitBtn7->click();
  form5.BitBtn19->click();
  EXPECT_EQ(jog, 1);
  EXPECT_EQ(video, 2);
  form5.close();
}

// The set-up window shows what the fiducial camera sees while its live video is on, and the
// nozzle of the row's package in "Nozzle Id" with the package in the calculated "prtType".
TEST_F(FeederWindowsWithHooks, LivePictureAndTheRowsNozzle) {
  vision::TvpInterface& vp = *vision::getVpInterface();
  machine::connectVisionPorts(vp, context->bus(), context->ioCard());
  context->ioCard().setCamera(0);
  currentNode = 1;
  feeders.open();
  ASSERT_TRUE(feeders.slotHasRow(1));
  const double x = feeders.Table1.fieldByName("PP_X").asFloat();
  const double y = feeders.Table1.fieldByName("PP_Y").asFloat();
  centreCameraOn(x, y);
  form5.show();
  EXPECT_TRUE(form5.livePicture->running());
  ASSERT_TRUE(form5.livePicture->refresh());
  // The lane's dark recess with the bright part in it at the picture's centre.
  const std::vector<uint8_t>& frame = form5.livePicture->frame();
  EXPECT_GT(frame[240 * 640 + 320], 100);
  EXPECT_LT(frame[240 * 640 + 320 + 28], 30);
  form5.livePicture->stop();
  form5.BitBtn19->click();
  EXPECT_TRUE(form5.livePicture->running());

  struct Case {
    int slot;
    const char* nozzle;
    const char* package;
  };
  auto* nozzle = form5.findChild<QLineEdit*>("DBEdit7");
  ASSERT_NE(nozzle, nullptr);
  for (const Case c : {Case{1, "01", "0805"}, Case{4, "02", "SOIC8"}}) {
    SCOPED_TRACE(c.slot);
    form5.slots_[size_t(c.slot - 1)]->click();
    EXPECT_EQ(nozzle->text().toStdString(), c.nozzle);
    EXPECT_EQ(feeders.Table1.fieldByName("prtType").asString(), c.package);
  }
  form5.close();
  EXPECT_FALSE(form5.livePicture->running());
  vp.inWord = nullptr;
  vp.outWord = nullptr;
  vp.inByte = nullptr;
  vp.outByte = nullptr;
  vp.cameraSelect = nullptr;
}

TEST_F(FeederWindowsWithHooks, TheTrayWindowsHelpers) {
  currentNode = 33;
  form500.show();
  form500.StringGrid1->setCurrentCell(0, 0);
  form500.btn_multipoint->click();
  ASSERT_TRUE(feeders.Table1.findKey(platform::dataset::KeyValue(330000.0)));
  EXPECT_DOUBLE_EQ(feeders.Table1.fieldByName("PP_X").asFloat(), 5.25 - testing::kCamOffX);
  chooseInLookUp("C100N");
  form500.SpeedButton24->click();
  ASSERT_TRUE(feeders.Table1.findKey(platform::dataset::KeyValue(330000.0)));
  EXPECT_EQ(feeders.Table1.fieldByName("SKU_NBR").asString(), "C100N");
  form500.BitBtn13->click();
  EXPECT_EQ(jog, 1);
  form500.close();
}

}  // namespace
}  // namespace setup
