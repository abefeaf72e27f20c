// The guards every window of the running program has, opened as its menus open them on the
// simulated machine: no exception leaves an event handler, every way of closing a window runs
// its closing steps and drops what its fields refused, and the jog panel and the coordinates
// read-out work across the windows a teach goes through.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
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
#include "machine/windows/program_windows.h"
#include "machine/windows/retry_options_window.h"
#include "machine/windows/run_board_windows.h"
#include "machine/windows/run_window.h"
#include "machine/windows/system_settings_window.h"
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
#include "tests/service/started_program.h"
#include "tests/service/window_input.h"
#include "vision/vision_windows.h"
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

class WindowGuards : public testing::StartedProgram {};

// A panel opened from one teaching window and left up while the next opens over it works from
// that next window: its arrows move the head, its speed button turns, its close button closes it.
TEST_F(WindowGuards, APanelLeftUpWorksFromTheNextWindow) {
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
TEST_F(WindowGuards, ARefusedEntryGoesWithItsWindowAndTheProgramGoesOn) {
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
TEST_F(WindowGuards, AWindowClosedByTheWindowManagerWithABadNumberClosesAndTheProgramGoesOn) {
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
TEST_F(WindowGuards, EscapeAndTheTitleBarRunEachWindowsClosingSteps) {
  ASSERT_TRUE(started);
  setup::FeederSetup& feeders = program.feederData()->feeders;
  struct Window {
    const char* name;
    std::function<QDialog&()> open;  // set up; the window to show modally
    std::function<void()> whileUp;   // work in progress the closing steps end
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
       [&] { program.form5()->slots_[1]->click(); }, [&] { return feeders.selectedSlot == 0; }},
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
TEST_F(WindowGuards, TheReadOutStaysUpAfterAManualFiducialAlignment) {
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

}  // namespace
}  // namespace machine
