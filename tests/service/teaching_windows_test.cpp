// The windows an operator teaches and tests from, opened in the running program as its menus
// open them (modally), on the simulated machine: the jog panel works from each of them, a bad
// entry brings one error box, the move test stops before its window closes, the vision
// library's messages come as boxes and a calibration window shows its status as it works.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCloseEvent>
#include <QApplication>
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
#include "machine/windows/motion_config_window.h"
#include "machine/windows/motion_test_window.h"
#include "machine/windows/retry_options_window.h"
#include "machine/windows/system_settings_window.h"
#include "machine/windows/program_windows.h"
#include "machine/windows/run_board_windows.h"
#include "machine/windows/run_window.h"
#include "platform/hw/scripted_operator.h"
#include "platform/widgets/db_edit.h"
#include "platform/widgets/error_report.h"
#include "platform/widgets/qt_test_app.h"
#include "setup/feeders/feeder_table.h"
#include "setup/windows/alignment_windows.h"
#include "setup/windows/calibration_windows.h"
#include "setup/windows/feeder_windows.h"
#include "setup/windows/package_windows.h"
#include "setup/windows/place_windows.h"
#include "sim/machine.h"
#include "vision/vision_windows.h"
#include "tests/service/started_program.h"
#include "vision/vp_form.h"

namespace machine {
namespace {

using platform::hw::Answer;

const auto* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new platform::widgets::testing::QtEnvironment);

// A click (or press and release) as the window system delivers it: through the window, so
// that a window blocked by a modal one does not get it.
void pressThroughWindow(QAbstractButton* b) {
  QWidget* top = b->window();
  QTest::mousePress(top->windowHandle(), Qt::LeftButton, {}, b->mapTo(top, b->rect().center()));
}
void releaseThroughWindow(QAbstractButton* b) {
  QWidget* top = b->window();
  QTest::mouseRelease(top->windowHandle(), Qt::LeftButton, {}, b->mapTo(top, b->rect().center()));
}
void clickThroughWindow(QAbstractButton* b) {
  pressThroughWindow(b);
  releaseThroughWindow(b);
}

// The window's button that shows the jog panel.
QPushButton* jogButtonOf(QWidget* w) {
  for (QPushButton* b : w->findChildren<QPushButton*>()) {
    if (!b->isVisible() || !b->isEnabled()) continue;
    if (b->text() == "Jog" || b->toolTip() == "Jog Panel" || b->toolTip() == "Get Jog Panel")
      return b;
  }
  return nullptr;
}

class TeachingWindows : public testing::StartedProgram {
 protected:
  double position(int axis) {
    double p = 0;
    program.context().motion().readAxis(axis, p);
    return p;
  }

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
    checked = true;
    program.frmJog().close();
    form5.close();
    qobject_cast<QDialog*>(map)->reject();
  });
  program.form12()->exec();
  EXPECT_TRUE(checked);
}

// A panel opened from one teaching window and left up while the next opens over it works from
// that next window: its arrows move the head, its speed button turns, its close button closes it.
TEST_F(TeachingWindows, APanelLeftUpWorksFromTheNextWindow) {
  ASSERT_TRUE(started);
  ASSERT_TRUE(machineHomed);
  struct Step {
    const char* first;
    std::function<void()> openFirst;  // waits until the window closes
    const char* next;
    std::function<void()> openNext;
  };
  auto feederSetUp = [this] {
    setup::currentNode = 1;
    program.form5()->exec();
  };
  auto tray = [this] {
    setup::currentNode = 33;
    program.form500()->exec();
  };
  const std::vector<Step> steps = {
      {"feeder set-up", feederSetUp, "tray", tray},
      {"fiducial set-up", [this] { program.form8().exec(); }, "feeder set-up", feederSetUp},
      {"placement editor", [this] { program.form4().exec(); }, "feeder map",
       [this] { program.form12()->exec(); }},
  };
  TFrm_jog& jog = program.frmJog();
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.first) + " then " + step.next);
    bool used = false;
    QTimer::singleShot(0, [&] {
      QWidget* first = QApplication::activeModalWidget();
      ASSERT_NE(first, nullptr);
      QPushButton* jogButton = jogButtonOf(first);
      ASSERT_NE(jogButton, nullptr);
      jogButton->click();
      ASSERT_TRUE(jog.isVisible());
      QTimer::singleShot(0, [&, first] {
        QWidget* next = QApplication::activeModalWidget();
        ASSERT_NE(next, first);
        QApplication::processEvents();  // the window system's activations, as a person waits
        const QString before = jog.BitBtn_jog_speed->text();
        clickThroughWindow(jog.BitBtn_jog_speed);
        EXPECT_NE(jog.BitBtn_jog_speed->text(), before) << "the speed button is dead";
        for (int i = 0; i < 4 && jog.BitBtn_jog_speed->text() != "Step"; ++i)
          clickThroughWindow(jog.BitBtn_jog_speed);
        const double x = position(1);
        pressThroughWindow(jog.BitBtn_jog_x_up);
        clock.sleep(500);
        releaseThroughWindow(jog.BitBtn_jog_x_up);
        clock.sleep(1000);
        EXPECT_NEAR(position(1) - x, 0.001, 1e-6) << "the arrows are dead";
        // The title bar's close button, as the window system sends it.
        QCloseEvent close;
        QApplication::sendEvent(jog.windowHandle(), &close);
        EXPECT_FALSE(jog.isVisible()) << "the close button is dead";
        used = true;
        qobject_cast<QDialog*>(next)->reject();
      });
      step.openNext();
      qobject_cast<QDialog*>(first)->reject();
    });
    step.openFirst();
    EXPECT_TRUE(used);
    if (jog.isVisible()) jog.close();
  }
  EXPECT_TRUE(op.unexpected().empty()) << ::testing::PrintToString(op.transcript());
}

