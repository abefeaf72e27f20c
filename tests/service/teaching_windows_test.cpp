// The windows an operator teaches and tests from, opened in the running program as its menus
// open them (modally), on the simulated machine: the jog panel works from each of them, a bad
// entry brings one error box, the move test stops before its window closes, the vision
// library's messages come as boxes and a calibration window shows its status as it works.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <fstream>

#include "machine/data/fresh_installation_test.h"
#include "machine/data/run_state.h"
#include "machine/program/service_texts.h"
#include "machine/windows/about_window.h"
#include "machine/windows/coordinates_window.h"
#include "machine/windows/jog_window.h"
#include "machine/windows/main_window.h"
#include "machine/windows/motion_test_window.h"
#include "machine/windows/program_windows.h"
#include "machine/windows/run_board_windows.h"
#include "platform/hw/scripted_operator.h"
#include "platform/widgets/error_report.h"
#include "platform/widgets/qt_test_app.h"
#include "setup/feeders/feeder_table.h"
#include "setup/windows/alignment_windows.h"
#include "setup/windows/calibration_windows.h"
#include "setup/windows/feeder_windows.h"
#include "setup/windows/place_windows.h"
#include "sim/machine.h"
#include "vision/vision_windows.h"
#include "tests/service/started_program.h"
#include "tests/service/window_input.h"
#include "vision/vp_form.h"

namespace machine {
namespace {

using testing::clickThroughWindow;
using testing::jogButtonOf;
using testing::pressThroughWindow;
using testing::releaseThroughWindow;

using platform::hw::Answer;

const auto* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new platform::widgets::testing::QtEnvironment);

class TeachingWindows : public testing::StartedProgram {
 protected:

  // From the modal window on top: its jog button shows the panel beside it, a "Step" press on
  // X moves the head a thousandth, "Read Coordinates" shows "Jog Coordinates"; then the
  // window is closed.
  void jogFromActiveWindow(const std::string& name) {
    SCOPED_TRACE(name);
    QWidget* w = QApplication::activeModalWidget();
    ASSERT_NE(w, nullptr);
    QPushButton* jogButton = jogButtonOf(w);
    ASSERT_NE(jogButton, nullptr);
    jogButton->click();
    TFrm_jog& jog = program.frmJog();
    ASSERT_TRUE(jog.isVisible());
    // Beside the window wherever the screen has room for it there.
    const QRect area = w->screen()->availableGeometry(), window = w->frameGeometry();
    const bool room = window.right() + jog.width() < area.right() ||
                      window.left() - jog.width() >= area.left() ||
                      window.bottom() + jog.height() < area.bottom() ||
                      window.top() - jog.height() >= area.top();
    if (room) {
      EXPECT_FALSE(jog.frameGeometry().intersects(window)) << "the panel lies over the window";
    }
    while (jog.BitBtn_jog_speed->text() != "Step") {
      const QString before = jog.BitBtn_jog_speed->text();
      clickThroughWindow(jog.BitBtn_jog_speed);
      ASSERT_NE(jog.BitBtn_jog_speed->text(), before) << "the speed button is blocked";
    }
    const double x = position(1);
    pressThroughWindow(jog.BitBtn_jog_x_up);
    clock.sleep(500);
    releaseThroughWindow(jog.BitBtn_jog_x_up);
    clock.sleep(1000);
    EXPECT_NEAR(position(1) - x, 0.001, 1e-6);
    program.form11().hide();
    clickThroughWindow(jog.BitBtn1);  // "Read Coordinates"
    EXPECT_TRUE(program.form11().isVisible());
    jog.close();
    ++jogged;
  }
  // Opens a window with `open` (which waits until it closes) and jogs from it.
  void jogFrom(const std::string& name, const std::function<void()>& open) {
    QTimer::singleShot(0, [&, name] {
      jogFromActiveWindow(name);
      if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->reject();
    });
    open();
  }

