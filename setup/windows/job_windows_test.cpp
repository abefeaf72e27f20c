// The fiducial alignment and place table windows offscreen on the simulated machine.

#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QMenuBar>
#include <QRadioButton>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "machine/data/program_profile.h"
#include "machine/run/vision_link.h"
#include "platform/widgets/db_edit.h"
#include "platform/widgets/db_grid.h"
#include "platform/widgets/error_report.h"
#include "setup/alignment/alignment_test_rig.h"
#include "setup/windows/alignment_windows.h"
#include "setup/windows/place_windows.h"

namespace setup {
namespace {

using platform::hw::Answer;

// The Qt application of this test program is set up by the calibration windows' tests.

struct Errors {
  // Collects what the windows report as errors, so that a test can end by asking for an empty
  // list. The reporter captures this, which is why the tests declare it before the rig: locals go
  // in reverse order, so the windows are gone before it is.
  Errors() {
    platform::widgets::setErrorReporter([this](const std::string& m) { messages.push_back(m); });
  }
  // An empty function takes the capturing lambda away while messages still exists.
  ~Errors() { platform::widgets::setErrorReporter({}); }
  std::vector<std::string> messages;
};

// Adds the alignment window to the rig. As a member of the derived struct, form8 is destroyed
// before the AlignRig base whose form, context and place table it works on.
struct WindowRig : testing::AlignRig {
  WindowRig() {
    AlignmentHooks hooks;
    hooks.placeTable = [this]() -> platform::dataset::Table& { return place; };
    form8 = std::make_unique<TForm8>(form, *ctx, hooks);
  }
  std::unique_ptr<TForm8> form8;
};

// Takes an untranslated job through translation. Before it, a change to page 1 falls back to page
// 0; after the Yes answer the Translate button goes off and page 2 can be opened. The change of
// units is seen through the title.
TEST(AlignmentWindow, PagesButtonsAndTranslation) {
  Errors errors;
  WindowRig rig;
  rig.untaughtJob();
  TForm8& w = *rig.form8;
  w.show();
  EXPECT_EQ(w.windowTitle(), "Fiducial Alignment Setup    Units in Inches");
  EXPECT_TRUE(w.button("Translate Coordinates")->isEnabled());
  EXPECT_TRUE(w.button("Get Global Fiducial 1")->isEnabled());
  EXPECT_FALSE(w.button("Relocate Fiducials")->isEnabled());
  // No other page while the job is untranslated.
  w.pages()->setCurrentIndex(1);
  EXPECT_EQ(w.pages()->currentIndex(), 0);
  // The answer has to be in place before the click, because the question is asked while mouseClick
  // is still running.
  rig.op.expect(testing::kTranslateQuestion, Answer::Yes);
  QTest::mouseClick(w.button("Translate Coordinates"), Qt::LeftButton);
  EXPECT_TRUE(rig.align.translated());
  EXPECT_FALSE(w.button("Translate Coordinates")->isEnabled());
  EXPECT_FALSE(w.button("Get Alignment Point 1")->isEnabled());
  w.pages()->setCurrentIndex(2);
  EXPECT_EQ(w.pages()->currentIndex(), 2);
  w.setUnits(false);
  EXPECT_EQ(w.windowTitle(), "Fiducial Alignment Setup    Units in Milimeters");
  w.setUnits(true);
  w.close();
  EXPECT_TRUE(rig.op.satisfied());
  // The streamed front() is evaluated only when the expectation fails, so an empty list is not
  // read.
  EXPECT_TRUE(errors.messages.empty()) << errors.messages.front();
}

TEST(AlignmentWindow, MovesLiftZAndFailuresReachTheErrorBox) {
  Errors errors;
  WindowRig rig;
  TForm8& w = *rig.form8;
  w.show();
  rig.lowerZ(-0.3);
  // Leaves only the moves of the coming click in the log for the two checks after it.
  rig.sim.motionBoard().clearTravelLog();
  QTest::mouseClick(w.button("Go Global Fiducial 2"), Qt::LeftButton);
  EXPECT_FALSE(rig.sim.motionBoard().travelLog().empty());
  // Z started at -0.3, so a travel made without lifting first would fail here. The 1e-6 allows for
  // rounding only.
  EXPECT_GE(rig.lowestTravel(), -1e-6);
  EXPECT_TRUE(errors.messages.empty());
  // Vision on over an empty table: the library's message, nothing stored.
  rig.sim.scene().clearMarks();
  rig.form.Table2.first();
  const double x1 = rig.form.Table2.fieldByName("X1_GLOBAL").asFloat();
  rig.form.visionOn = true;
  QTest::mouseClick(w.button("Get X,Y"), Qt::LeftButton);
  ASSERT_EQ(errors.messages.size(), 1u);
  EXPECT_EQ(rig.form.Table2.fieldByName("X1_GLOBAL").asFloat(), x1);
}

// Searches the window's children at any depth, so actions in every menu are reached. The caption
// must match exactly; null when none does.
QAction* menuItem(QWidget& w, const QString& text) {
  for (QAction* a : w.findChildren<QAction*>()) {
    if (a->text() == text) return a;
  }
  return nullptr;
}

// The same search for radio buttons. The first match is returned, so a caption should be unique
// within the window.
QRadioButton* radio(QWidget& w, const QString& text) {
  for (QRadioButton* r : w.findChildren<QRadioButton*>()) {
    if (r->text() == text) return r;
  }
  return nullptr;
}

// The set-up window as the vision library would be asked to show it.
struct SetupShows {
  // Turns each request into one line of caption, page and only those flags that are on: "Fiducial
  // Setup", page 1, with ref and capture set, gives "Fiducial Setup 1 ref capture".
  SetupShows() {
    machine::setSetupWindowShow([this](const std::string& caption, int page, bool ref,
                                       bool setup, bool capture) {
      shows.push_back(caption + " " + std::to_string(page) + (ref ? " ref" : "") +
                      (setup ? " setup" : "") + (capture ? " capture" : ""));
    });
  }
  ~SetupShows() { machine::setSetupWindowShow({}); }
  std::vector<std::string> shows;
};

// Builds on AlignRig and not on WindowRig because both windows here need hooks of their own, which
// count how often the jog panel is closed.
TEST(AlignmentWindow, VisionProcessorSetupOnTheJobsFiducialRow) {
  Errors errors;
  SetupShows setup;
  testing::AlignRig rig;
  bool jogShowing = true;
  int jogClosed = 0;
  AlignmentHooks hooks;
  hooks.placeTable = [&rig]() -> platform::dataset::Table& { return rig.place; };
  hooks.jogPanelShowing = [&] { return jogShowing; };
  hooks.closeJogPanel = [&] { ++jogClosed; };
  TForm8 w8(rig.form, *rig.ctx, hooks);
  TForm10 w10(rig.form, hooks);
  // The alignment window hides the jog panel first; the global list leaves it and shows the
  // camera set-up page too.
  for (QPushButton* b : w8.findChildren<QPushButton*>()) {
    if (b->text() == "Vision Processor Setup") QTest::mouseClick(b, Qt::LeftButton);
  }
  EXPECT_EQ(jogClosed, 1);
  w10.show();
  EXPECT_EQ(rig.form.Table3.fieldByName("OBJ_REF").asString(), "G1");
  ASSERT_TRUE(w10.button("Vision Processor Setup")->isEnabled());
  QTest::mouseClick(w10.button("Vision Processor Setup"), Qt::LeftButton);
  w10.hide();
  // jogShowing has stayed true all along, so a second closing would have raised the count to 2.
  EXPECT_EQ(jogClosed, 1);
  EXPECT_EQ(setup.shows, (std::vector<std::string>{"Fiducial Setup 1 ref capture",
                                                   "Fiducial Setup 1 ref setup capture"}));
  EXPECT_TRUE(errors.messages.empty()) << errors.messages.front();
}

// Switches the place grid between the master and the assembly file and checks what changes with
// it: data source, index, columns and the Test Place button.
TEST(PlaceWindows, AssemblyListAndFeederList) {
  Errors errors;
  WindowRig rig;
  rig.place.close();
  rig.main.Table7.close();
  PlaceTable table{rig.form, *rig.ctx, *rig.cycle};
  PlaceHooks hooks;
  hooks.parts = &rig.main.Table5;
  hooks.assembly = &rig.main.Table4;
  // It does nothing when called, but its presence is what lets Test Place be enabled. The look-up
  // and multi-point test leaves it out and finds the button off.
  hooks.placeItSingle = [](platform::dataset::Table&) {};
  std::vector<std::string> feederLists;
  hooks.showFeederList = [&](const std::string& part) { feederLists.push_back(part); };
  TForm4 w(table, rig.form, *rig.ctx, hooks);
  w.show();
  EXPECT_TRUE(w.button("Test Place")->isEnabled());
  // Asked anew for each check, because switching the file changes the columns. Null means that the
  // field has no column.
  auto columnOf = [&](const QString& field) -> const platform::widgets::GridColumn* {
    for (const auto& c : w.grid()->columns()) {
      if (c.field == field) return &c;
    }
    return nullptr;
  };
  // Starts from a different index, so PLACEKEY below can only come from the switch to the assembly
  // file.
  rig.main.Table4.setIndexName("NBR");
  radio(w, "Assembly File")->click();
  EXPECT_EQ(w.grid()->dataSource(), &table.DataSource2);
  EXPECT_EQ(rig.main.Table4.indexName(), "PLACEKEY");
  EXPECT_EQ(columnOf("PLACE"), nullptr);
  // ASSERT and not EXPECT, because the next lines dereference the pointer.
  ASSERT_NE(columnOf("PLACED"), nullptr);
  EXPECT_EQ(columnOf("PLACED")->title, "Placed ?");
  EXPECT_EQ(columnOf("PLACED")->titleColor, QColor(Qt::red));
  EXPECT_FALSE(w.button("Test Place")->isEnabled());
  radio(w, "Master File")->click();
  EXPECT_EQ(w.grid()->dataSource(), &table.DataSource1);
  ASSERT_NE(columnOf("PLACE"), nullptr);
  EXPECT_EQ(columnOf("PLACE")->title, "Place ?");
  EXPECT_TRUE(w.button("Test Place")->isEnabled());

  // Show: the feeder list of the current part; the two editors are opened elsewhere.
  table.Table1.first();
  menuItem(w, "Feeder")->trigger();
  EXPECT_EQ(feederLists, std::vector<std::string>{table.Table1.fieldByName("SKU_NBR").asString()});
  EXPECT_TRUE(errors.messages.empty()) << errors.messages.front();
}

// The older program's windows: no board thickness edit, no offset quick set-up or build, a
// place grid that selects several rows, the global fiducial list shown without modality.
TEST(JobWindows, TheOlderProgramsSwitches) {
  for (const auto program : {machine::Program::harnwick, machine::Program::tessarund}) {
    // Must stand before the rig and the windows, since they choose their controls by program while
    // being built. It lasts until the end of the loop body.
    machine::ScopedProgramProfile profile(machine::ProgramProfile::forProgram(program));
    const bool older = program == machine::Program::tessarund;
    // Names the program in a failure message; both passes run through the same lines.
    SCOPED_TRACE(older ? "older" : "machine program");
    Errors errors;
    WindowRig rig;
    TForm8& w8 = *rig.form8;
    bool thickness = false;
    for (auto* e : w8.findChildren<platform::widgets::DbEdit*>()) {
      thickness = thickness || e->dataField() == "THICKNESS";
    }
    EXPECT_EQ(thickness, !older);
    EXPECT_EQ(w8.button("Quick Setup") != nullptr, !older);
    EXPECT_EQ(w8.button("Build Offsets") != nullptr, !older);
    EXPECT_NE(w8.button("Get Offset"), nullptr);

    rig.place.close();
    rig.main.Table7.close();
    PlaceTable table{rig.form, *rig.ctx, *rig.cycle};
    TForm4 w4(table, rig.form, *rig.ctx, PlaceHooks{});
    EXPECT_EQ(w4.grid()->selectionMode() == QAbstractItemView::ExtendedSelection, older);

    TForm10 w10(rig.form, AlignmentHooks{});
    bool modal = false;
    if (older) {
      w10.showGlobalList();  // returns at once
      modal = w10.isModal();
      EXPECT_TRUE(w10.isVisible());
      w10.close();
    } else {
      // showGlobalList() does not return here until the dialog is closed, so the check and the
      // reject are queued first and run inside the dialog's own event loop. Without them the test
      // would hang.
      QTimer::singleShot(0, &w10, [&] {
        modal = w10.isModal();
        w10.reject();
      });
      w10.showGlobalList();
    }
    EXPECT_EQ(modal, !older);
    EXPECT_TRUE(errors.messages.empty()) << errors.messages.front();
  }
}

// Runs three tools in one go: the place table's step button with Z lowered, typing in the look-up
// dialog, and the centre taken from several points.
TEST(PlaceWindows, PlaceTableLookUpAndMultiPoint) {
  Errors errors;
  WindowRig rig;
  rig.place.close();
  rig.main.Table7.close();
  PlaceTable table{rig.form, *rig.ctx, *rig.cycle};
  PlaceHooks hooks;
  hooks.parts = &rig.main.Table5;
  TForm4 w(table, rig.form, *rig.ctx, hooks);
  w.show();
  EXPECT_EQ(w.windowTitle(), "    Units in Inches");
  EXPECT_FALSE(w.button("Test Place")->isEnabled());  // no single placement given
  EXPECT_FALSE(w.button("Put Away Nozzel")->isEnabled());
  rig.lowerZ(-0.3);
  rig.sim.motionBoard().clearTravelLog();
  QTest::mouseClick(w.button(">>"), Qt::LeftButton);
  EXPECT_GE(rig.lowestTravel(), -1e-6);
  EXPECT_FALSE(rig.sim.motionBoard().travelLog().empty());

  // The look-up dialog's type-ahead from the keyboard.
  LookUpDialog data;
  data.lookupTable = &rig.main.Table5;
  data.caption = "Select a Part Number";
  TLukUp1 look(data);
  look.show();
  look.activateWindow();
  // The key is sent to the dialog, not to its search box, and still ends up in the box. That a
  // small u finds U358 shows that case does not matter.
  QTest::keyClick(&look, 'u');
  EXPECT_EQ(look.searchBox()->text(), "u");
  EXPECT_EQ(rig.main.Table5.fieldByName("SKU_NBR").asString(), "U358");
  EXPECT_FALSE(look.pickButton()->isVisible());

  // Multi-point: the result registered from the boxes.
  MultiPointTeach teach(*rig.ctx);
  Tfrm_multipoint mp(teach, {});
  mp.show();
  mp.boxes[0][0]->setText("1");
  mp.boxes[0][1]->setText("1");
  mp.boxes[1][0]->setText("3");
  mp.boxes[1][1]->setText("5");
  EXPECT_FALSE(mp.boxes[2][0]->isEnabled());
  QTest::mouseClick(mp.button("Register Center"), Qt::LeftButton);
  EXPECT_TRUE(multiPointDone);
  // The middle of (1, 1) and (3, 5): (1 + 3) / 2 = 2 and (1 + 5) / 2 = 3. The third point's box is
  // disabled, so only two points count.
  EXPECT_EQ(multiPointX, 2);
  EXPECT_EQ(multiPointY, 3);
  EXPECT_EQ(mp.resultBoxes[1]->text(), "3");
  EXPECT_TRUE(errors.messages.empty()) << errors.messages.front();
}

}  // namespace
}  // namespace setup