// The operator's sequence that ended the program: a bad number posted in the feeder set-up, the
// box answered, the window closed with Escape and opened again from the map, the slot buttons
// clicked. The bad text is gone with the window and the program goes on without a box.
TEST_F(TeachingWindows, ARefusedEntryGoesWithItsWindowAndTheProgramGoesOn) {
  ASSERT_TRUE(started);
  setup::FeederSetup& feeders = program.feederData()->feeders;
  setup::TForm5& w = *program.form5();
  auto* edit = w.findChild<QLineEdit*>("DBEdit1");  // "X Pick Point"
  auto* post = w.findChild<QPushButton*>("DBNavigator1");
  ASSERT_NE(edit, nullptr);
  ASSERT_NE(post, nullptr);
  setup::currentNode = 1;
  bool done = false;
  QTimer::singleShot(0, [&] {
    w.show();  // as the map shows it
    QApplication::setActiveWindow(&w);
    w.slots_[1]->click();
    const double stored = feeders.Table1.fieldByName("PP_X").asFloat();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, "xyz");
    op.expect("'xyz' is not a valid floating point value");
    post->click();
    EXPECT_TRUE(op.satisfied());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    if (w.isVisible()) QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
    w.show();  // opened again from the map
    QApplication::setActiveWindow(&w);
    EXPECT_NE(edit->text(), "xyz");
    for (QPushButton* slot : w.slots_) slot->click();
    w.slots_[1]->click();
    EXPECT_DOUBLE_EQ(feeders.Table1.fieldByName("PP_X").asFloat(), stored);
    w.close();
    qobject_cast<QDialog*>(program.form12())->reject();
    done = true;
  });
  program.form12()->exec();
  EXPECT_TRUE(done);
  EXPECT_TRUE(program.form6().isVisible());
  EXPECT_TRUE(op.unexpected().empty()) << ::testing::PrintToString(op.transcript());
}

// Each window with a number field, closed by the window manager with bad text refused in it: it
// closes with no further box, the text does not come back, the program answers.
TEST_F(TeachingWindows, AWindowClosedByTheWindowManagerWithABadNumberClosesAndTheProgramGoesOn) {
  ASSERT_TRUE(started);
  int boxes = 0;
  platform::widgets::setErrorReporter([&](const std::string&) { ++boxes; });
  const std::vector<std::pair<const char*, std::function<QDialog&()>>> windows = {
      {"feeder set-up",
       [&]() -> QDialog& {
         setup::currentNode = 1;
         return *program.form5();
       }},
      {"tray",
       [&]() -> QDialog& {
         setup::currentNode = 33;
         return *program.form500();
       }},
      {"package editor", [&]() -> QDialog& { return program.form1(); }},
      {"motion configuration", [&]() -> QDialog& { return program.frmMotionConfig(); }},
      {"system settings", [&]() -> QDialog& { return program.form13(); }},
      {"retry options", [&]() -> QDialog& { return program.frmRetryOptions(); }},
  };
  for (const auto& window : windows) {
    SCOPED_TRACE(window.first);
    QDialog& w = window.second();
    boxes = 0;
    QString typed;
    QTimer::singleShot(0, [&] {
      QApplication::setActiveWindow(&w);
      if (auto* feederSetUp = qobject_cast<setup::TForm5*>(&w)) feederSetUp->slots_[1]->click();
      platform::widgets::DbEdit* number = nullptr;
      for (auto* e : w.findChildren<platform::widgets::DbEdit*>()) {
        platform::dataset::DataSource* source = e->dataSource();
        platform::dataset::Table* table = source ? source->table() : nullptr;
        if (!e->isVisible() || !e->isEnabled() || e->isReadOnly() || !table || !table->active())
          continue;
        const auto type = table->fieldByName(e->dataField().toStdString()).type();
        if (type == platform::dataset::FieldType::Float ||
            type == platform::dataset::FieldType::Integer) {
          number = e;
          break;
        }
      }
      ASSERT_NE(number, nullptr) << "no number field";
      number->setFocus();
      number->selectAll();
      QTest::keyClicks(number, "xyz");
      // Refused as a post refuses it (the window's own post button, where it has one).
      EXPECT_FALSE(platform::widgets::guarded([&] { number->updateData(); }));
      EXPECT_EQ(boxes, 1);
      typed = number->objectName();
      QCloseEvent close;
      QApplication::sendEvent(w.windowHandle(), &close);
      if (w.isVisible()) {
        ADD_FAILURE() << "still up";
        w.reject();
      }
    });
    w.exec();
    EXPECT_EQ(boxes, 1);
    // Opened again, the field shows what is stored.
    QTimer::singleShot(0, [&] {
      if (auto* e = w.findChild<platform::widgets::DbEdit*>(typed)) EXPECT_NE(e->text(), "xyz");
      w.reject();
    });
    w.exec();
  }
  EXPECT_TRUE(program.form6().isVisible());
  EXPECT_TRUE(op.unexpected().empty()) << ::testing::PrintToString(op.transcript());
  platform::widgets::setErrorReporter([this](const std::string& message) {
    op.messageBox(platform::hw::BoxKind::Error, message, "", platform::hw::Buttons::Ok);
  });
}