  int jogged = 0;
};

TEST_F(TeachingWindows, TheJogPanelWorksFromEveryTeachingWindow) {
  ASSERT_TRUE(started);
  ASSERT_TRUE(machineHomed);
  jogFrom("TForm310", [&] { program.form310().exec(); });
  jogFrom("TfCalibration", [&] { program.fCalibration().exec(); });
  jogFrom("Tfrm_noz_editor", [&] { program.frmNozEditor().exec(); });
  jogFrom("Tfrm_lsr_cal", [&] { program.frmLsrCal().exec(); });
  jogFrom("TForm8", [&] { program.form8().exec(); });
  setup::currentNode = 1;
  jogFrom("TForm5", [&] { program.form5()->exec(); });
  setup::currentNode = 33;
  jogFrom("TForm500", [&] { program.form500()->exec(); });
  // The multi-point window opens from the place table window, modal over modal.
  jogFrom("TForm4", [&] { program.form4().exec(); });
  QTimer::singleShot(0, [&] {
    QWidget* editor = QApplication::activeModalWidget();
    ASSERT_NE(editor, nullptr);
    QTimer::singleShot(0, [&] {
      jogFromActiveWindow("Tfrm_multipoint");
      if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->reject();
    });
    QPushButton* multi = setup::findButton(*editor, "Multi Point");
    ASSERT_NE(multi, nullptr);
    multi->click();
    qobject_cast<QDialog*>(editor)->reject();
  });
  program.form4().exec();
  EXPECT_EQ(jogged, 9);
  EXPECT_TRUE(op.unexpected().empty()) << ::testing::PrintToString(op.transcript());
}

// From the main window the panel opens off the coordinates read-out (both would open in the
// middle of the screen), and a window opened while both are up, kept on top, stays under
// neither.
TEST_F(TeachingWindows, TheJogPanelKeepsClearOfTheReadOutAndOfAWindowOpenedUnderIt) {
  ASSERT_TRUE(started);
  QPushButton* jogButton = setup::findButton(program.form6(), "Jog Panel");
  ASSERT_NE(jogButton, nullptr);
  jogButton->click();
  TFrm_jog& jog = program.frmJog();
  ASSERT_TRUE(jog.isVisible());
  ASSERT_TRUE(program.form11().isVisible());
  EXPECT_FALSE(jog.frameGeometry().intersects(program.form11().frameGeometry()));
  clickThroughWindow(jog.BitBtn1);  // "Read Coordinates": the read-out now stays on top
  bool checked = false;
  QTimer::singleShot(0, [&] {
    QTimer::singleShot(0, [&] {
      QWidget* about = QApplication::activeModalWidget();
      ASSERT_NE(about, nullptr);
      EXPECT_EQ(about->windowTitle(), "About");
      EXPECT_FALSE(jog.frameGeometry().intersects(about->frameGeometry()));
      EXPECT_FALSE(program.form11().frameGeometry().intersects(about->frameGeometry()));
      EXPECT_FALSE(jog.frameGeometry().intersects(program.form11().frameGeometry()));
      checked = true;
      qobject_cast<QDialog*>(about)->reject();
    });
  });
  program.frmAbout().exec();
  EXPECT_TRUE(checked);
  jog.close();
}

// The feeder map shows the set-up window without making it modal: the panel opened by the
// set-up window's jog button stands beside the set-up window, not beside the modal map.
TEST_F(TeachingWindows, TheJogPanelStandsBesideTheFeederSetUpOverTheMap) {
  ASSERT_TRUE(started);
  setup::currentNode = 1;
  bool checked = false;
  QTimer::singleShot(0, [&] {
    QWidget* map = QApplication::activeModalWidget();
    ASSERT_EQ(map, program.form12());
    setup::TForm5& form5 = *program.form5();
    form5.show();
    // Both small, the set-up window just right of the map, where a panel put beside the map
    // would cover it; to the right of the set-up window there is room.
    const QRect area = form5.screen()->availableGeometry();
    for (QWidget* w : {map, static_cast<QWidget*>(&form5)}) {
      w->layout()->setSizeConstraint(QLayout::SetNoConstraint);
      w->setMinimumSize(0, 0);
    }
    map->setGeometry(area.left() + 10, area.top() + 30, area.width() / 4, area.height() / 3);
    form5.setGeometry(map->frameGeometry().right() + 20, area.top() + 30, area.width() / 4,
                      area.height() / 2);
    QApplication::setActiveWindow(&form5);
    QPushButton* jogButton = jogButtonOf(&form5);
    ASSERT_NE(jogButton, nullptr);
    jogButton->click();
    EXPECT_TRUE(program.frmJog().isVisible());
    const QRect jog = program.frmJog().frameGeometry(), window = form5.frameGeometry();
    EXPECT_FALSE(jog.intersects(window))
        << jog.x() << "," << jog.y() << " " << jog.width() << "x" << jog.height() << " over "
        << window.x() << "," << window.y() << " " << window.width() << "x" << window.height();
    // The read-out keeps off the set-up window too, not only off the modal map, and off the
    // panel.
    clickThroughWindow(program.frmJog().BitBtn1);  // "Read Coordinates"
    ASSERT_TRUE(program.form11().isVisible());
    const QRect readOut = program.form11().frameGeometry();
    EXPECT_FALSE(readOut.intersects(window)) << "the read-out lies over the set-up window";
    EXPECT_FALSE(readOut.intersects(program.frmJog().frameGeometry()));
    EXPECT_TRUE(area.contains(readOut));
    checked = true;
    program.frmJog().close();
    form5.close();
    qobject_cast<QDialog*>(map)->reject();
  });
  program.form12()->exec();
  EXPECT_TRUE(checked);
}

// The tray window fills the middle of the screen, leaving no side with room for the panel: the
// panel and the read-out go where they hide none of its fields, buttons and pockets, nor each
// other, when the window first opens and again when it is opened a second time in another
// place with the panel still up.
TEST_F(TeachingWindows, TheJogPanelAndTheReadOutHideNothingOfTheTrayWindow) {
  ASSERT_TRUE(started);
  setup::currentNode = 33;
  TFrm_jog& jog = program.frmJog();
  TForm11& readOut = program.form11();
  int checked = 0;
  const auto expectNothingHidden = [&](QWidget& tray) {
    // Its fields, their labels, its buttons, the pockets, and the captions of its groups.
    std::vector<std::pair<QRect, QString>> shown;
    for (QWidget* w : tray.findChildren<QWidget*>()) {
      if (!w->isVisible()) continue;
      const QRect r(w->mapToGlobal(QPoint()), w->size());
      if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
          qobject_cast<QAbstractItemView*>(w) || qobject_cast<QLabel*>(w))
        shown.push_back({r, w->objectName()});
      else if (auto* group = qobject_cast<QGroupBox*>(w))
        shown.push_back(
            {r.adjusted(0, 0, 0, group->fontMetrics().height() - r.height()), group->title()});
    }
    ASSERT_FALSE(shown.empty());
    for (const QWidget* helper : {static_cast<QWidget*>(&jog), static_cast<QWidget*>(&readOut)}) {
      ASSERT_TRUE(helper->isVisible()) << helper->windowTitle().toStdString();
      for (const auto& [r, name] : shown)
        EXPECT_FALSE(helper->frameGeometry().intersects(r))
            << helper->windowTitle().toStdString() << " over " << name.toStdString()
            << (checked ? ", opened again" : "");
    }
    EXPECT_FALSE(jog.frameGeometry().intersects(readOut.frameGeometry()));
  };
  // Larger than half the screen each way, in its middle.
  const auto fillTheMiddle = [](QWidget& tray) {
    const QRect area = tray.screen()->availableGeometry();
    tray.layout()->setSizeConstraint(QLayout::SetNoConstraint);
    tray.setMinimumSize(0, 0);
    tray.setGeometry(QRect(QPoint(), area.size() * 3 / 4).translated(area.topLeft()));
    tray.move(area.center() - tray.rect().center());
  };
  QTimer::singleShot(0, [&] {
    QWidget* tray = QApplication::activeModalWidget();
    ASSERT_EQ(tray, program.form500());
    fillTheMiddle(*tray);
    jogButtonOf(tray)->click();
    clickThroughWindow(jog.BitBtn1);  // "Read Coordinates"
    expectNothingHidden(*tray);
    ++checked;
    // Closed by its title bar, the panel opened again from the main window, and the window
    // opened again, now further down.
    tray->close();
  });
  program.form500()->exec();
  jog.showBesideWorkingWindow();
  QTimer::singleShot(0, [&] {
    QWidget* tray = QApplication::activeModalWidget();
    ASSERT_EQ(tray, program.form500());
    fillTheMiddle(*tray);
    tray->move(tray->pos() + QPoint(0, 40));
    if (!jog.isVisible()) jogButtonOf(tray)->click();
    if (!readOut.isVisible()) jog.BitBtn1->click();
    QTimer::singleShot(0, [&, tray] {
      expectNothingHidden(*tray);
      ++checked;
      tray->close();
    });
  });
  program.form500()->exec();
  EXPECT_EQ(checked, 2);
  jog.close();
}

