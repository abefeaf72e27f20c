// The service windows opened from the running program: the I/O test drives the simulated card,
// the move test stops from its own button, motion configuration edits reach the simulated
// board, the table list names every table (the vision library's too) and the About box shows
// the version once.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <fstream>

#include "machine/data/fresh_installation_test.h"
#include "machine/data/run_state.h"
#include "machine/program/motion_config_table.h"
#include "machine/program/service_texts.h"
#include "machine/windows/about_window.h"
#include "machine/windows/io_test_window.h"
#include "machine/windows/jog_window.h"
#include "machine/windows/main_window.h"
#include "machine/windows/motion_config_window.h"
#include "machine/windows/motion_test_window.h"
#include "machine/windows/program_windows.h"
#include "machine/windows/table_list_window.h"
#include "platform/hw/scripted_operator.h"
#include "platform/widgets/db_edit.h"
#include "platform/widgets/db_navigator.h"
#include "platform/widgets/error_report.h"
#include "platform/widgets/qt_test_app.h"
#include "sim/machine.h"
#include "tests/service/started_program.h"
#include "vision/vp_form_data.h"
#include "vision/vp_interface.h"

namespace machine {
namespace {

using platform::hw::Answer;

// GoogleTest takes ownership of the environment and sets it up before the first test. The variable
// is there only so that the registration runs during static initialisation.
const auto* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new platform::widgets::testing::QtEnvironment);

class ServiceWindows : public testing::StartedProgram {
 protected:
  ServiceWindows() : StartedProgram(testing::FreshInstallation::MachineTruth::installations) {}
  QAction* action(const char* caption) { return program.form6().action(caption); }
};

TEST_F(ServiceWindows, MenuItemsOpenTheirWindows) {
  // The base fixture's constructor has already tried to start the program, and an ASSERT cannot be
  // used in a constructor, so each test checks the result itself before touching a window.
  ASSERT_TRUE(started);
  for (const char* caption : {"&IO Tests", "&Motor Functions", "Motion Configuration",
                              "List &All Database Files", "About"}) {
    SCOPED_TRACE(caption);
    ASSERT_NE(action(caption), nullptr);
    EXPECT_TRUE(action(caption)->isEnabled());
    QDialog* opened = nullptr;
    // trigger() does not return while the modal window is open, so the check is queued first and
    // runs from that window's own event loop.
    QTimer::singleShot(0, [&] {
      opened = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      // Rejecting the dialog ends its loop; without this trigger() would never return and the test
      // would hang.
      if (opened) opened->reject();
    });
    action(caption)->trigger();
    EXPECT_NE(opened, nullptr);
  }
  EXPECT_EQ(program.frmIotest().windowTitle(), "IO Function Test");
  EXPECT_EQ(program.frmMotionTest().windowTitle(), "Motion System Test");
  EXPECT_EQ(program.frmMotionConfig().windowTitle(), "Dialog");
  EXPECT_EQ(program.form19().windowTitle(), "Data Base List");
  EXPECT_EQ(program.frmAbout().windowTitle(), "About");
  // None of the five items above opens the vision library's window, so its title is read here
  // without showing it.
  EXPECT_EQ(vision::getVpInterface()->visionForm->windowTitle(), "Fiducial Camera Setup");
  // The program's error box is the scripted operator's: nothing came.
  EXPECT_TRUE(op.unexpected().empty()) << op.unexpected().front();
}

TEST_F(ServiceWindows, VisionItemsShowTheSetUpWindowOnTheirTable) {
  ASSERT_TRUE(started);
  struct Case {
    const char* item;
    const char* caption;
    const char* database;
  };
  for (const Case& c : {Case{"Fiducial", "Teach Mode Fiducial Setup", "WORK"},
                        Case{"System", "System Fiducial Setup", "SYSTEM"}}) {
    SCOPED_TRACE(c.item);
    // Shown again on each pass, so that finding it hidden below proves that opening the item hid
    // it.
    program.frmJog().show();
    QString title;
    bool jogHidden = false;
    // The starting values all differ from the expected ones: if no modal window comes up, or it
    // has no PageControl1, the expectations below fail instead of passing by default.
    int page = -1;
    QTimer::singleShot(0, [&] {
      QWidget* w = QApplication::activeModalWidget();
      if (!w) return;
      title = w->windowTitle();
      jogHidden = !program.frmJog().isVisible();
      if (auto* tabs = w->findChild<QTabWidget*>("PageControl1")) page = tabs->currentIndex();
      qobject_cast<QDialog*>(w)->reject();
    });
    action(c.item)->trigger();
    EXPECT_EQ(title, c.caption);
    EXPECT_TRUE(jogHidden);
    EXPECT_EQ(page, 0);
    EXPECT_EQ(vision::vpForm()->fiducialTable().databaseName(), c.database);
  }
  // The program's error box is the scripted operator's: nothing came.
  EXPECT_TRUE(op.unexpected().empty()) << op.unexpected().front();
}

TEST_F(ServiceWindows, IoTestButtonsDriveTheSimulatedCard) {
  ASSERT_TRUE(started);
  Tfrm_iotest& w = program.frmIotest();
  w.show();
  // The starting state is read, not assumed, and the test works in both directions. The mask
  // leaves 0x20 or 0, for example 0x24 & 0x20 = 0x20, which becomes true.
  const bool vacuumBefore = sim.ioCard().outputB() & 0x20;
  w.button(IoService::Output::Vacuum1)->click();
  // The cast matters: uncast, 0x20 would be compared with true as 32 against 1 and would differ
  // even if the output had not changed.
  EXPECT_NE(bool(sim.ioCard().outputB() & 0x20), vacuumBefore);
  EXPECT_EQ(w.readOut(1)->text(), vacuumBefore ? "OFF" : "ON ");
  w.button(IoService::Output::Vacuum1)->click();
  EXPECT_EQ(bool(sim.ioCard().outputB() & 0x20), vacuumBefore);
  // Changing the simulated input does not touch the window; calling refresh() directly updates the
  // read-out without waiting for Timer1.
  sim.ioCard().setDoorClosed(false);
  w.refresh();
  EXPECT_EQ(w.readOut(12)->text(), "OPEN");
  sim.ioCard().setDoorClosed(true);
  w.refresh();
  EXPECT_EQ(w.readOut(12)->text(), "CLOSE ");
  EXPECT_TRUE(w.Timer1->isActive());
  w.Done->click();
  EXPECT_FALSE(w.Timer1->isActive());
}

TEST_F(ServiceWindows, MoveTestStopsFromItsOwnButton) {
  ASSERT_TRUE(started);
  Tfrm_motion_test& w = program.frmMotionTest();
  w.show();
  EXPECT_FALSE(w.RunTuning->isEnabled());  // no tuning tool in a new installation
  // Both boxes are scripted before the click, because the click runs the whole move test, from the
  // question to the stopped message, before it returns.
  op.expect(kMoveTestQuestion, Answer::Ok);
  op.expect(kMoveTestStopped);
  int pumps = 0;
  // The hook is the only place to press stop while the click below is still busy. Pumps count only
  // once the caption reads kStopTest, and comparing with exactly 30 presses the button once, since
  // pump 31 no longer matches.
  op.onPump([&] {
    if (w.RunTest->text() == kStopTest && ++pumps == 30) w.RunTest->click();
  });
  w.RunTest->click();
  // The hook refers to locals of this test, so it is removed before they go out of scope.
  op.onPump({});
  EXPECT_TRUE(op.satisfied()) << (op.unexpected().empty() ? "" : op.unexpected().front());
  EXPECT_EQ(w.RunTest->text(), kRunTest);
  EXPECT_TRUE(w.Counter->isVisible());
  // The count follows from stopping at pump 30 on the virtual clock; another pump number or other
  // move timing can change it.
  EXPECT_EQ(w.Counter->text(), "Counter: 3");
  w.refresh();
  EXPECT_EQ(w.field(0, 1)->text(), "0.0000");
  EXPECT_EQ(w.field(2, 1)->text(), "0.0000");
  EXPECT_EQ(w.field(0, 3)->text(), "On");
  // The program's error box is the scripted operator's: nothing came.
  EXPECT_TRUE(op.unexpected().empty()) << op.unexpected().front();
}

TEST_F(ServiceWindows, DoorOpenedDuringTheMoveTestReachesTheErrorBox) {
  ASSERT_TRUE(started);
  Tfrm_motion_test& w = program.frmMotionTest();
  w.show();
  op.expect(kMoveTestQuestion, Answer::Ok);
  // Homing has started its moves by the time the question is asked; the door opens a few moves
  // into the test.
  op.onPump([&] {
    // With 12 moves made, for example, the door is set to open at move 15. Once it reads open,
    // doorClosed() keeps the hook from scheduling it again.
    if (w.RunTest->text() == kStopTest && sim.ioCard().doorClosed() && w.Counter->isVisible())
      sim.ioCard().changeAtMove(sim::IoCard::Signal::Door, sim.ioCard().moves() + 3, false);
  });
  // The program's error box.
  op.expect("Door is open");
  w.RunTest->click();
  op.onPump({});
  EXPECT_TRUE(op.satisfied()) << (op.unexpected().empty() ? "" : op.unexpected().front());
  EXPECT_EQ(w.RunTest->text(), kRunTest);
  EXPECT_FALSE(w.service().running());
}

TEST_F(ServiceWindows, MotionConfigurationReachesTheBoardAfterClose) {
  ASSERT_TRUE(started);
  // The new value is derived from the current one, so it always differs from it: 100 would become
  // 107, and an edit that got lost cannot pass.
  const int16_t kpBefore = sim.motionBoard().axis(1).kp;
  QTimer::singleShot(0, [&] {
    Tfrm_motion_config& w = program.frmMotionConfig();
    // The first record is the X axis, which is axis 1 on the simulated board.
    w.DBNavigator1->press(platform::widgets::NavButton::First);
    w.DBNavigator1->press(platform::widgets::NavButton::Edit);
    platform::widgets::DbEdit* kp = w.edit("KP");
    kp->setFocus();
    kp->selectAll();
    // The old text is selected, so typing replaces it; otherwise the digits would be added to it.
    QTest::keyClicks(kp, QString::number(kpBefore + 7));
    w.DBNavigator1->press(platform::widgets::NavButton::Post);
    w.Done->click();
  });
  action("Motion Configuration")->trigger();
  auto& t = program.data().motionConfig.Table1;
  // The record is chosen afresh, so the checks do not depend on where the window left the cursor.
  t.first();
  EXPECT_EQ(t.fieldByName("AXIS").asString(), "X");
  EXPECT_EQ(t.fieldByName("KP").asInteger(), kpBefore + 7);
  // The table check above covers only what was stored; this one shows that the value also reached
  // the board.
  EXPECT_EQ(sim.motionBoard().axis(1).kp, kpBefore + 7);
  // The program's error box is the scripted operator's: nothing came.
  EXPECT_TRUE(op.unexpected().empty()) << op.unexpected().front();
}

TEST_F(ServiceWindows, TableListNamesTheVisionLibrarysTable) {
  ASSERT_TRUE(started);
  TForm19& w = program.form19();
  w.rebuild();
  QStringList lines;
  for (int i = 0; i < w.ListBox1->count(); ++i) lines << w.ListBox1->item(i)->text();
  // contains() compares whole entries, so the column spacing and the case of the database name are
  // part of what is tested.
  EXPECT_TRUE(lines.contains("vpForm  SYSTEM   Table1   FIDTYPES.DBF    2    Open"))
      << lines.join("\n").toStdString();
  EXPECT_TRUE(lines.contains("frm_motion_config  system   Table1   Motion.DBF    0    Open"));
}

TEST_F(ServiceWindows, AboutShowsTheVersionOnceAndTheOptions) {
  ASSERT_TRUE(started);
  Tfrm_about& w = program.frmAbout();
  w.show();
  EXPECT_EQ(w.Version->text().toStdString(), "Version: " + versionNumber());
  for (QCheckBox* box : {w.LaserAlign, w.FinePitch, w.Glue, w.Conveyer}) {
    EXPECT_TRUE(box->isChecked());
    // A click would normally clear a ticked box, so one that stays ticked shows that the click has
    // no effect.
    box->click();
    EXPECT_TRUE(box->isChecked());  // it only shows the configuration
  }
  w.OKButton->click();
  // The main window's label carries the version text itself.
  const QLabel* label = program.form6().findChild<QLabel*>("VersionLabel");
  // findChild() returns null when no label has that object name, so the test stops here before
  // using it.
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text().toStdString(), "Version " + versionNumber() + "\n\n");
}

}  // namespace
}  // namespace machine