// Escape and the title bar's close run what a window's close button runs: the jog panel goes,
// the window's tables are closed or left in browse state.
TEST_F(TeachingWindows, EscapeAndTheTitleBarRunEachWindowsClosingSteps) {
  ASSERT_TRUE(started);
  setup::FeederSetup& feeders = program.feederData()->feeders;
  struct Window {
    const char* name;
    std::function<QDialog&()> open;           // set up; the window to show modally
    std::function<void()> whileUp;            // work in progress the closing steps end
    std::function<bool()> tablesClosed;
    bool jogs = true;  // has the jog panel up
  };
  const std::vector<Window> windows = {
      {"fiducial alignment set-up", [&]() -> QDialog& { return program.form8(); }, [] {},
       [] { return true; }},
      {"placement editor", [&]() -> QDialog& { return program.form4(); }, [] {},
       [] { return true; }},
      {"global fiducials", [&]() -> QDialog& { return program.form10(); }, [] {},
       [] { return true; }},
      {"tray",
       [&]() -> QDialog& {
         setup::currentNode = 33;
         return *program.form500();
       },
       [&] { feeders.Table1.edit(); },
       [&] { return feeders.Table1.state() == platform::dataset::TableState::Browse; }},
      {"feeder set-up",
       [&]() -> QDialog& {
         setup::currentNode = 1;
         return *program.form5();
       },
       [&] { program.form5()->slots_[1]->click(); },
       [&] { return feeders.selectedSlot == 0; }},
      {"run window", [&]() -> QDialog& { return program.form16(); }, [] {},
       [&] { return !program.form16().run().Table1.active(); }, false},
  };
  const std::vector<std::pair<const char*, std::function<void(QDialog&)>>> ways = {
      {"Escape", [](QDialog& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
      {"title bar",
       [](QDialog& w) {
         QCloseEvent close;
         QApplication::sendEvent(w.windowHandle(), &close);
       }},
  };
  for (const Window& window : windows) {
    for (const auto& way : ways) {
      SCOPED_TRACE(std::string(window.name) + ", " + way.first);
      QDialog& w = window.open();
      bool closed = false;
      QTimer::singleShot(0, [&] {
        ASSERT_EQ(QApplication::activeModalWidget(), &w);
        QApplication::setActiveWindow(&w);
        if (window.jogs) program.frmJog().showBesideWorkingWindow();
        window.whileUp();
        way.second(w);
        closed = !w.isVisible();
        if (!closed) w.reject();
      });
      w.exec();
      EXPECT_TRUE(closed);
      EXPECT_FALSE(program.frmJog().isVisible());
      EXPECT_TRUE(window.tablesClosed());
    }
  }
  EXPECT_TRUE(op.unexpected().empty()) << ::testing::PrintToString(op.transcript());
}

// A manual fiducial alignment, jogged or not, leaves the main window's read-out up.
TEST_F(TeachingWindows, TheReadOutStaysUpAfterAManualFiducialAlignment) {
  ASSERT_TRUE(started);
  ASSERT_TRUE(program.form11().isVisible());
  TForm310& manual = program.form310();
  for (bool jogged : {false, true}) {
    SCOPED_TRACE(jogged ? "jogged" : "not jogged");
    QTimer::singleShot(0, [&] {
      if (jogged) {
        clickThroughWindow(manual.BitBtn2);  // the jog panel
        EXPECT_TRUE(program.frmJog().isVisible());
      }
      clickThroughWindow(manual.BitBtn1);  // OK
    });
    EXPECT_EQ(manual.exec(), QDialog::Accepted);
    EXPECT_FALSE(program.frmJog().isVisible());
    EXPECT_TRUE(program.form11().isVisible());
  }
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