TEST_F(TeachingWindows, ABadEntryInTheFeederSetUpBringsOneBox) {
  ASSERT_TRUE(started);
  setup::currentNode = 1;
  setup::TForm5& w = *program.form5();
  setup::FeederSetup& feeders = program.feederData()->feeders;
  w.show();
  QApplication::setActiveWindow(&w);
  w.slots_[1]->click();
  ASSERT_EQ(feeders.selectedSlot, 2);
  auto* edit = w.findChild<QLineEdit*>("DBEdit1");  // "X Pick Point"
  auto* post = w.findChild<QPushButton*>("DBNavigator1");
  ASSERT_NE(edit, nullptr);
  ASSERT_NE(post, nullptr);
  const double stored = feeders.Table1.fieldByName("PP_X").asFloat();
  for (const char* bad : {"abc", "123456789"}) {
    SCOPED_TRACE(bad);
    // The box takes the activation from the window and gives it back as it closes: the window
    // runs its activation steps again, as it does after every box.
    int boxes = 0;
    platform::widgets::setErrorReporter([&](const std::string&) {
      if (++boxes > 3) return;
      QApplication::setActiveWindow(nullptr);
      QApplication::setActiveWindow(&w);
    });
    w.slots_[1]->click();  // the fields open for editing
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, bad);
    post->click();
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(edit->text(), bad);  // kept for correction
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_EQ(feeders.Table1.fieldByName("PP_X").asFloat(), stored);
    // Escape drops it; a post then stores nothing new and brings no box.
    QTest::keyClick(edit, Qt::Key_Escape);
    post->click();
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(feeders.Table1.fieldByName("PP_X").asFloat(), stored);
  }
  // A bad entry corrected is stored, after its one box.
  int boxes = 0;
  platform::widgets::setErrorReporter([&](const std::string&) { ++boxes; });
  w.slots_[1]->click();
  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, "abc");
  post->click();
  edit->selectAll();
  QTest::keyClicks(edit, "1.25");
  post->click();
  EXPECT_EQ(boxes, 1);
  EXPECT_DOUBLE_EQ(feeders.Table1.fieldByName("PP_X").asFloat(), 1.25);
  // Escape closes the window with its closing steps, as its title bar does.
  QTest::keyClick(&w, Qt::Key_Escape);
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(feeders.selectedSlot, 0);
  platform::widgets::setErrorReporter([this](const std::string& message) {
    op.messageBox(platform::hw::BoxKind::Error, message, "", platform::hw::Buttons::Ok);
  });
}

TEST_F(TeachingWindows, ClosingTheMotionTestStopsTheMoveTestFirst) {
  ASSERT_TRUE(started);
  for (const char* how : {"Done", "Escape"}) {
    SCOPED_TRACE(how);
    Tfrm_motion_test& w = program.frmMotionTest();
    op.expect(kMoveTestQuestion, Answer::Ok);
    op.expect(kMoveTestStopped);
    int pumps = 0;
    bool visibleAfterClose = false;
    op.onPump([&] {
      if (w.RunTest->text() != kStopTest || ++pumps != 30) return;
      if (std::string(how) == "Done")
        w.Done->click();
      else
        QTest::keyClick(&w, Qt::Key_Escape);
      visibleAfterClose = w.isVisible();  // until the head has stopped
    });
    QTimer::singleShot(0, [&] { w.RunTest->click(); });
    w.exec();
    op.onPump({});
    EXPECT_TRUE(visibleAfterClose);
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.service().running());
    EXPECT_EQ(w.RunTest->text(), kRunTest);
    EXPECT_NEAR(position(1), 0, 1e-3);
    EXPECT_NEAR(position(2), 0, 1e-3);
    EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
  }
}

TEST_F(TeachingWindows, TheVisionLibrarysMessagesComeAsBoxes) {
  ASSERT_TRUE(started);
  QWidget* setupWindow = vision::vpFormWindow();
  ASSERT_NE(setupWindow, nullptr);
  auto* makeReference = setupWindow->findChild<QPushButton*>("BitBtn5");
  ASSERT_NE(makeReference, nullptr);
  op.expect("First select an object");
  makeReference->click();  // nothing picked
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
}

TEST_F(TeachingWindows, TheLaserCalibrationWindowShowsItsStatusWhileItScans) {
  ASSERT_TRUE(started);
  setup::Tfrm_lsr_cal& w = program.frmLsrCal();
  w.show();
  const QString before = w.StatusBar1->currentMessage();
  QStringList seen;
  bool running = false;
  op.onPump([&] {
    if (running && (seen.isEmpty() || seen.back() != w.StatusBar1->currentMessage()))
      seen << w.StatusBar1->currentMessage();
  });
  // The simulated head holds no nozzle: the scan goes down to its lowest point.
  op.expect("Error: No Nozzle on the head 1");
  running = true;
  w.button("Find Scan Height")->click();
  running = false;
  op.onPump({});
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
  // Every step of the descent was on the status bar while the scan went on.
  EXPECT_GE(seen.filter(QRegularExpression("^Scan Status: 64, Z pos: -")).size(), 10)
      << before.toStdString() << "\n" << seen.join("\n").toStdString();
  w.close();
}

}  // namespace
}  // namespace machine
